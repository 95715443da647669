// Fuzz target: the converter's DCX reader on arbitrary file contents.
#include "convert_fuzz.h"
#include "faxdoc/imagereaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::ConvertBytes(data, size, [] { return std::make_unique<qv::TFaxDcxReader>(); });
  return 0;
}
