// Generated test pages: text-like rows of glyph blocks, an ordered-dither
// photo, random noise, all black and all white.  Used by the codec tests,
// the libtiff cross-check and the codec benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "faxdoc/pageimage.h"

namespace qv::test {

enum class TPageKind { Text, Photo, Noise, Black, White };

inline const char* PageKindName(TPageKind k) {
  switch (k) {
    case TPageKind::Text: return "text";
    case TPageKind::Photo: return "photo";
    case TPageKind::Noise: return "noise";
    case TPageKind::Black: return "black";
    case TPageKind::White: return "white";
  }
  return "?";
}

inline TFaxPageImage MakePage(TPageKind kind, uint32_t width, uint32_t height, uint32_t seed = 1) {
  TFaxPageImage img(width, height);
  std::mt19937 rng(seed);
  switch (kind) {
    case TPageKind::White:
      break;
    case TPageKind::Black:
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) img.SetPixel(x, y, true);
      break;
    case TPageKind::Noise:
      for (uint32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < img.Stride(); ++i) img.Row(y)[i] = uint8_t(rng());
      img.Invert();
      img.Invert();  // clears the bits past the width
      break;
    case TPageKind::Photo: {
      static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const double v = 0.5 + 0.25 * std::sin(x / 97.0) + 0.25 * std::cos(y / 53.0 + x / 211.0);
          img.SetPixel(x, y, v * 16 > bayer[y % 4][x % 4] + 0.5);
        }
      break;
    }
    case TPageKind::Text: {
      // Rows of "characters": 20 x 16 cells with a few strokes each, margins
      // and short lines, so that most scan lines are white or sparse.
      std::uniform_int_distribution<int> coin(0, 99);
      for (uint32_t top = 40; top + 16 < height; top += 24) {
        const uint32_t chars = 20 + rng() % ((width - 200) / 20 - 20);
        for (uint32_t c = 0; c < chars; ++c) {
          if (coin(rng) < 15) continue;  // a blank
          const uint32_t x0 = 100 + c * 20;
          for (int stroke = 0; stroke < 3; ++stroke) {
            const bool vertical = coin(rng) < 50;
            const uint32_t sx = x0 + rng() % 14, sy = top + rng() % 12;
            const uint32_t len = 3 + rng() % 10;
            for (uint32_t k = 0; k < len; ++k)
              for (uint32_t t = 0; t < 2; ++t) {
                const uint32_t x = vertical ? sx + t : sx + k, y = vertical ? sy + k : sy + t;
                if (x < width && y < height) img.SetPixel(x, y, true);
              }
          }
        }
      }
      break;
    }
  }
  return img;
}

}  // namespace qv::test
