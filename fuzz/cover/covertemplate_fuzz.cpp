// Fuzz target: the render description reader.  Whatever records it reads
// must write back into bytes that read again into the same records.
#include <cstdint>
#include <cstdlib>

#include "cover/templatefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::vector<qv::TCoverTemplateRecord> records;
  QString error;
  const bool ok = qv::ParseCoverTemplate(bytes, &records, &error);
  if (!ok && error.isEmpty()) __builtin_trap();
  const QByteArray written = qv::CoverTemplateBytes(records);
  std::vector<qv::TCoverTemplateRecord> again;
  if (!qv::ParseCoverTemplate(written, &again, &error) || again != records) __builtin_trap();
  if (qv::CoverTemplateBytes(again) != written) __builtin_trap();
  return 0;
}
