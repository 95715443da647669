// A plain MH decoder that walks the T.4 code trees one bit at a time.  Tests
// and the decoder fuzz target compare the table-driven decoder with it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "faxdoc/mhcodes.h"

namespace qv::test {

struct TRefDecodeResult {
  std::vector<std::vector<uint8_t>> Rows;
  uint32_t Invalid = 0;
  bool Ended = false;
};

inline TRefDecodeResult RefDecode(std::span<const uint8_t> data, uint32_t rowPixels) {
  struct Node {
    int Child[2] = {-1, -1};
    int Kind = 0;  // 0 inner, 1 run, 2 EOL
    uint32_t Run = 0;
  };
  std::vector<Node> trees[2];
  for (int c = 0; c < 2; ++c) {
    std::vector<Node>& t = trees[c];
    t.emplace_back();
    auto insert = [&t](const char* bits, int kind, uint32_t run) {
      int n = 0;
      for (const char* b = bits; *b; ++b) {
        const int bit = *b == '1';
        if (t[n].Child[bit] < 0) {
          t[n].Child[bit] = int(t.size());
          t.emplace_back();
        }
        n = t[n].Child[bit];
      }
      t[n].Kind = kind;
      t[n].Run = run;
    };
    for (const TMhCodeText& code : MhCodeList(c == 1)) insert(code.Bits, 1, code.Run);
    insert("000000000001", 2, 0);
    int z = 0;
    for (int i = 0; i < 11; ++i) z = t[z].Child[0];
    t[z].Child[0] = z;  // fill zeros before the EOL's one
  }

  TRefDecodeResult r;
  std::vector<uint8_t> line(512, 0);
  uint32_t pos = 0;
  int colour = 0, node = 0, eols = 0;
  bool seenEol = false, skipOnes = false;
  for (const uint8_t byte : data) {
    for (int i = 0; i < 8; ++i) {
      const int bit = (byte >> i) & 1;
      if (skipOnes) {
        if (bit == 1) continue;
        skipOnes = false;
      }
      const int next = trees[colour][node].Child[bit];
      if (next < 0) {
        ++r.Invalid;
        node = 0;
        skipOnes = true;
        continue;
      }
      node = next;
      const Node& leaf = trees[colour][node];
      if (leaf.Kind == 0) continue;
      node = 0;
      if (leaf.Kind == 2) {
        seenEol = true;
        if (pos > 0 && pos / 8 == rowPixels / 8)
          r.Rows.emplace_back(line.begin(), line.begin() + rowPixels / 8);
        std::fill(line.begin(), line.end(), 0);
        pos = 0;
        colour = 0;
        if (++eols == 3) {
          r.Ended = true;
          return r;
        }
        continue;
      }
      if (!seenEol) continue;
      eols = 0;
      if (pos + leaf.Run <= 4096) {
        for (uint32_t k = 0; k < leaf.Run && colour == 1; ++k)
          line[(pos + k) / 8] |= uint8_t(0x80 >> ((pos + k) % 8));
        pos += leaf.Run;
      }
      if (leaf.Run < 64) colour ^= 1;
    }
  }
  return r;
}

}  // namespace qv::test
