// UUCP lock files come from other programs: whatever they hold, reading the
// PID must end with a number in range or 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fax/port/posixdispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int pid = qv::ParseLockFilePid(std::string_view(reinterpret_cast<const char*>(data), size));
  if (pid < 0) std::abort();
  return 0;
}
