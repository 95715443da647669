// Fuzz target: the cover data reader.  Data it accepts must write back into
// bytes that read again into the same data.
#include <cstdint>
#include <cstdlib>

#include "cover/templatefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  qv::TCoverData cover;
  QString error;
  if (!qv::ParseCoverData(bytes, &cover, &error)) {
    if (error.isEmpty()) __builtin_trap();
    return 0;
  }
  const QByteArray written = qv::CoverDataBytes(cover);
  qv::TCoverData again;
  if (!qv::ParseCoverData(written, &again, &error) || !(again == cover)) __builtin_trap();
  if (qv::CoverDataBytes(again) != written) __builtin_trap();
  return 0;
}
