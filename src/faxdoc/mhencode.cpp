// MH line encoder: finds runs a 64-bit word at a time and writes the code
// words through a 64-bit bit accumulator.
#include "faxdoc/mhencode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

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

namespace {

// Zeros an EOL starts with; eleven or more zeros and a one are always an EOL.
constexpr size_t kEolZeros = 11;

// The most zeros a code word ends with (white 3 is 1000).
size_t MostTrailingZeros() {
  static const size_t most = [] {
    size_t n = 0;
    for (const bool black : {false, true})
      for (const TMhCodeText& c : MhCodeList(black)) {
        const std::string_view bits(c.Bits);
        n = std::max(n, bits.size() - 1 - bits.find_last_of('1'));
      }
    return n;
  }();
  return most;
}

bool BitAt(std::span<const uint8_t> data, size_t i) { return (data[i / 8] >> (i % 8)) & 1; }

// `n` bits from bit `pos` on, the first in bit 0; zeros past the end.
uint32_t BitsFrom(std::span<const uint8_t> data, size_t pos, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n && pos + size_t(i) < data.size() * 8; ++i) v |= uint32_t(BitAt(data, pos + size_t(i))) << i;
  return v;
}

// Where the code words of a coded line end: walks EOLs and run codes from
// `pos` while one bits remain (`last` is the last one bit); what follows is
// fill.  A bit pattern that is no code word gives up: then all up to the last
// one bit and as many zeros as a code word may end with are kept.
size_t EndOfCodes(std::span<const uint8_t> data, size_t pos, size_t last) {
  const TMhDecodeTables& tables = MhDecodeTables();
  const size_t bits = data.size() * 8;
  bool black = false;
  while (pos <= last) {
    size_t zeros = 0;
    while (zeros < kEolZeros && !BitAt(data, pos + zeros)) ++zeros;
    if (zeros == kEolZeros) {  // an EOL (last one bit follows somewhere): lines start white
      while (!BitAt(data, pos)) ++pos;
      ++pos;
      black = false;
      continue;
    }
    const uint32_t next = BitsFrom(data, pos, kMhFirstBits + kMhSecondBits);
    uint32_t e = tables.First[black][next & ((1u << kMhFirstBits) - 1)];
    if (MhEntryKind(e) == kMhSub) e = tables.Second[MhEntryValue(e) + (next >> kMhFirstBits)];
    const size_t len = size_t(MhEntryLength(e));
    if (MhEntryKind(e) != kMhRun || pos + len > bits) return std::min(bits, last + 1 + MostTrailingZeros());
    pos += len;
    if (MhEntryValue(e) < 64) black = !black;  // a terminating code
  }
  return pos;
}

}  // namespace

void TMhLinePacker::PutBit(bool one, std::vector<uint8_t>& out) {
  if (one) acc_ |= uint8_t(1 << count_);
  if (++count_ == 8) {
    out.push_back(acc_);
    acc_ = 0;
    count_ = 0;
  }
}

void TMhLinePacker::Add(std::span<const uint8_t> record, std::vector<uint8_t>& out) {
  const size_t bits = record.size() * 8;
  size_t first = 0;
  while (first < bits && !BitAt(record, first)) ++first;
  if (first == bits) return;  // fill only
  size_t last = bits - 1;
  while (!BitAt(record, last)) --last;
  const size_t begin = first >= kEolZeros ? first - kEolZeros : 0;
  const size_t end = EndOfCodes(record, begin, last);
  for (size_t i = begin; i < end; ++i) PutBit(BitAt(record, i), out);
  for (size_t n = end - begin; n < minLineBits_; ++n) PutBit(false, out);
}

void TMhLinePacker::Finish(std::vector<uint8_t>& out) {
  if (count_ > 0) out.push_back(acc_);
  acc_ = 0;
  count_ = 0;
}

}  // namespace qv
