// Byte strings for the frames and modem output the engine tests build and
// expect.
#pragma once

#include <initializer_list>
#include <string>

namespace qvtest {

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(char(v));
  return s;
}

// DLE ETX: the end of a frame or of page data.
inline const std::string kEnd("\x10\x03", 2);

}  // namespace qvtest
