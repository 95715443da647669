// Stream encoder for fax pages on the line: T.4 two-dimensional coding (MR),
// T.6 (MMR) and, with the same line rules, T.4 one-dimensional coding (MH).
// Rows go in one at a time; the coded bytes can be taken out as they come
// (for a modem or for ECM frames) or at the end of the page.
//
// Lines are coded from their changing elements: the positions where a row
// changes colour, found a 64-bit word at a time; 2-D coding then compares
// the changes of the coding line with those of the reference line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "faxdoc/faxcoding.h"
#include "faxdoc/pageimage.h"

namespace qv {

class TFaxBitWriter;

struct TMrEncodeOptions {
  // MR: each 1-D line is followed by at most K - 1 2-D lines (MrK gives
  // the T.4 values).  0 counts as 1: every line 1-D.
  uint32_t K = 2;
  // MH and MR: every coded line, from the start of its EOL to the start of
  // the next EOL, is at least this many bits; fill zeros go before the next
  // EOL.  This is the receiver's minimum scan line time times the bit rate.
  uint32_t MinLineBits = 0;
  // MH and MR: fill zeros so that every EOL ends on a byte boundary.
  bool AlignEol = false;
};

class TMrEncoder {
 public:
  // width: pixels per line, 1..kMaxCodingWidth (other values are clamped
  // to that range).
  TMrEncoder(TFaxCoding coding, uint32_t width, const TMrEncodeOptions& options = {});

  // Codes one row: packed, leftmost pixel in the top bit, 1 = black.
  // Pixels past the end of `row` are white; bits past the width are
  // ignored.  Rows after Finish are ignored.
  void EncodeRow(std::span<const uint8_t> row);
  // Codes every row of an image as wide as the encoder's lines.
  void EncodeRows(const TFaxPageImage& page);
  // Ends the page: RTC (MH, MR) or EOFB (MMR), padded with zero bits to a
  // whole byte.
  void Finish();

  // Coded bytes not taken yet.  Up to 7 bits of the latest line wait for
  // the next line or Finish.
  std::span<const uint8_t> Data() const { return {buf_.data(), used_}; }
  // Hands out the bytes of Data() and forgets them.
  std::vector<uint8_t> Take();
  // Appends the bytes of Data() to `out` and forgets them.
  void TakeInto(std::vector<uint8_t>& out);

  TFaxCoding Coding() const { return coding_; }
  uint32_t Width() const { return width_; }
  uint32_t Rows() const { return rows_; }
  bool Finished() const { return finished_; }

 private:
  void Reserve(size_t bytes);
  void PutLineStart(TFaxBitWriter& w);
  uint64_t BitPosition(const TFaxBitWriter& w) const;

  TFaxCoding coding_;
  uint32_t width_;
  uint32_t k_;
  TMrEncodeOptions options_;
  std::vector<int32_t> changes_;  // two lines of changes
  int32_t* cur_;
  int32_t* ref_;
  std::vector<uint8_t> buf_;
  size_t used_ = 0;
  uint64_t acc_ = 0;  // bits waiting, first in bit 0
  int count_ = 0;
  uint64_t taken_ = 0;      // bytes handed out
  uint64_t lineStart_ = 0;  // bit position of the current line's EOL
  uint32_t rows_ = 0;
  bool finished_ = false;
};

// Codes a whole page.  0, or -ecBadArgument for a width of 0 or above
// kMaxCodingWidth.
int EncodeFaxPage(TFaxCoding coding, const TFaxPageImage& page, const TMrEncodeOptions& options,
                  std::vector<uint8_t>& out);
// MR with the K of the page's resolution and no minimum line length; MMR.
// Empty for a page of a width EncodeFaxPage refuses.
std::vector<uint8_t> EncodeMrPage(const TFaxPageImage& page);
std::vector<uint8_t> EncodeMmrPage(const TFaxPageImage& page);

}  // namespace qv
