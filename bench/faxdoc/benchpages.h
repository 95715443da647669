// The pages the codec benchmarks code and decode: text, dithered photo,
// noise, all black, all white; 1728 and 2048 wide; normal and fine, at A4
// length.
#pragma once

#include <vector>

#include "pagegen.h"

namespace qv::bench {

inline const std::vector<TFaxPageImage>& CodecCorpus() {
  static const std::vector<TFaxPageImage> pages = [] {
    std::vector<TFaxPageImage> v;
    uint32_t seed = 1;
    using test::TPageKind;
    for (TPageKind kind : {TPageKind::Text, TPageKind::Photo, TPageKind::Noise, TPageKind::Black,
                           TPageKind::White})
      for (uint32_t width : {1728u, 2048u})
        for (bool fine : {false, true}) {
          // A4: 1143 lines at standard resolution, 2286 fine.
          TFaxPageImage img = test::MakePage(kind, width, fine ? 2286 : 1143, seed++);
          img.HighRes = fine;
          v.push_back(std::move(img));
        }
    return v;
  }();
  return pages;
}

}  // namespace qv::bench
