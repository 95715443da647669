// The root of the program's exception tree: every failure raised by the port,
// the fax components, the converter and the unpacker carries the negative
// error code it stands for.  The fax components derive the named groups and
// classes from it.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

class EQvException : public std::runtime_error {
 public:
  EQvException(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

}  // namespace qv
