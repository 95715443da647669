// Pages for the MR/MMR codec tests and their libtiff cross-check: the
// generated kinds of pagegen.h and an edge page, at the fax widths 1728,
// 2048 and 2432 and at a width that is not a multiple of 8.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "pagegen.h"

namespace qv::test {

// Rows that put changes at the line ends and next to each other: single
// pixels at either edge, alternating pixels, all black, black but the two
// edge pixels, a dot sliding right (vertical mode offsets), a dot jumping
// by more than 3 pixels (horizontal mode), short random runs (pass mode
// over them).
inline TFaxPageImage EdgePage(uint32_t width, uint32_t height, uint32_t seed = 1) {
  TFaxPageImage img(width, height);
  std::mt19937 rng(seed);
  const uint32_t last = width - 1;
  for (uint32_t y = 0; y < height; ++y) {
    switch (y % 12) {
      case 0: break;
      case 1: img.SetPixel(0, y, true); break;
      case 2: img.SetPixel(last, y, true); break;
      case 3:
        img.SetPixel(0, y, true);
        img.SetPixel(last, y, true);
        break;
      case 4:
        for (uint32_t x = 0; x < width; ++x) img.SetPixel(x, y, true);
        break;
      case 5:
      case 6:
        for (uint32_t x = y % 2; x < width; x += 2) img.SetPixel(x, y, true);
        break;
      case 7:
        for (uint32_t x = 1; x < last; ++x) img.SetPixel(x, y, true);
        break;
      case 8:
      case 9: {
        const uint32_t step = y % 12 == 8 ? 1 + y % 4 : 5 + y % 7;
        img.SetPixel((y * step) % width, y, true);
        img.SetPixel(std::min(last, (y * step) % width + 1), y, true);
        break;
      }
      default:
        for (uint32_t x = rng() % 9; x < width; x += 2 + rng() % 17)
          for (uint32_t k = 0; k < 1 + rng() % 4 && x + k < width; ++k) img.SetPixel(x + k, y, true);
        break;
    }
  }
  return img;
}

struct TNamedPage {
  std::string Name;
  TFaxPageImage Image;
};

// Text, dithered photo, noise, all black, all white and the edge page at
// every test width; every other page fine.
inline std::vector<TNamedPage> CodecCorpus(uint32_t height) {
  std::vector<TNamedPage> pages;
  uint32_t seed = 1;
  for (uint32_t width : {1728u, 2048u, 2432u, 1003u}) {
    for (TPageKind kind :
         {TPageKind::Text, TPageKind::Photo, TPageKind::Noise, TPageKind::Black, TPageKind::White}) {
      TNamedPage p{std::string(PageKindName(kind)) + "/" + std::to_string(width),
                   MakePage(kind, width, height, seed)};
      p.Image.HighRes = seed++ % 2 == 0;
      pages.push_back(std::move(p));
    }
    TNamedPage edge{"edges/" + std::to_string(width), EdgePage(width, height, seed)};
    edge.Image.HighRes = seed++ % 2 == 0;
    pages.push_back(std::move(edge));
  }
  return pages;
}

}  // namespace qv::test
