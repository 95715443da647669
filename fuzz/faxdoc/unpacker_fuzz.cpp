// Fuzz target: the fax unpacker on any file.  The first input byte picks the
// page and the unpacker's settings, the rest is the APF file; the page image
// is then written as BMP and PCX in memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "faxdoc/unpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("qv_fuzz_unpacker_" + std::to_string(::getpid()))).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  qv::TQvFaxUnpacker u;
  u.SetInFileName(path);
  u.SetAutoScaleMode(static_cast<qv::TAutoScaleMode>(pick % 3));
  if (pick & 4) {
    u.SetWhitespaceCompression(true);
    u.SetWhitespaceFrom(pick & 8 ? 5 : 2);
    u.SetWhitespaceTo(pick & 8 ? 1 : 2);
  }
  if (pick & 16) {
    u.SetScaling(true);
    u.SetHorizDiv(3);
    u.SetVertMult(2);
  }
  const uint32_t page = (pick & 32) ? 2 : 1;
  u.GetPageCount();
  try {
    u.PageIsHighRes();
    const qv::TFaxPageImage image = u.UnpackPageToBitmap(page);
    if (image.Height() > 0 && image.Width() == 0) __builtin_trap();
    std::vector<uint8_t> bytes;
    qv::EncodeBmp(image, bytes);
    bytes = qv::EncodePcx(image);
    if (bytes.size() < 128) __builtin_trap();
  } catch (const qv::EQvException& e) {
    if (e.ErrorCode() >= 0) __builtin_trap();
  }
  std::remove(path.c_str());
  return 0;
}
