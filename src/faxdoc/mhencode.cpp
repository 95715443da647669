// MH line encoder: finds runs a 64-bit word at a time and writes the code
// words through a 64-bit bit accumulator.
#include "faxdoc/mhencode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "faxdoc/mhcodes.h"

namespace qv {
namespace {

constexpr int kWords = kMaxEncodeWidth / 64;

class TBitWriter {
 public:
  explicit TBitWriter(uint8_t* out) : out_(out) {}

  void Put(uint32_t bits, int length) {
    acc_ |= uint64_t(bits) << count_;
    count_ += length;
    if (count_ >= 32) {
      const uint32_t word = uint32_t(acc_);
      out_[pos_] = uint8_t(word);
      out_[pos_ + 1] = uint8_t(word >> 8);
      out_[pos_ + 2] = uint8_t(word >> 16);
      out_[pos_ + 3] = uint8_t(word >> 24);
      pos_ += 4;
      acc_ >>= 32;
      count_ -= 32;
    }
  }

  // Zero bits up to the byte boundary, then one zero byte.
  size_t Finish() {
    while (count_ > 0) {
      out_[pos_++] = uint8_t(acc_);
      acc_ >>= 8;
      count_ -= 8;
    }
    out_[pos_++] = 0;
    return pos_;
  }

 private:
  uint8_t* out_;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
};

class TRunWriter {
 public:
  explicit TRunWriter(TBitWriter& w)
      : w_(w),
        term_{MhTerminatingTable(false), MhTerminatingTable(true)},
        makeup_{MhMakeupTable(false), MhMakeupTable(true)} {}

  void Run(bool black, uint32_t run) {
    // T.4: runs above 2560 repeat the 2560 make-up code.
    while (run > kMhMaxMakeup + 63) {
      const TMhCode c = makeup_[black][kMhMaxMakeup / 64];
      w_.Put(c.Bits, c.Length);
      run -= kMhMaxMakeup;
    }
    if (run >= 64) {
      const TMhCode c = makeup_[black][run / 64];
      w_.Put(c.Bits, c.Length);
      run &= 63;
    }
    const TMhCode c = term_[black][run];
    w_.Put(c.Bits, c.Length);
  }

 private:
  TBitWriter& w_;
  const TMhCode* term_[2];
  const TMhCode* makeup_[2];
};

// First pixel at or after `from` (and before `end`) whose value is `black`;
// `end` when there is none.  Pixel i is bit 63 - i % 64 of word i / 64.
inline uint32_t NextPixel(const uint64_t* words, uint32_t from, uint32_t end, bool black) {
  const uint64_t flip = black ? 0 : ~uint64_t(0);
  uint32_t k = from >> 6;
  uint64_t x = (words[k] ^ flip) & (~uint64_t(0) >> (from & 63));
  while (x == 0) {
    ++k;
    if ((k << 6) >= end) return end;
    x = words[k] ^ flip;
  }
  const uint32_t p = (k << 6) + uint32_t(std::countl_zero(x));
  return p < end ? p : end;
}

}  // namespace

size_t EncodeLine(const TEncodeState& state, std::span<const uint8_t> raster,
                  std::span<uint8_t, kMaxCodedLine> out) {
  const uint32_t width = std::clamp<uint32_t>(state.PageWidth, 1, kMaxEncodeWidth);
  const uint32_t margin = std::min(state.LeftMargin, width);
  TBitWriter bits(out.data());
  TRunWriter runs(bits);
  bits.Put(0x8000, 16);  // four fill zeros and the EOL

  // The all-white line is by far the most common one: no run search.
  const size_t checkBytes = std::min<size_t>(raster.size(), width / 8);
  const bool white = std::all_of(raster.begin(), raster.begin() + checkBytes,
                                 [](uint8_t b) { return b == 0; }) &&
                     (width % 8 == 0 || raster.size() <= checkBytes ||
                      (raster[checkBytes] & uint8_t(0xFF00u >> (width % 8))) == 0);
  if (white) {
    runs.Run(false, width);
    return bits.Finish();
  }

  // Raster pixels that are coded: W - M, or half of that when doubled
  // (the last doubled pixel may be cut to one coded pixel).
  const uint32_t coded = width - margin;
  const uint32_t rasterPixels = state.Doubling ? (coded + 1) / 2 : coded;

  uint64_t words[kWords + 1] = {};
  {
    uint8_t bytes[sizeof(words)] = {};
    std::memcpy(bytes, raster.data(), std::min<size_t>(raster.size(), (rasterPixels + 7) / 8));
    for (int i = 0; i <= kWords; ++i) {
      uint64_t v;
      std::memcpy(&v, bytes + 8 * i, 8);
      words[i] = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
    }
  }

  uint32_t done = margin;     // coded pixels so far, margin included
  uint32_t pending = margin;  // margin pixels still to be joined to the first white run
  uint32_t pos = 0;           // raster pixel
  bool black = false;
  while (pos < rasterPixels) {
    const uint32_t next = NextPixel(words, pos, rasterPixels, !black);
    uint32_t run = next - pos;
    if (state.Doubling) run = std::min(run * 2, width - done);
    done += run;
    runs.Run(black, run + pending);
    pending = 0;
    pos = next;
    black = !black;
  }
  if (rasterPixels == 0) runs.Run(false, width);  // the margin covers the whole line
  return bits.Finish();
}

std::vector<uint8_t> EncodeLine(const TEncodeState& state, std::span<const uint8_t> raster) {
  std::array<uint8_t, kMaxCodedLine> buf;
  const size_t n = EncodeLine(state, raster, std::span<uint8_t, kMaxCodedLine>(buf));
  return std::vector<uint8_t>(buf.begin(), buf.begin() + n);
}

std::array<uint8_t, 12> EncodeEndOfPage() {
  std::array<uint8_t, 12> record{};
  std::array<uint8_t, 16> buf{};
  uint64_t acc = 0x8000;  // 0x0001 in transmission order
  int count = 16;
  size_t pos = 0;
  for (int i = 0; i < 7; ++i) {
    acc |= uint64_t(0x800) << count;  // EOL: eleven zeros and a one
    count += 12;
    while (count >= 8) {
      buf[pos++] = uint8_t(acc);
      acc >>= 8;
      count -= 8;
    }
  }
  std::copy(buf.begin(), buf.begin() + 12, record.begin());  // cut after bit 96
  return record;
}

std::array<uint8_t, 6> WhiteLine1728() { return {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}; }

}  // namespace qv
