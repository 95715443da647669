// MR / MMR / MH stream decoder.
//
// A line is decoded in one go from its first bit into the changing elements
// of the line (the same form the encoder codes from), with the bit buffer
// and the line state in locals; the row is then filled from the changes.
// When the data of a piece ends inside a line, the line is decoded again
// from its start once more data has come; everything else (fill, EOLs, tag
// bits) is consumed as it comes, so only a cut line is held back.
#include "faxdoc/mrdecode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "faxdoc/faxbits.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/mhcodes.h"
#include "faxdoc/mrcodes.h"

namespace qv {

enum class TMrDecoder::TState : uint8_t {
  Sync,        // MH, MR: bits are skipped up to the next EOL
  AfterLine,   // MH, MR: fill zeros and the EOL after a full line
  Tag,         // MR: the tag bit after an EOL
  Line,        // the data of a line
  PageEnd,     // zeros at the start of a line: RTC (MH, MR) or EOFB (MMR)
  Eofb2,       // MMR: the second EOL of EOFB
  MidLineEol,  // zeros inside a line
};

namespace {

enum class TLine : uint8_t { Done, NeedMore, Fault, ZerosAtStart, ZerosMidLine };

struct TLineResult {
  TLine Status;
  TCodecFault Fault = TCodecFault::None;
  uint64_t Bit = 0;    // where decoding goes on (Done, zeros) or resyncs (Fault)
  uint32_t Count = 0;  // Done: changes of the line
};

constexpr uint32_t kEolZeros = 11;

enum class TScan { Eol, One, NeedMore };

// Counts zero bits from `bit` up to the next one bit and takes them both:
// an EOL when at least 11 zeros came before the one (any more are fill).
// `zeros` carries the count over pieces of data.
TScan ScanEol(const uint8_t* data, size_t size, uint64_t& bit, uint32_t& zeros) {
  const uint64_t total = uint64_t(size) * 8;
  while (bit < total) {
    const size_t at = size_t(bit / 8);
    const int skip = int(bit % 8);
    uint64_t v;
    int avail;
    if (size - at >= 8) {
      v = LoadBits64(data + at) >> skip;
      avail = 64 - skip;
    } else {
      v = 0;
      for (size_t i = at; i < size; ++i) v |= uint64_t(data[i]) << (8 * (i - at));
      v >>= skip;
      avail = int(size - at) * 8 - skip;
    }
    if (v == 0) {
      zeros = std::min<uint32_t>(zeros + uint32_t(avail), kEolZeros);
      bit += uint64_t(avail);
      continue;
    }
    const int z = std::countr_zero(v);
    const bool eol = zeros + uint32_t(z) >= kEolZeros;
    bit += uint64_t(z) + 1;
    zeros = 0;
    return eol ? TScan::Eol : TScan::One;
  }
  return TScan::NeedMore;
}

// The bits of one line: a 64-bit buffer, next bit in bit 0, refilled from
// the data; bits above `nbits` are either the following data or zero.
struct TReader {
  const uint8_t* base;
  const uint8_t* p;
  const uint8_t* end;
  uint64_t acc = 0;
  int nbits = 0;

  TReader(const uint8_t* data, size_t size, uint64_t bit)
      : base(data), p(data + bit / 8), end(data + size) {
    Refill();
    Skip(int(bit % 8));
  }

