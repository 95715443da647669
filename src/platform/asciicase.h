// Upper and lower case of ASCII letters only.  Names in the tables, file
// extensions, modem responses and settings keys are ASCII; bytes beyond it
// are left as they are, whatever the process's locale says, so that index
// keys and file names do not depend on the user's LANG.
#pragma once

#include <string>
#include <string_view>

namespace qv {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace qv
