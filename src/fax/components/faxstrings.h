// The engine's message tables: three string resources in the "STR0" layout
// (magic, 32-bit entry count, 12-byte records of identifier, byte offset
// and length in UTF-16 characters sorted by identifier, then the UTF-16LE
// texts), looked up by binary search; and ErrorMsg / StatusMsg on top.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv {

class TStringTable {
 public:
  // Checks and takes a resource; raises EStringResourceError (5 "Invalid
  // string resource") when its layout does not hold together.
  void Load(std::vector<uint8_t> resource);
  // The text of `id` in UTF-8; "" when missing (or EStringResourceError
  // 1 "String not found: %d" when RaiseOnMissing is set).
  std::string Text(uint32_t id) const;
  bool Has(uint32_t id) const;
  size_t Count() const { return count_; }
  bool RaiseOnMissing = false;

 private:
  std::vector<uint8_t> data_;
  size_t count_ = 0;
};

// The three tables, built once per process.
const TStringTable& ErrorStrings();   // "QV_ERROR_STRINGS_ENGLISH"
const TStringTable& FaxStrings();     // "QV_FAX_STRINGS_ENGLISH"
const TStringTable& StrMgrStrings();  // "QV_STRMGR_STRINGS"

// The resource bytes of a table given as (identifier, text) pairs.
std::vector<uint8_t> BuildStringResource(std::vector<std::pair<uint32_t, std::string>> entries);

// The text of an error code (sign ignored): the error table, else the
// system's text of that number; at most 255 characters.
std::string ErrorMsg(int code);
// The text of a progress code 1 to 43 (at most 80 characters), else "".
std::string StatusMsg(int code);

}  // namespace qv
