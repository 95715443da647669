// Parser and evaluator of the xBase expressions the tables use.
#include "tables/expr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/asciicase.h"


namespace qv::xb {

// Node kinds of a compiled expression tree.
enum class Op { Field, Dtos, Upper, Deleted, Not, Concat };

// `type` is the result type (C, N, D or L) and `width` the length of text results. `a` is the
// operand of unary nodes and the left side of Concat, and `b` its right side. fieldCopy holds the
// field by value, so the tree does not point into the caller's vector.
struct ExprNode {
  Op op = Op::Field;
  char type = 'C';
  int width = 0;
  FieldDef fieldCopy;
  std::unique_ptr<ExprNode> a, b;
};

namespace {

// Recursive descent over: not := (.NOT. | !) not | sum; sum := primary { + primary }; primary := (
// not ) | DELETED() | DTOS(not) | UPPER(not) | field name. Types are checked while the tree is
// built, so evaluation does no checks.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<FieldDef>& fields) : s_(text), fields_(fields) {}

  int Parse(std::unique_ptr<ExprNode>* out) {
    int rc = ParseNot(out);
    if (rc) return rc;
    SkipSpace();
    // The whole text must be consumed; anything left over fails.
    return pos_ == s_.size() ? kOk : kErrBadExpr;
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Skips blanks, then matches ignoring the case of the input, so `word` must be upper case. On a
  // mismatch the position is not moved past the word.
  bool Accept(std::string_view word) {
    SkipSpace();
    if (s_.size() - pos_ < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (AsciiUpper(s_[pos_ + i]) != word[i]) return false;
    }
    pos_ += word.size();
    return true;
  }
  // Reads letters, digits and underscores, upper-cased; returns empty when the next character is
  // none of these.
  std::string Ident() {
    SkipSpace();
    std::string id;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) {
      id += AsciiUpper(s_[pos_]);
      ++pos_;
    }
    return id;
  }

  int ParseNot(std::unique_ptr<ExprNode>* out) {
    // depth_ is never decremented, so it caps the total number of ParseNot entries in one
    // expression (parentheses, function arguments, negations) at 64. This also bounds the
    // recursion.
    if (++depth_ > 64) return kErrBadExpr;
    if (Accept(".NOT.") || Accept("!")) {
      auto node = std::make_unique<ExprNode>();
      node->op = Op::Not;
      node->type = 'L';
      if (int rc = ParseNot(&node->a)) return rc;
      // Negation applies only to logical operands.
      if (node->a->type != 'L') return kErrExprType;
      *out = std::move(node);
      return kOk;
    }
    return ParseSum(out);
  }

  int ParseSum(std::unique_ptr<ExprNode>* out) {
    std::unique_ptr<ExprNode> left;
    if (int rc = ParsePrimary(&left)) return rc;
    // Left-associative: A + B + C becomes Concat(Concat(A, B), C). Widths add, so fields of 10 and
    // 5 give 15.
    while (Accept("+")) {
      std::unique_ptr<ExprNode> right;
      if (int rc = ParsePrimary(&right)) return rc;
      if (left->type != 'C' || right->type != 'C') return kErrExprType;
      auto node = std::make_unique<ExprNode>();
      node->op = Op::Concat;
      node->type = 'C';
      node->width = left->width + right->width;
      node->a = std::move(left);
      node->b = std::move(right);
      left = std::move(node);
    }
    *out = std::move(left);
    return kOk;
  }

  int ParsePrimary(std::unique_ptr<ExprNode>* out) {
    if (Accept("(")) {
      if (int rc = ParseNot(out)) return rc;
      return Accept(")") ? kOk : kErrBadExpr;
    }
    const std::string id = Ident();
    if (id.empty()) return kErrBadExpr;
    auto node = std::make_unique<ExprNode>();
    // An identifier followed by '(' is a function call; otherwise it names a field.
    if (Accept("(")) {
      if (id == "DELETED") {
        if (!Accept(")")) return kErrBadExpr;
        node->op = Op::Deleted;
        node->type = 'L';
      } else if (id == "DTOS" || id == "UPPER") {
        if (int rc = ParseNot(&node->a)) return rc;
        if (!Accept(")")) return kErrBadExpr;
        if (id == "DTOS") {
          if (node->a->type != 'D') return kErrExprType;
          node->op = Op::Dtos;
          node->width = 8;
        } else {
          if (node->a->type != 'C') return kErrExprType;
          node->op = Op::Upper;
          // UPPER keeps its argument's width.
          node->width = node->a->width;
        }
        node->type = 'C';
      } else {
        return kErrBadExpr;
      }
    } else {
      const FieldDef* found = nullptr;
      for (const FieldDef& f : fields_) {
        // The loop has no break, so if two fields share a name the last one is taken.
        if (f.name == id) found = &f;
      }
      if (!found) return kErrBadExpr;
      // Only C, N, D and L fields can appear in an expression.
      if (std::strchr("CNDL", found->type) == nullptr) return kErrExprType;
      node->op = Op::Field;
      node->fieldCopy = *found;
      node->type = found->type;
      node->width = found->width;
    }
    *out = std::move(node);
    return kOk;
  }

