// xBase expressions for index keys, index conditions and filters.  The
// engine understands these forms, in any letter case:
//   FIELD                    the field's value (a logical field is a condition)
//   DTOS(datefield)          the date as eight digits, year, month, day
//   UPPER(text)              the text in capitals
//   text + text              joined texts, e.g. DTOS(DATESENT)+TIMESENT
//   .NOT. condition, !cond   negation
//   DELETED()                whether the record is flagged as deleted
//   ( expression )
// Anything else is refused with kErrBadExpr, never guessed at.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dbf.h"

namespace qv::xb {

struct ExprNode;

class Expr {
 public:
  Expr();
  ~Expr();
  Expr(Expr&&) noexcept;
  Expr& operator=(Expr&&) noexcept;

  // Parses `text` against the table's fields.  Returns 0 or an error code.
  int Compile(std::string_view text, const std::vector<FieldDef>& fields);
  bool Empty() const { return root_ == nullptr; }
  const std::string& Text() const { return text_; }

  // 'C' text, 'N' number, 'D' date, 'L' logical.
  char Type() const;
  // Width of a text result (the key length of a text key).
  int Width() const;

  // Evaluation on one stored record (deletion flag first).
  std::string EvalString(const char* record) const;  // text, or the value as text
  bool EvalLogical(const char* record) const;         // only for 'L'
  double EvalNumber(const char* record) const;        // only for 'N'

 private:
  std::unique_ptr<ExprNode> root_;
  std::string text_;
};

// Index key bytes for a value of the expression on `record`: text as is,
// logical as 'T'/'F', numbers and dates as 8 bytes ordered like the value
// (IEEE double, big-endian, sign bit flipped; dates as Julian day numbers).
std::string MakeKey(const Expr& expr, const char* record);
int KeyLength(const Expr& expr);
// The key bytes for a value given as text (a seek or scope value), using the
// expression's type: text padded only as given, numbers parsed, dates as YYYYMMDD.
std::string KeyFromText(char type, const std::string& text);
// Inverse of the number and date key encodings (for showing key data).
std::string KeyToText(char type, const std::string& key);

// Julian day number of a YYYYMMDD text (0 for an empty or bad date) and back.
long JulianDay(const std::string& yyyymmdd);
std::string DateFromJulian(long jd);

// Field values as they are stored.
std::string FieldRaw(const FieldDef& f, const char* record);
std::string TrimRight(std::string s);
// Stored form of a text value for a field (numbers right-aligned with the
// field's decimals, dates as YYYYMMDD or blank, logicals T/F/blank, text
// cut or padded); false when the value does not fit the field.
bool FormatFieldValue(const FieldDef& f, const std::string& value, std::string* out);

}  // namespace qv::xb
