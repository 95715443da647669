// Fuzz target: TIFF and PBM import on arbitrary files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "faxdoc/tiff/interchange.h"
#include "../fuzztemp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qv::fuzz::WriteTemp("image", data, size);
  if (path.empty()) return 0;
  std::vector<qv::TFaxPageImage> pages;
  qv::ReadImagePages(path, pages);
  std::remove(path.c_str());
  return 0;
}
