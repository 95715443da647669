// MR / MMR / MH stream encoder: rows -> changing elements -> code words.
#include "faxdoc/mrencode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "faxdoc/faxbits.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/mhcodes.h"
#include "faxdoc/mrcodes.h"

namespace qv {
namespace {

constexpr uint32_t kEol = 0x800;  // 000000000001, first transmitted bit first
constexpr int kEolBits = 12;
// T.4: RTC is six EOLs (each with tag bit 1 in MR).
constexpr int kRtcEols = 6;

// Runs from the changes: white from 0 to the first change, and so on.
void Code1D(TFaxBitWriter& w, const int32_t* cur, uint32_t n, int32_t width) {
  const TMhRunCode* codes[2] = {MhRunCodes(false), MhRunCodes(true)};
  int32_t prev = 0;
  uint32_t black = 0;
  for (uint32_t i = 0; i < n; ++i) {
    PutMhRun(w, codes[black], uint32_t(cur[i] - prev));
    prev = cur[i];
    black ^= 1;
  }
  PutMhRun(w, codes[black], uint32_t(width - prev));
}

// T.4 two-dimensional coding of one line.  a0 starts on an imaginary white
// element before the line (-1); a1, a2 are the next changes of the coding
// line after a0; b1 is the first change of the reference line after a0
// that turns to the colour opposite a0's, b2 the change after b1.  Changes
// at even indexes turn to black, so b1's index has the parity of a0's
// colour.  Both lists end in `width` sentinels: the imaginary changes
// after the line.
void Code2D(TFaxBitWriter& w, const int32_t* ref, const int32_t* cur, int32_t width) {
  const TMhRunCode* codes[2] = {MhRunCodes(false), MhRunCodes(true)};
  const TMhCode pass = MrPassCode(), horizontal = MrHorizontalCode();
  TMhCode vertical[7];
  for (int d = -3; d <= 3; ++d) vertical[d + 3] = MrVerticalCode(d);

  int32_t a0 = -1;
  uint32_t colour = 0, ia = 0, ib = 0;
  for (;;) {
    while (ref[ib] <= a0) ib += 2;
    const int32_t b1 = ref[ib], b2 = ref[ib + 1];
    const int32_t a1 = cur[ia];
    if (b2 < a1) {
      w.Put(pass.Bits, pass.Length);
      a0 = b2;
      ib += 2;
      continue;
    }
    const int32_t d = a1 - b1;
    if (d >= -3 && d <= 3) {
      const TMhCode v = vertical[d + 3];
      w.Put(v.Bits, v.Length);
      a0 = a1;
      if (a0 >= width) return;
      colour ^= 1;
      ++ia;
      // b1 now has the other colour: the change just before the old b1 may
      // still lie right of a0, none before it can.
      ib = ib > 0 ? ib - 1 : ib + 1;
      continue;
    }
    const int32_t a2 = cur[ia + 1];
    w.Put(horizontal.Bits, horizontal.Length);
    PutMhRun(w, codes[colour], uint32_t(a1 - std::max(a0, 0)));
    PutMhRun(w, codes[colour ^ 1], uint32_t(a2 - a1));
    a0 = a2;
    if (a0 >= width) return;
    ia += 2;
  }
}

}  // namespace

uint32_t FindRowChanges(std::span<const uint8_t> row, uint32_t width, int32_t* out) {
  uint32_t n = 0;
  const uint32_t words = (width + 63) / 64;
  const size_t bytes = std::min<size_t>(row.size(), (size_t(width) + 7) / 8);
  const uint64_t lastMask = width % 64 ? ~uint64_t(0) << (64 - width % 64) : ~uint64_t(0);
  uint64_t previous = 0;  // the pixel before the word, in the top bit
  for (uint32_t k = 0; k < words; ++k) {
    const size_t at = size_t(k) * 8;
    uint64_t w;
    if (at + 8 <= bytes) {
      w = LoadPixels64(row.data() + at);
    } else {
      uint8_t tail[8] = {};
      if (at < bytes) std::memcpy(tail, row.data() + at, bytes - at);
      w = LoadPixels64(tail);
    }
    const uint64_t mask = k + 1 == words ? lastMask : ~uint64_t(0);
    w &= mask;
    // A change is a pixel that differs from the one before it; the change
    // back to white after the last pixel is not part of the row.
    uint64_t changes = (w ^ ((w >> 1) | previous)) & mask;
    previous = w << 63;
    while (changes != 0) {
      const int z = std::countl_zero(changes);
      out[n++] = int32_t(k * 64 + uint32_t(z));
      changes &= ~(uint64_t(1) << (63 - z));
    }
  }
  std::fill(out + n, out + n + kChangeSlack, int32_t(width));
  return n;
}

TMrEncoder::TMrEncoder(TFaxCoding coding, uint32_t width, const TMrEncodeOptions& options)
    : coding_(coding),
      width_(std::clamp<uint32_t>(width, 1, kMaxCodingWidth)),
      k_(std::max<uint32_t>(options.K, 1)),
      options_(options),
      changes_(2 * (size_t(width_) + kChangeSlack)) {
  cur_ = changes_.data();
  ref_ = cur_ + width_ + kChangeSlack;
  // The line before the first is white (T.6; MR codes its first line 1-D).
  std::fill(ref_, ref_ + kChangeSlack, int32_t(width_));
}

void TMrEncoder::Reserve(size_t bytes) {
  // The writer stores whole 32-bit words: keep a few bytes to spare.
  bytes += 16;
  if (buf_.size() < used_ + bytes) buf_.resize(std::max(buf_.size() * 2, used_ + bytes));
}

uint64_t TMrEncoder::BitPosition(const TFaxBitWriter& w) const {
  return (taken_ + used_ + w.Written()) * 8 + uint64_t(w.Count());
}

// Fill for the line before (its minimum length, then the EOL alignment),
// then the EOL.
void TMrEncoder::PutLineStart(TFaxBitWriter& w) {
  if (rows_ > 0 && options_.MinLineBits > 0) {
    const uint64_t length = BitPosition(w) - lineStart_;
    if (length < options_.MinLineBits) w.PutZeros(uint32_t(options_.MinLineBits - length));
  }
  if (options_.AlignEol) w.PutZeros(uint32_t((12 - BitPosition(w) % 8) % 8));
  lineStart_ = BitPosition(w);
  w.Put(kEol, kEolBits);
}

void TMrEncoder::EncodeRow(std::span<const uint8_t> row) {
  if (finished_) return;
  const uint32_t n = FindRowChanges(row, width_, cur_);
  // At most 7 bits a pixel (a vertical mode for every pixel), the EOL,
  // the tag and the fill.
  Reserve(size_t(width_) + 8 + options_.MinLineBits / 8 + 8);
  TFaxBitWriter w(buf_.data() + used_, acc_, count_);
  bool oneD = coding_ == TFaxCoding::MH;
  if (coding_ != TFaxCoding::MMR) {
    PutLineStart(w);
    if (coding_ == TFaxCoding::MR) {
      oneD = rows_ % k_ == 0;
      w.Put(oneD ? 1 : 0, 1);
    }
  }
  if (oneD) {
    Code1D(w, cur_, n, int32_t(width_));
  } else {
    Code2D(w, ref_, cur_, int32_t(width_));
  }
  used_ += w.Written();
  acc_ = w.Acc();
  count_ = w.Count();
  // Whole bytes go out now, so that Data() is current to the byte.
  while (count_ >= 8) {
    buf_[used_++] = uint8_t(acc_);
    acc_ >>= 8;
    count_ -= 8;
  }
  std::swap(cur_, ref_);
  ++rows_;
}

void TMrEncoder::EncodeRows(const TFaxPageImage& page) {
  for (uint32_t y = 0; y < page.Height(); ++y) EncodeRow(page.RowSpan(y));
}

void TMrEncoder::Finish() {
  if (finished_) return;
  Reserve(size_t(kRtcEols) * 2 + options_.MinLineBits / 8 + 8);
  TFaxBitWriter w(buf_.data() + used_, acc_, count_);
  if (coding_ == TFaxCoding::MMR) {
    // T.6: EOFB is two EOLs.
    w.Put(kEol, kEolBits);
    w.Put(kEol, kEolBits);
  } else {
    PutLineStart(w);
    const bool tag = coding_ == TFaxCoding::MR;
    if (tag) w.Put(1, 1);
    for (int i = 1; i < kRtcEols; ++i) {
      w.Put(kEol, kEolBits);
      if (tag) w.Put(1, 1);
    }
  }
  w.Flush();
  used_ += w.Written();
  acc_ = 0;
  count_ = 0;
  finished_ = true;
}

std::vector<uint8_t> TMrEncoder::Take() {
  std::vector<uint8_t> out;
  TakeInto(out);
  return out;
}

void TMrEncoder::TakeInto(std::vector<uint8_t>& out) {
  out.insert(out.end(), buf_.begin(), buf_.begin() + long(used_));
  taken_ += used_;
  used_ = 0;
}

int EncodeFaxPage(TFaxCoding coding, const TFaxPageImage& page, const TMrEncodeOptions& options,
                  std::vector<uint8_t>& out) {
  out.clear();
  if (page.Width() == 0 || page.Width() > kMaxCodingWidth) return -ecBadArgument;
  TMrEncoder encoder(coding, page.Width(), options);
  encoder.EncodeRows(page);
  encoder.Finish();
  encoder.TakeInto(out);
  return 0;
}

std::vector<uint8_t> EncodeMrPage(const TFaxPageImage& page) {
  std::vector<uint8_t> out;
  TMrEncodeOptions options;
  options.K = MrK(page.HighRes);
  EncodeFaxPage(TFaxCoding::MR, page, options, out);
  return out;
}

std::vector<uint8_t> EncodeMmrPage(const TFaxPageImage& page) {
  std::vector<uint8_t> out;
  EncodeFaxPage(TFaxCoding::MMR, page, {}, out);
  return out;
}

}  // namespace qv