  void Refill() { RefillBits(p, end, acc, nbits); }
  void Skip(int n) {
    acc >>= n;
    nbits -= n;
  }
  uint64_t Bit() const { return uint64_t(p - base) * 8 - uint64_t(nbits); }
};

enum : int32_t { kRunMore = -1, kRunInvalid = -2, kRunZeros = -3, kRunLong = -4 };

// One MH run: make-up codes and the terminating code; at most `limit`
// pixels.
inline int32_t ReadRun(TReader& r, const uint32_t* first, const uint32_t* second, int32_t limit) {
  int32_t total = 0;
  for (;;) {
    r.Refill();
    uint32_t e = first[r.acc & ((1u << kMhFirstBits) - 1)];
    if (MhEntryKind(e) == kMhSub) [[unlikely]]
      e = second[MhEntryValue(e) + ((r.acc >> kMhFirstBits) & ((1u << kMhSecondBits) - 1))];
    const uint32_t kind = MhEntryKind(e);
    if (kind == kMhZeros) [[unlikely]]
      return r.nbits < kMhFirstBits ? kRunMore : kRunZeros;
    const int len = MhEntryLength(e);
    if (len > r.nbits) [[unlikely]]
      return kRunMore;
    if (kind != kMhRun) [[unlikely]]
      return kRunInvalid;
    r.Skip(len);
    const int32_t v = int32_t(MhEntryValue(e));
    total += v;
    if (total > limit) [[unlikely]]
      return kRunLong;
    if (v < 64) return total;
  }
}

TLineResult RunFailure(int32_t status, const TReader& r, uint64_t start) {
  switch (status) {
    case kRunMore: return {TLine::NeedMore};
    case kRunZeros:
      return {r.Bit() == start ? TLine::ZerosAtStart : TLine::ZerosMidLine,
              TCodecFault::None, r.Bit()};
    case kRunLong: return {TLine::Fault, TCodecFault::LineTooLong, r.Bit()};
    default: return {TLine::Fault, TCodecFault::InvalidCode, r.Bit()};
  }
}

// A line of MH runs, white first, covering the width exactly.  Only the
// first white run may be empty.
TLineResult Decode1D(const uint8_t* data, size_t size, uint64_t bit, int32_t* cur, int32_t width) {
  const TMhDecodeTables& t = MhDecodeTables();
  TReader r(data, size, bit);
  int32_t pos = 0;
  uint32_t colour = 0, n = 0;
  for (;;) {
    const int32_t run = ReadRun(r, t.First[colour], t.Second, width - pos);
    if (run < 0) return RunFailure(run, r, bit);
    if (run == 0 && (pos > 0 || colour != 0)) return {TLine::Fault, TCodecFault::BadPosition, r.Bit()};
    pos += run;
    if (pos >= width) return {TLine::Done, TCodecFault::None, r.Bit(), n};
    cur[n++] = pos;
    colour ^= 1;
  }
}

// A 2-D line against the changes of the reference line (see Code2D in
// mrencode.cpp for a0, a1, a2, b1, b2 and the index parity).
TLineResult Decode2D(const uint8_t* data, size_t size, uint64_t bit, const int32_t* ref, int32_t* cur,
                     int32_t width) {
  using L = TLine;
  const TMhDecodeTables& t = MhDecodeTables();
  const TMrModeEntry* modes = MrModeTable();
  const uint32_t* modeRuns = MrModeRunTable();
  TReader r(data, size, bit);
  int32_t a0 = -1;
  uint32_t ib = 0, n = 0;  // n is even while a0 is white
  for (;;) {
    r.Refill();
    // Vertical and pass modes, several codes a lookup.  A run that may
    // reach past the data is left to the one-code path below.
    const uint32_t run = modeRuns[r.acc & ((1u << kMrModeRunBits) - 1)];
    if ((run & 15) != 0 && r.nbits >= kMrModeRunBits) [[likely]] {
      uint32_t codes = run >> 8;
      for (uint32_t k = run & 15; k > 0; --k) {
        const uint32_t code = codes & 7;
        codes >>= 3;
        while (ref[ib] <= a0) ib += 2;
        TCodecFault fault = TCodecFault::None;
        int32_t a1;
        if (code == kMrRunPass) [[unlikely]] {
          a1 = ref[ib + 1];  // b2
          if (a1 < width) [[likely]] {
            a0 = a1;
            ib += 2;
            continue;
          }
          fault = TCodecFault::BadPosition;
        } else {
          a1 = ref[ib] + int32_t(code) - 3;
          if (a1 > a0 && a1 < width) [[likely]] {
            cur[n++] = a1;
            a0 = a1;
            ib = ib > 0 ? ib - 1 : ib + 1;
            continue;
          }
          if (a1 > width) fault = TCodecFault::LineTooLong;
          if (a1 <= a0) fault = TCodecFault::BadPosition;
        }
        // The line ends (a1 at the width) or is bad here: take the codes up
        // to this one.
        for (uint32_t c = run >> 8, i = (run & 15) - k + 1; i > 0; --i, c >>= 3) r.Skip(MrRunCodeLength(c));
        if (fault == TCodecFault::None) return {L::Done, TCodecFault::None, r.Bit(), n};
        return {L::Fault, fault, r.Bit()};
      }
      r.Skip(int((run >> 4) & 15));
      continue;
    }
    const TMrModeEntry m = modes[r.acc & ((1u << kMrModeBits) - 1)];
    if (m.Length > r.nbits) [[unlikely]]
      return {L::NeedMore};
    while (ref[ib] <= a0) ib += 2;
    if (m.Kind == kMrVertical) {
      r.Skip(m.Length);
      const int32_t a1 = ref[ib] + m.Delta;
      if (a1 <= a0) [[unlikely]]
        return {L::Fault, TCodecFault::BadPosition, r.Bit()};
      if (a1 >= width) [[unlikely]] {
        if (a1 > width) return {L::Fault, TCodecFault::LineTooLong, r.Bit()};
        return {L::Done, TCodecFault::None, r.Bit(), n};
      }
      cur[n++] = a1;
      a0 = a1;
      ib = ib > 0 ? ib - 1 : ib + 1;
      continue;
    }
    if (m.Kind == kMrHorizontal) {
      r.Skip(m.Length);
      const int32_t from = a0 < 0 ? 0 : a0;
      const int32_t run1 = ReadRun(r, t.First[n & 1], t.Second, width - from);
      if (run1 < 0) return RunFailure(run1, r, bit);
      const int32_t a1 = from + run1;
      const int32_t run2 = ReadRun(r, t.First[(n & 1) ^ 1], t.Second, width - a1);
      if (run2 < 0) return RunFailure(run2, r, bit);
      // Only the line's first run may be empty, and the second when the
      // first reaches the end of the line.
      if ((run1 == 0 && a0 >= 0) || (run2 == 0 && a1 < width)) [[unlikely]]
        return {L::Fault, TCodecFault::BadPosition, r.Bit()};
      const int32_t a2 = a1 + run2;
      if (a1 < width) cur[n++] = a1;
      if (a2 >= width) return {L::Done, TCodecFault::None, r.Bit(), n};
      cur[n++] = a2;
      a0 = a2;
      continue;
    }
    if (m.Kind == kMrPass) {
      r.Skip(m.Length);
      const int32_t b2 = ref[ib + 1];
      if (b2 >= width) [[unlikely]]
        return {L::Fault, TCodecFault::BadPosition, r.Bit()};
      a0 = b2;
      ib += 2;
      continue;
    }
    if (m.Kind == kMrExtension) return {L::Fault, TCodecFault::Uncompressed, r.Bit()};
    // Seven zeros: an EOL, or no code at all.
    if (r.nbits < kMrModeBits) return {L::NeedMore};
    return {r.Bit() == bit ? L::ZerosAtStart : L::ZerosMidLine, TCodecFault::None, r.Bit()};
  }
}

const uint8_t kNoData[1] = {0};

}  // namespace

const char* CodecFaultText(TCodecFault fault) {
  switch (fault) {
    case TCodecFault::None: return "";
    case TCodecFault::InvalidCode: return "invalid code word";
    case TCodecFault::Uncompressed: return "uncompressed mode is not supported";
    case TCodecFault::LineTooLong: return "line longer than the page width";
    case TCodecFault::LineTooShort: return "line shorter than the page width";
    case TCodecFault::BadPosition: return "changing element out of order";
    case TCodecFault::Truncated: return "page data ends too early";
    case TCodecFault::TooManyRows: return "page longer than allowed";
  }
  return "?";
}

TMrDecoder::TMrDecoder(TFaxCoding coding, uint32_t width, TRowSink sink, const TMrDecodeOptions& options)
    : coding_(coding),
      width_(std::clamp<uint32_t>(width, 1, kMaxCodingWidth)),
      stride_((size_t(width_) + 7) / 8),
      sink_(std::move(sink)),
      options_(options),
      changes_(2 * (size_t(width_) + kChangeSlack)),
      row_(stride_ + 8, 0),
      state_(coding == TFaxCoding::MMR ? TState::Line : TState::Sync) {
  cur_ = changes_.data();
  ref_ = cur_ + width_ + kChangeSlack;
  // The line before the first is white.
  std::fill(ref_, ref_ + kChangeSlack, int32_t(width_));
}

// The row from its changes, a 64-pixel word at a time: a one bit at every
// change of the word, then each bit made the parity of the bits up to it
// (the colour flips at every change), continued from the word before.
void TMrDecoder::BuildRow(const int32_t* changes, uint32_t n) {
  const uint32_t words = (width_ + 63) / 64;
  const uint64_t lastMask = width_ % 64 ? ~uint64_t(0) << (64 - width_ % 64) : ~uint64_t(0);
  uint8_t* row = row_.data();
  uint64_t bits = 0;   // changes of word k
  uint64_t carry = 0;  // all ones after an odd number of changes
  uint32_t k = 0;
  auto finishWord = [&] {
    uint64_t x = bits;
    if (x != 0) {
      x ^= x >> 1;
      x ^= x >> 2;
      x ^= x >> 4;
      x ^= x >> 8;
      x ^= x >> 16;
      x ^= x >> 32;
    }
    x ^= carry;
    carry = 0 - (x & 1);
    if (k + 1 == words) x &= lastMask;
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    std::memcpy(row + 8 * size_t(k), &x, 8);
    bits = 0;
    ++k;
  };
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = uint32_t(changes[i]);
    while (k < c >> 6) finishWord();
    bits ^= (uint64_t(1) << 63) >> (c & 63);
  }
  while (k < words) finishWord();
}

