// A plain MR / MMR / MH decoder that reads one bit at a time, walks the
// code trees of T.4 and finds b1 and b2 by looking at the pixels of the
// reference line.  It follows the line rules of mrdecode.h (without line
// repair); tests and the decoder fuzz targets compare the table-driven
// decoder with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "faxdoc/faxcoding.h"
#include "faxdoc/mhcodes.h"
#include "faxdoc/mrcodes.h"

namespace qv::test {

struct TRef2DResult {
  std::vector<std::vector<uint8_t>> Rows;
  bool Clean = false;  // the page ended without a fault
};

class TRef2DDecoder {
 public:
  TRef2DDecoder(TFaxCoding coding, std::span<const uint8_t> data, uint32_t width, uint32_t expectedRows,
                uint32_t maxRows)
      : coding_(coding), data_(data), width_(int(width)), expected_(expectedRows), max_(maxRows) {
    BuildTrees();
  }

  TRef2DResult Run() {
    TRef2DResult r;
    r.Clean = Decode(r.Rows);
    return r;
  }

 private:
  struct TNode {
    int Child[2] = {-1, -1};
    int Leaf = -1;  // index into the code list
  };
  enum TStatus { kOk, kBad, kEnd };  // kEnd: the data ran out

  void Insert(std::vector<TNode>& tree, const char* bits, int leaf) {
    int n = 0;
    for (const char* b = bits; *b; ++b) {
      const int bit = *b == '1';
      if (tree[n].Child[bit] < 0) {
        tree[n].Child[bit] = int(tree.size());
        tree.emplace_back();
      }
      n = tree[n].Child[bit];
    }
    tree[n].Leaf = leaf;
  }

  void BuildTrees() {
    modeTree_.emplace_back();
    const auto modes = MrModeList();
    for (size_t i = 0; i < modes.size(); ++i) Insert(modeTree_, modes[i].Bits, int(i));
    for (int c = 0; c < 2; ++c) {
      runTree_[c].emplace_back();
      const auto list = MhCodeList(c == 1);
      for (size_t i = 0; i < list.size(); ++i) Insert(runTree_[c], list[i].Bits, int(list[i].Run));
    }
  }

  bool Bit(int& b) {
    if (pos_ >= data_.size() * 8) return false;
    b = (data_[pos_ / 8] >> (pos_ % 8)) & 1;
    ++pos_;
    return true;
  }

  // Zero bits up to a one: 1 for an EOL (11 zeros or more), 0 for a one
  // after fewer zeros, -1 when the data ends.
  int Eol(int zeros = 0) {
    int b;
    while (Bit(b)) {
      if (b) return zeros >= 11 ? 1 : 0;
      ++zeros;
    }
    return -1;
  }

  // Walks a tree; `zeroRun` all-zero bits that leave it mean an EOL or
  // nothing (returns -2), other bits that leave it no code (-1).
  TStatus Walk(const std::vector<TNode>& tree, int zeroRun, int& leaf, size_t& start) {
    start = pos_;
    int n = 0, depth = 0, b;
    bool zeros = true;
    for (;;) {
      if (!Bit(b)) return kEnd;
      ++depth;
      zeros = zeros && b == 0;
      n = tree[n].Child[b];
      if (n < 0) {
        if (!zeros) return kBad;
        // Zeros so far: an EOL when they go on to zeroRun, else no code.
        while (depth < zeroRun) {
          if (!Bit(b)) return kEnd;
          ++depth;
          if (b) return kBad;
        }
        leaf = -2;
        pos_ = start;
        return kOk;
      }
      if (tree[n].Leaf >= 0) {
        leaf = tree[n].Leaf;
        return kOk;
      }
    }
  }

  // An MH run of at most `limit` pixels; -2 for zeros (pos_ at them).
  TStatus Run(int colour, int limit, int& run) {
    run = 0;
    for (;;) {
      int v;
      size_t start;
      const TStatus s = Walk(runTree_[colour], 8, v, start);
      if (s != kOk) return s;
      if (v == -2) {
        run = -2;
        return kOk;
      }
      run += v;
      if (run > limit) return kBad;
      if (v < 64) return kOk;
    }
  }

  bool RefBlack(int x) const { return x >= 0 && x < width_ && ref_[size_t(x)]; }
  bool Changes(int x) const { return RefBlack(x) != RefBlack(x - 1); }

