// MH line encoder: finds runs a 64-bit word at a time and writes the code
// words through a 64-bit bit accumulator.
#include "faxdoc/mhencode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "faxdoc/faxbits.h"
#include "faxdoc/mhcodes.h"

namespace qv {
namespace {

constexpr int kWords = kMaxEncodeWidth / 64;

// Zero bits up to the byte boundary, then one zero byte.
size_t Finish(TFaxBitWriter& w) {
  w.Flush();
  w.Put(0, 8);
  w.Flush();
  return w.Written();
}

}  // namespace

size_t EncodeLine(const TEncodeState& state, std::span<const uint8_t> raster,
                  std::span<uint8_t, kMaxCodedLine> out) {
  const uint32_t width = std::clamp<uint32_t>(state.PageWidth, 1, kMaxEncodeWidth);
  const uint32_t margin = std::min(state.LeftMargin, width);
  TFaxBitWriter bits(out.data());
  const TMhRunCode* codes[2] = {MhRunCodes(false), MhRunCodes(true)};
  bits.Put(0x8000, 16);  // four fill zeros and the EOL

  // The all-white line is by far the most common one: no run search.
  const size_t checkBytes = std::min<size_t>(raster.size(), width / 8);
  const bool white = std::all_of(raster.begin(), raster.begin() + checkBytes,
                                 [](uint8_t b) { return b == 0; }) &&
                     (width % 8 == 0 || raster.size() <= checkBytes ||
                      (raster[checkBytes] & uint8_t(0xFF00u >> (width % 8))) == 0);
  if (white) {
    PutMhRun(bits, codes[0], width);
    return Finish(bits);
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

  // Runs end where a pixel differs from the one before it: the changes of a
  // word are the word xor-ed with itself shifted by one pixel.
  uint32_t done = margin;     // coded pixels so far, margin included
  uint32_t pending = margin;  // margin pixels still to be joined to the first white run
  uint32_t last = 0;          // raster pixel where the current run began
  bool black = false;
  auto endRun = [&](uint32_t end) {
    uint32_t run = end - last;
    if (state.Doubling) run = std::min(run * 2, width - done);
    done += run;
    PutMhRun(bits, codes[black], run + pending);
    pending = 0;
    last = end;
    black = !black;
  };
  const uint32_t wordCount = (rasterPixels + 63) / 64;
  uint64_t previous = 0;  // the pixel before the word, in the top bit
  for (uint32_t k = 0; k < wordCount; ++k) {
    const uint64_t w = words[k];
    uint64_t changes = w ^ ((w >> 1) | previous);
    previous = w << 63;
    while (changes != 0) {
      const int z = std::countl_zero(changes);
      const uint32_t pos = k * 64 + uint32_t(z);
      if (pos >= rasterPixels) break;
      endRun(pos);
      changes ^= uint64_t(1) << (63 - z);
    }
  }
  endRun(rasterPixels);
  return Finish(bits);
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