  std::string_view s_;
  const std::vector<FieldDef>& fields_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// True when the text starts with T, t, Y or y.
bool TruthOf(const std::string& raw) {
  return !raw.empty() && std::strchr("TtYy", raw[0]) != nullptr;
}

std::string Eval(const ExprNode& n, const char* record);

// A logical field is read from its single byte; other nodes go through their text value.
bool EvalBool(const ExprNode& n, const char* record) {
  switch (n.op) {
    case Op::Deleted:
      return record[0] == '*';
    case Op::Not:
      return !EvalBool(*n.a, record);
    case Op::Field:
      if (n.type == 'L') {
        const char c = record[n.fieldCopy.offset];
        return c == 'T' || c == 't' || c == 'Y' || c == 'y';
      }
      return TruthOf(Eval(n, record));
    default:
      return TruthOf(Eval(n, record));
  }
}

std::string Eval(const ExprNode& n, const char* record) {
  switch (n.op) {
    case Op::Field:
      return FieldRaw(n.fieldCopy, record);
    case Op::Dtos:
      // Date fields are stored as YYYYMMDD text, so DTOS yields the raw field bytes.
      return Eval(*n.a, record);
    case Op::Upper:
      return AsciiUpper(Eval(*n.a, record));
    case Op::Concat:
      return Eval(*n.a, record) + Eval(*n.b, record);
    case Op::Deleted:
      // As text, logical results are "T" or "F".
      return record[0] == '*' ? "T" : "F";
    case Op::Not:
      return EvalBool(n, record) ? "T" : "F";
  }
  return {};
}

}  // namespace

Expr::Expr() = default;
Expr::~Expr() = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;

// The old tree is dropped first, so a failed compile leaves an expression with no root whose text
// is the failing text.
int Expr::Compile(std::string_view text, const std::vector<FieldDef>& fields) {
  root_.reset();
  text_.assign(text);
  if (text.size() > 1000) return kErrBadExpr;
  std::unique_ptr<ExprNode> root;
  Parser parser(text, fields);
  if (int rc = parser.Parse(&root)) return rc;
  root_ = std::move(root);
  return kOk;
}

// Without a compiled tree, Type is C and Width is 0.
char Expr::Type() const { return root_ ? root_->type : 'C'; }
int Expr::Width() const { return root_ ? root_->width : 0; }

std::string Expr::EvalString(const char* record) const {
  if (!root_) return {};
  return Eval(*root_, record);
}

bool Expr::EvalLogical(const char* record) const {
  // With no tree the result is true, so an empty FOR expression selects every record.
  if (!root_) return true;
  return EvalBool(*root_, record);
}

double Expr::EvalNumber(const char* record) const {
  if (!root_) return 0;
  std::string v = Eval(*root_, record);
  // strtod skips leading blanks, and a blank field gives 0.
  return std::strtod(v.c_str(), nullptr);
}

std::string FieldRaw(const FieldDef& f, const char* record) {
  return std::string(record + f.offset, static_cast<size_t>(f.width));
}

// Drops trailing blanks and NUL bytes.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Requires eight digits as YYYYMMDD, a month 1..12 and a day 1..31, else returns 0. The day is not
// checked against its month here, so FormatFieldValue also checks the round trip through
// DateFromJulian.
long JulianDay(const std::string& d) {
  if (d.size() < 8) return 0;
  for (int i = 0; i < 8; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(d[i]))) return 0;
  }
  long y = std::atol(d.substr(0, 4).c_str());
  long m = std::atol(d.substr(4, 2).c_str());
  long day = std::atol(d.substr(6, 2).c_str());
  if (m < 1 || m > 12 || day < 1 || day > 31) return 0;
  // Gregorian calendar to Julian day number.
  long a = (14 - m) / 12;
  long yy = y + 4800 - a;
  long mm = m + 12 * a - 3;
  return day + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Inverse of JulianDay. Non-positive day numbers and years outside 0..9999 give eight blanks, the
// stored form of an empty date.
std::string DateFromJulian(long jd) {
  if (jd <= 0) return std::string(8, ' ');
  long a = jd + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  long day = e - (153 * m + 2) / 5 + 1;
  long month = m + 3 - 12 * (m / 10);
  long year = 100 * b + d - 4800 + m / 10;
  if (year < 0 || year > 9999) return std::string(8, ' ');
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04ld%02ld%02ld", year, month, day);
  return buf;
}

