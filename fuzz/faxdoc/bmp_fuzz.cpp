// Fuzz target: the converter's BMP reader on arbitrary file contents.
#include "convert_fuzz.h"
#include "faxdoc/imagereaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::ConvertBytes(data, size, [] { return std::make_unique<qv::TFaxBitmapReader>(); });
  return 0;
}
