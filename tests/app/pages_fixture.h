// Test pages for the application tests that send faxes over the virtual
// line, and the comparisons of what the far end received.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "faxdoc/pageimage.h"
#include "faxdoc/tiff/interchange.h"

namespace qvtest {

// A 1728-pixel page of stripes and a slanted line that differ with `seed`.
inline qv::TFaxPageImage MakePage(uint32_t rows, int seed, bool fine) {
  qv::TFaxPageImage img(1728, rows);
  img.HighRes = fine;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < 1728; ++x)
      if ((y % 37 < 5 && (x / (25 + seed * 7)) % 2 == 0) || x == 200 + y % 900) img.SetPixel(x, y, true);
  return img;
}

// The one page of a PBM file the far end stored.
inline bool ReadPbm(const std::filesystem::path& p, qv::TFaxPageImage& img) {
  std::vector<qv::TFaxPageImage> pages;
  if (qv::ReadPbmPages(p.string(), pages) != 0 || pages.size() != 1) return false;
  img = std::move(pages[0]);
  return true;
}

// Whether the `rows` rows above the last row of `got` equal those of `want`
// (the last row of a re-rendered page carries the black corner pixel that
// keeps its size; the top carries the sender's header line).
inline bool SameBottomRows(const qv::TFaxPageImage& got, const qv::TFaxPageImage& want, uint32_t rows) {
  if (got.Width() != want.Width() || got.Height() <= rows || want.Height() <= rows) return false;
  for (uint32_t i = 2; i <= rows + 1; ++i)
    for (uint32_t x = 0; x < want.Width(); ++x)
      if (got.Pixel(x, got.Height() - i) != want.Pixel(x, want.Height() - i)) return false;
  return true;
}

// A normal-resolution page as the fine page it becomes when sent.
inline qv::TFaxPageImage DoubleRows(const qv::TFaxPageImage& page) {
  qv::TFaxPageImage out(page.Width(), page.Height() * 2);
  for (uint32_t y = 0; y < out.Height(); ++y)
    for (uint32_t x = 0; x < page.Width(); ++x)
      if (page.Pixel(x, y / 2)) out.SetPixel(x, y, true);
  return out;
}

}  // namespace qvtest