bool TMrDecoder::Emit(const uint8_t* row) {
  if (rows_ >= options_.MaxRows) {
    Stop(TCodecFault::TooManyRows);
    return false;
  }
  sink_(std::span<const uint8_t>(row, stride_));
  ++rows_;
  if (options_.ExpectedRows != 0 && rows_ >= options_.ExpectedRows) {
    ended_ = true;
    return false;
  }
  return true;
}

bool TMrDecoder::Damaged(TCodecFault fault) {
  if (coding_ == TFaxCoding::MMR || !options_.RepairLines) {
    Stop(fault);
    return false;
  }
  ++damaged_;
  // The row before stands in for the line (its changes stay the reference).
  return Emit(row_.data());
}

// The decoding of a damaged line may have run over the EOL that ends it
// (a code's trailing zeros and the EOL's zeros can read as an extended
// make-up code): the EOL is looked for again from the line's start.  Each
// resync starts after the last one, so this ends.
void TMrDecoder::Resync(uint64_t& bit) {
  if (lineKept_) bit = lineStart_;
  lineKept_ = false;
  zeros_ = 0;
  state_ = TState::Sync;
}

void TMrDecoder::LineStarts(uint64_t bit) {
  lineStart_ = bit;
  lineKept_ = options_.RepairLines && coding_ != TFaxCoding::MMR;
}

