// Table-driven MH decoder over the lookup tables of mhcodes.h: a first table
// indexed by the next 8 bits, and for the few longer codes a second table
// indexed by the 5 bits after those.  Eight leading zeros are left to a bit
// scan, since they can only start an EOL (after any number of fill zeros)
// or an invalid pattern.
#include "faxdoc/mhdecode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "faxdoc/faxbits.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/mhcodes.h"

namespace qv {

TMhDecoder::TMhDecoder(uint32_t rowPixels, TRowSink sink)
    : sink_(std::move(sink)), rowBytes_(rowPixels / 8) {}

bool TMhDecoder::Feed(std::span<const uint8_t> data) {
  if (!ended_ && !data.empty()) Decode(data.data(), data.data() + data.size(), false);
  return ended_;
}

void TMhDecoder::Finish() {
  if (!ended_) Decode(nullptr, nullptr, true);
}

void TMhDecoder::Decode(const uint8_t* p, const uint8_t* end, bool final) {
  const TMhDecodeTables& tables = MhDecodeTables();
  const uint32_t* second = tables.Second;
  uint8_t* line = line_.data();
  uint64_t acc = acc_;
  int nbits = nbits_;
  uint32_t pos = pos_;
  bool black = black_;
  bool seenEol = seenEol_;
  bool skipOnes = skipOnes_;
  int eolRun = eolRun_;

  for (;;) {
    RefillBits(p, end, acc, nbits);
    if (skipOnes) [[unlikely]] {
      const uint64_t zeros = ~acc & LowBits(nbits);
      if (zeros == 0) {
        acc = nbits >= 64 ? 0 : acc >> nbits;
        nbits = 0;
        if (p == end) break;
        continue;
      }
      const int n = std::countr_zero(zeros);
      acc >>= n;
      nbits -= n;
      skipOnes = false;
    }
    if (nbits < kMhMaxCodeBits && (!final || nbits == 0)) [[unlikely]] {
      if (p == end) break;
      continue;
    }

    uint32_t e = tables.First[black][acc & ((1u << kMhFirstBits) - 1)];
    if (MhEntryKind(e) == kMhSub) [[unlikely]]
      e = second[MhEntryValue(e) + ((acc >> kMhFirstBits) & ((1u << kMhSecondBits) - 1))];

    if (MhEntryKind(e) == kMhRun) [[likely]] {
      const int len = MhEntryLength(e);
      if (len > nbits) [[unlikely]]
        break;  // only when final: a code cut off by the end of the data
      acc >>= len;
      nbits -= len;
      const uint32_t run = MhEntryValue(e);
      if (!seenEol) [[unlikely]]
        continue;
      eolRun = 0;
      if (pos + run <= kMaxDecodeLinePixels) [[likely]] {
        if (black) SetBlack(line, pos, run);
        pos += run;
      }
      if (run < 64) black = !black;
      continue;
    }

    if (MhEntryKind(e) == kMhZeros) {
      const uint64_t bits = acc & LowBits(nbits);
      if (bits == 0) {
        // Only fill so far: keep eleven zeros, enough to complete an EOL.
        if (nbits > 11) {
          acc >>= nbits - 11;
          nbits = 11;
        }
        if (p == end) break;
        continue;
      }
      const int z = std::countr_zero(bits);
      acc = z + 1 >= 64 ? 0 : acc >> (z + 1);  // the buffer may hold 64 bits
      nbits -= z + 1;
      if (z < 11) {
        ++invalid_;
        skipOnes = true;
        continue;
      }
      // EOL.
      seenEol = true;
      if (pos > 0 && pos / 8 == rowBytes_) {
        ++rows_;
        sink_(std::span<const uint8_t>(line, rowBytes_));
      }
      std::memset(line, 0, (pos + 7) / 8);
      pos = 0;
      black = false;
      if (++eolRun == 3) {
        ended_ = true;
        break;
      }
      continue;
    }

    // No code: counted, and one bits are skipped.
    const int len = MhEntryLength(e);
    if (len > nbits) break;
    acc >>= len;
    nbits -= len;
    ++invalid_;
    skipOnes = true;
  }

  acc_ = acc;
  nbits_ = nbits;
  pos_ = pos;
  black_ = black;
  seenEol_ = seenEol;
  skipOnes_ = skipOnes;
  eolRun_ = eolRun;
}

int CheckWhitespace(uint32_t from, uint32_t to) {
  if (from < to || (from == 0 && to != 0)) return -ecBadArgument;
  return 0;
}

int CheckRowOptions(const TRowOptions& options) {
  if (options.DoubleHeight && options.HalfWidth) return -ecBadArgument;
  return CheckWhitespace(options.WhitespaceFrom, options.WhitespaceTo);
}

TRowOutput::TRowOutput(const TRowOptions& options, bool highRes, TRowSink sink)
    : options_(options),
      doubleHeight_(options.DoubleHeight && !highRes),
      halfWidth_(options.HalfWidth && !highRes && !options.DoubleHeight),
      sink_(std::move(sink)) {}

void TRowOutput::Put(std::span<const uint8_t> line) {
  line = line.first(std::min(line.size(), work_.size()));
  lastLength_ = line.size();
  if (options_.WhitespaceFrom != 0 && options_.WhitespaceTo != 0) {
    const bool blank = std::all_of(line.begin(), line.end(), [](uint8_t b) { return b == 0; });
    if (blank) {
      ++held_;
      return;
    }
    if (held_ > 0) EmitBlank(held_ >= options_.WhitespaceFrom ? options_.WhitespaceTo : held_);
    held_ = 0;
  }
  Emit(line);
}

void TRowOutput::Finish() {
  // The same rule as inside the page: short runs stay, long runs shrink.
  if (held_ > 0) EmitBlank(held_ >= options_.WhitespaceFrom ? options_.WhitespaceTo : held_);
  held_ = 0;
}

void TRowOutput::EmitBlank(uint32_t count) {
  std::array<uint8_t, kMaxDecodeLinePixels / 8> blank{};
  for (uint32_t i = 0; i < count; ++i) Emit(std::span<const uint8_t>(blank.data(), lastLength_));
}

void TRowOutput::Emit(std::span<const uint8_t> line) {
  const uint8_t* src = line.data();
  size_t length = line.size();
  if (options_.Invert) {
    for (size_t i = 0; i < length; ++i) work_[i] = uint8_t(~src[i]);
    src = work_.data();
  }
  if (halfWidth_) {
    // Each source byte gives four pixels: pixel pairs or-ed together.
    static const std::array<uint8_t, 256> kHalf = [] {
      std::array<uint8_t, 256> t{};
      for (int b = 0; b < 256; ++b) {
        int v = 0;
        for (int k = 0; k < 4; ++k)
          if ((b >> (6 - 2 * k)) & 3) v |= 8 >> k;
        t[b] = uint8_t(v);
      }
      return t;
    }();
    const size_t outLength = length / 2;
    std::array<uint8_t, kMaxDecodeLinePixels / 8> half{};
    for (size_t i = 0; i < outLength; ++i)
      half[i] = uint8_t((kHalf[src[2 * i]] << 4) | kHalf[src[2 * i + 1]]);
    std::copy(half.begin(), half.begin() + outLength, work_.begin());
    src = work_.data();
    length = outLength;
  }
  const std::span<const uint8_t> row(src, length);
  sink_(row);
  ++rowsOut_;
  if (doubleHeight_) {
    sink_(row);
    ++rowsOut_;
  }
}

}  // namespace qv