namespace {

// Maps a double to 8 big-endian bytes whose byte order follows numeric order. Non-negatives get
// the sign bit set and negatives have every bit inverted, so 1.0 (0x3FF0…) becomes 0xBFF0… and
// -1.0 (0xBFF0…) becomes 0x400F…, which sorts lower.
std::string DoubleKey(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // -0.0 takes this branch and is stored exactly like +0.0.
  if (v >= 0 || bits == 0x8000000000000000ull) {
    bits = v == 0 ? 0 : bits;
    bits |= 0x8000000000000000ull;
  } else {
    bits = ~bits;
  }
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(bits >> (56 - 8 * i));
  return key;
}

// Inverse of DoubleKey; a key that is not 8 bytes long gives 0.
double KeyDouble(const std::string& key) {
  if (key.size() != 8) return 0;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(key[i]);
  if (bits & 0x8000000000000000ull) {
    bits &= ~0x8000000000000000ull;
  } else {
    bits = ~bits;
  }
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

}  // namespace

// Numeric and date keys are 8-byte DoubleKey images, logical keys one byte, and text keys the
// expression's width.
int KeyLength(const Expr& expr) {
  switch (expr.Type()) {
    case 'N':
    case 'D':
      return 8;
    case 'L':
      return 1;
    default:
      return expr.Width();
  }
}

std::string MakeKey(const Expr& expr, const char* record) {
  switch (expr.Type()) {
    case 'N':
      return DoubleKey(expr.EvalNumber(record));
    case 'D':
      // Dates are keyed by Julian day number, so a blank date gets the key of 0.
      return DoubleKey(static_cast<double>(JulianDay(expr.EvalString(record))));
    case 'L':
      return expr.EvalLogical(record) ? "T" : "F";
    default:
      return expr.EvalString(record);
  }
}

std::string KeyFromText(char type, const std::string& text) {
  switch (type) {
    case 'N':
      return DoubleKey(std::strtod(text.c_str(), nullptr));
    case 'D':
      return DoubleKey(static_cast<double>(JulianDay(text)));
    case 'L':
      // ".T." is checked on its own because TruthOf sees only its first character, the dot.
      return TruthOf(text) || text == ".T." || text == ".t." ? "T" : "F";
    default:
      return text;
  }
}

std::string KeyToText(char type, const std::string& key) {
  if (type == 'N') {
    char buf[64];
    // %.15g prints up to 15 significant digits without trailing zeros.
    std::snprintf(buf, sizeof buf, "%.15g", KeyDouble(key));
    return buf;
  }
  if (type == 'D') return DateFromJulian(static_cast<long>(KeyDouble(key)));
  return key;
}

// Formats a text value for a field; false when it does not fit.
bool FormatFieldValue(const FieldDef& f, const std::string& value, std::string* out) {
  std::string v;
  switch (f.type) {
    // Width 5 with 2 decimals turns "3.14159" into " 3.14", while "1234.5" needs 7 characters and
    // is refused.
    case 'N': {
      std::string trimmed = value;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      size_t lead = trimmed.find_first_not_of(' ');
      trimmed = lead == std::string::npos ? "" : trimmed.substr(lead);
      if (trimmed.empty()) {
        v.assign(static_cast<size_t>(f.width), ' ');
        break;
      }
      char* end = nullptr;
      double d = std::strtod(trimmed.c_str(), &end);
      // The whole trimmed text must be a number; "12abc", NaN and infinities are refused.
      if (end == trimmed.c_str() || *end != '\0' || !std::isfinite(d)) return false;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%*.*f", f.width, f.decimals, d);
      v = buf;
      if (static_cast<int>(v.size()) > f.width) return false;
      break;
    }
    case 'D': {
      std::string d = value;
      while (!d.empty() && d.back() == ' ') d.pop_back();
      if (d.empty()) {
        v.assign(8, ' ');
      } else {
        // The round trip through the Julian day refuses days that the month does not have.
        if (d.size() != 8 || JulianDay(d) == 0 || DateFromJulian(JulianDay(d)) != d) return false;
        v = d;
      }
      break;
    }
    case 'L': {
      // The value is not trimmed, so " T" is refused while a single blank means unknown.
      std::string u = AsciiUpper(value);
      if (u == "T" || u == ".T." || u == "Y" || u == "TRUE") {
        v = "T";
      } else if (u == "F" || u == ".F." || u == "N" || u == "FALSE") {
        v = "F";
      } else if (u.empty() || u == " " || u == "?") {
        v = " ";
      } else {
        return false;
      }
      break;
    }
    default: {
      // Text is cut to the width, but never inside a UTF-8 sequence: the
      // bytes of a character that does not fit whole are left out.
      size_t cut = std::min(value.size(), static_cast<size_t>(f.width));
      // With width 3 and "ab" followed by a two-byte character, byte 3 is a continuation byte. The
      // cut moves back to 2, and the field becomes "ab" plus a blank.
      if (cut < value.size()) {
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
      }
      v = value.substr(0, cut);
      // Shorter text is padded with blanks to the field width.
      v.resize(static_cast<size_t>(f.width), ' ');
    }
  }
  *out = std::move(v);
  return true;
}

}  // namespace qv::xb