uint64_t TMrDecoder::Run(const uint8_t* data, size_t size, uint64_t bit) {
  const TState afterEol = coding_ == TFaxCoding::MR ? TState::Tag : TState::Line;
  while (!Stopped()) {
    if (state_ == TState::Line) {
      const bool oneD = coding_ == TFaxCoding::MH || (coding_ == TFaxCoding::MR && oneD_);
      const TLineResult r = oneD ? Decode1D(data, size, bit, cur_, int32_t(width_))
                                 : Decode2D(data, size, bit, ref_, cur_, int32_t(width_));
      switch (r.Status) {
        case TLine::Done:
          std::fill(cur_ + r.Count, cur_ + r.Count + kChangeSlack, int32_t(width_));
          BuildRow(cur_, r.Count);
          std::swap(cur_, ref_);
          bit = r.Bit;
          state_ = coding_ == TFaxCoding::MMR ? TState::Line : TState::AfterLine;
          Emit(row_.data());
          break;
        case TLine::NeedMore:
          return bit;
        case TLine::Fault:
          bit = r.Bit;
          if (Damaged(r.Fault)) Resync(bit);
          break;
        case TLine::ZerosAtStart:
          bit = r.Bit;
          state_ = TState::PageEnd;
          break;
        case TLine::ZerosMidLine:
          bit = r.Bit;
          state_ = TState::MidLineEol;
          break;
      }
      continue;
    }
    if (state_ == TState::Tag) {
      if (bit >= uint64_t(size) * 8) return bit;
      oneD_ = (data[bit / 8] >> (bit % 8)) & 1;
      ++bit;
      state_ = TState::Line;
      continue;
    }

    const TScan s = ScanEol(data, size, bit, zeros_);
    if (s == TScan::NeedMore) return bit;
    const bool eol = s == TScan::Eol;
    switch (state_) {
      case TState::Sync:
        if (eol) {
          state_ = afterEol;
          LineStarts(bit);
        }
        break;
      case TState::AfterLine:
        if (eol) {
          state_ = afterEol;
          LineStarts(bit);
        } else if (coding_ != TFaxCoding::MMR && options_.RepairLines) {
          // The line is out already: counted, not replaced.
          ++damaged_;
          Resync(bit);
        } else {
          Stop(TCodecFault::LineTooLong);
        }
        break;
      case TState::PageEnd:
        if (!eol) {
          if (Damaged(TCodecFault::InvalidCode)) Resync(bit);
        } else if (coding_ == TFaxCoding::MMR) {
          state_ = TState::Eofb2;
        } else {
          ended_ = true;
        }
        break;
      case TState::Eofb2:
        if (eol) {
          ended_ = true;
        } else {
          Stop(TCodecFault::InvalidCode);
        }
        break;
      case TState::MidLineEol:
        if (eol) {
          // The EOL ends the damaged line and starts the next one.
          state_ = afterEol;
          if (Damaged(TCodecFault::LineTooShort)) LineStarts(bit);
        } else if (Damaged(TCodecFault::InvalidCode)) {
          Resync(bit);
        }
        break;
      case TState::Tag:
      case TState::Line:
        break;
    }
  }
  return bit;
}