  // kOk with the line in cur_, or the line's end as a status; `zeros`:
  // -1 no zeros, 0 zeros at the line start, 1 inside the line.
  TStatus Line(bool oneD, int& zeros) {
    zeros = -1;
    cur_.assign(size_t(width_), 0);
    auto fill = [this](int from, int to, int colour) {
      for (int x = std::max(from, 0); x < to; ++x) cur_[size_t(x)] = uint8_t(colour);
    };
    const size_t lineStart = pos_;
    if (oneD) {
      int x = 0, colour = 0;
      for (;;) {
        int run;
        const TStatus s = Run(colour, width_ - x, run);
        if (s != kOk) return s;
        if (run == -2) {
          zeros = pos_ == lineStart ? 0 : 1;
          return kBad;
        }
        if (run == 0 && (x > 0 || colour != 0)) return kBad;
        fill(x, x + run, colour);
        x += run;
        if (x >= width_) return kOk;
        colour ^= 1;
      }
    }
    int a0 = -1, colour = 0;
    for (;;) {
      int leaf;
      size_t start;
      const TStatus s = Walk(modeTree_, 7, leaf, start);
      if (s != kOk) return s;
      if (leaf == -2) {
        zeros = pos_ == lineStart ? 0 : 1;
        return kBad;
      }
      int b1 = a0 + 1;
      while (b1 < width_ && !(Changes(b1) && RefBlack(b1) != bool(colour))) ++b1;
      int b2 = b1 + 1;
      while (b2 < width_ && !Changes(b2)) ++b2;
      b2 = std::min(b2, width_);
      const TMrModeText& m = MrModeList()[size_t(leaf)];
      if (m.Mode == TMrMode::Extension) return kBad;
      if (m.Mode == TMrMode::Pass) {
        if (b2 >= width_) return kBad;
        fill(a0, b2, colour);
        a0 = b2;
        continue;
      }
      if (m.Mode == TMrMode::Vertical) {
        const int a1 = b1 + m.Delta;
        if (a1 <= a0 || a1 > width_) return kBad;
        fill(a0, a1, colour);
        a0 = a1;
        colour ^= 1;
        if (a0 == width_) return kOk;
        continue;
      }
      const int from = std::max(a0, 0);
      int run1, run2;
      TStatus rs = Run(colour, width_ - from, run1);
      if (rs != kOk) return rs;
      if (run1 == -2) {
        zeros = 1;
        return kBad;
      }
      rs = Run(colour ^ 1, width_ - from - run1, run2);
      if (rs != kOk) return rs;
      if (run2 == -2) {
        zeros = 1;
        return kBad;
      }
      if ((run1 == 0 && a0 >= 0) || (run2 == 0 && from + run1 < width_)) return kBad;
      fill(from, from + run1, colour);
      fill(from + run1, from + run1 + run2, colour ^ 1);
      a0 = from + run1 + run2;
      if (a0 >= width_) return kOk;
    }
  }

  // Hands out a line; false when decoding stops (clean tells how).
  bool Emit(std::vector<std::vector<uint8_t>>& rows, bool& clean) {
    if (rows.size() >= max_) {
      clean = false;
      return false;
    }
    std::vector<uint8_t> row((size_t(width_) + 7) / 8, 0);
    for (int x = 0; x < width_; ++x)
      if (cur_[size_t(x)]) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    rows.push_back(row);
    ref_ = cur_;
    if (expected_ != 0 && rows.size() >= expected_) {
      clean = true;
      return false;
    }
    return true;
  }

  bool Decode(std::vector<std::vector<uint8_t>>& rows) {
    ref_.assign(size_t(width_), 0);
    bool clean = false;
    if (coding_ == TFaxCoding::MMR) {
      for (;;) {
        int zeros;
        const TStatus s = Line(false, zeros);
        if (s == kOk) {
          if (!Emit(rows, clean)) return clean;
          continue;
        }
        if (s == kEnd || zeros != 0) return false;
        // EOFB: two EOLs.
        return Eol() == 1 && Eol() == 1;
      }
    }
    // Bits before the first EOL are skipped.
    for (int e = Eol(); e != 1; e = Eol())
      if (e < 0) return false;
    for (;;) {
      int oneD = coding_ == TFaxCoding::MH;
      if (coding_ == TFaxCoding::MR && !Bit(oneD)) return false;
      int zeros;
      const TStatus s = Line(oneD != 0, zeros);
      if (s == kEnd) return false;
      // An EOL right at the start of a line is RTC.
      if (s == kBad) return zeros == 0 && Eol() == 1;
      if (!Emit(rows, clean)) return clean;
      if (Eol() != 1) return false;  // fill, then the next EOL
    }
  }

  TFaxCoding coding_;
  std::span<const uint8_t> data_;
  int width_;
  uint32_t expected_, max_;
  size_t pos_ = 0;
  std::vector<TNode> modeTree_, runTree_[2];
  std::vector<uint8_t> ref_, cur_;
};

inline TRef2DResult RefDecode2D(TFaxCoding coding, std::span<const uint8_t> data, uint32_t width,
                                uint32_t expectedRows = 0, uint32_t maxRows = 65535) {
  return TRef2DDecoder(coding, data, width, expectedRows, maxRows).Run();
}

}  // namespace qv::test
