// Fuzz target: the PBM and TIFF page readers on any file content.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = "/tmp/qv_fuzz_faximage." + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::vector<qvmodem::Bitmap> pages;
  std::string error;
  if (qvmodem::ReadPbm(path, &pages, &error)) {
    for (const auto& p : pages)
      if (p.rows.size() != static_cast<size_t>((p.width + 7) / 8) * p.height) __builtin_trap();
  }
  qvmodem::ReadTiffPages(path, &pages, &error);
  unlink(path.c_str());
  return 0;
}