void TMrDecoder::Keep(const uint8_t* data, size_t size, uint64_t bit) {
  retryAt_ = 0;
  if (Stopped()) {
    carry_.clear();
    return;
  }
  // The start of a line that may still need a resync stays, until the EOL
  // after it is certain.
  if (lineKept_ && state_ == TState::AfterLine && zeros_ >= kEolZeros) lineKept_ = false;
  const uint64_t from = lineKept_ ? std::min(bit, lineStart_) : bit;
  const size_t at = size_t(from / 8);
  if (data == carry_.data()) {
    carry_.erase(carry_.begin(), carry_.begin() + long(at));
  } else {
    carry_.assign(data + at, data + size);
  }
  carryBit_ = bit - uint64_t(at) * 8;
  lineStart_ -= std::min<uint64_t>(lineStart_, uint64_t(at) * 8);
  // A line cut off by the end of the data is decoded again from its start:
  // only once the data held back has doubled, so that a line coming in
  // small pieces costs a bounded number of attempts.
  if (state_ == TState::Line) retryAt_ = carry_.size() * 2 + 1;
}

bool TMrDecoder::Feed(std::span<const uint8_t> data) {
  if (Stopped() || data.empty()) return Stopped();
  if (carry_.empty()) {
    Keep(data.data(), data.size(), Run(data.data(), data.size(), 0));
    return Stopped();
  }
  carry_.insert(carry_.end(), data.begin(), data.end());
  if (carry_.size() >= retryAt_) Keep(carry_.data(), carry_.size(), Run(carry_.data(), carry_.size(), carryBit_));
  return Stopped();
}

void TMrDecoder::Finish() {
  if (Stopped()) return;
  if (carry_.empty()) {
    Run(kNoData, 0, 0);
  } else {
    Run(carry_.data(), carry_.size(), carryBit_);
  }
  carry_.clear();
  if (!Stopped()) Stop(TCodecFault::Truncated);
}

int DecodeFaxPage(TFaxCoding coding, std::span<const uint8_t> data, uint32_t width, TFaxPageImage& image,
                  const TMrDecodeOptions& options, TMrDecodeReport* report) {
  if (width == 0 || width > kMaxCodingWidth) return -ecBadArgument;
  image = TFaxPageImage(width, 0);
  TMrDecoder decoder(coding, width, [&image](std::span<const uint8_t> row) { image.AppendRow(row); }, options);
  decoder.Feed(data);
  decoder.Finish();
  if (report) *report = {decoder.Fault(), decoder.Rows(), decoder.DamagedLines(), decoder.Ended()};
  return decoder.Fault() == TCodecFault::None ? 0 : -ecUnsupportedGraphics;
}

int DecodeMrPage(std::span<const uint8_t> data, uint32_t width, TFaxPageImage& image,
                 const TMrDecodeOptions& options, TMrDecodeReport* report) {
  return DecodeFaxPage(TFaxCoding::MR, data, width, image, options, report);
}

int DecodeMmrPage(std::span<const uint8_t> data, uint32_t width, TFaxPageImage& image,
                  const TMrDecodeOptions& options, TMrDecodeReport* report) {
  return DecodeFaxPage(TFaxCoding::MMR, data, width, image, options, report);
}

}  // namespace qv
