// Quarter turns: the turned image is built from the set bits of the source,
// so the mostly white rows of a fax page cost one byte test per 8 pixels.
#include "faxdoc/pagerotate.h"

#include <new>

#include "faxdoc/faxerrors.h"

namespace qv {

int RotateFaxImage(const TFaxPageImage& in, int quarterTurns, TFaxPageImage& out) {
  const int turns = ((quarterTurns % 4) + 4) % 4;
  const uint32_t w = in.Width(), h = in.Height();
  TFaxPageImage result;
  try {
    result = (turns % 2) ? TFaxPageImage(h, w) : TFaxPageImage(w, h);
  } catch (const std::bad_alloc&) {
    return -ecOutOfMemory;
  }
  result.HighRes = in.HighRes;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = in.Row(y);
    for (size_t b = 0; b < in.Stride(); ++b) {
      if (row[b] == 0) continue;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        if (!((row[b] << bit) & 0x80)) continue;
        const uint32_t x = uint32_t(b * 8 + bit);
        if (x >= w) break;
        switch (turns) {
          case 0: result.SetPixel(x, y, true); break;
          // Clockwise: the left column becomes the top row, read bottom up.
          case 1: result.SetPixel(h - 1 - y, x, true); break;
          case 2: result.SetPixel(w - 1 - x, h - 1 - y, true); break;
          case 3: result.SetPixel(y, w - 1 - x, true); break;
        }
      }
    }
  }
  out = std::move(result);
  return 0;
}

}  // namespace qv
