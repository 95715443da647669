// Page data between the APF files, which keep every page in MH, and the
// line, where a session may use MR or MMR: the sender codes a page's rows in
// the session's coding, the receiver turns what arrives back into MH.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "faxdoc/faxcoding.h"
#include "faxdoc/mhdecode.h"
#include "faxdoc/mrdecode.h"
#include "faxdoc/mrencode.h"

namespace qv {

// Codes the rows of one page for the line.  Rows are packed, leftmost
// pixel in the top bit, 1 = black.
class TSendPageCoder {
 public:
  // minLineBits: the receiver's minimum scan line time as bits (MH and MR
  // without error correction; 0 otherwise).
  TSendPageCoder(TFaxCoding coding, uint32_t width, bool fine, uint32_t minLineBits);

  uint32_t Width() const { return width_; }
  void Row(std::span<const uint8_t> row) { encoder_.EncodeRow(row); }
  void WhiteRows(uint32_t count);
  // A row drawn from its first pixel on, put `margin` pixels to the right
  // (what does not fit in the width is cut off).
  void RowAt(std::span<const uint8_t> row, uint32_t margin);
  // Ends the page (RTC or EOFB) and hands out all its coded bytes.
  std::vector<uint8_t> Finish();

 private:
  uint32_t width_;
  TMrEncoder encoder_;
  std::vector<uint8_t> out_, shifted_;
};

// Takes a received page's data in the coding of the session and hands it on
// as MH for the APF file: MH as it came, MR and MMR decoded row by row and
// coded again (MR lines damaged on the line are repaired as a receiver
// without error correction does).
class TReceivedPage {
 public:
  // Writes MH page data; returns 0 or a negative error, which stops the page.
  using TWrite = std::function<int(std::span<const uint8_t>)>;
  TReceivedPage(TFaxCoding coding, uint32_t width, TWrite write);

  // 0, or the first error of the write.
  int Feed(std::span<const uint8_t> data);
  // The page's data is complete: MR and MMR pages get the MH end-of-page
  // record.  0 or the write's error.
  int Finish();
  // The end-of-page code has arrived.
  bool Ended() const;
  // MR and MMR: rows decoded so far.
  uint32_t Rows() const { return mr_ ? mr_->Rows() : mh_->Rows(); }
  // Why decoding stopped before the end (None while it goes on or after it
  // ended well).
  TCodecFault Fault() const { return mr_ ? mr_->Fault() : TCodecFault::None; }

 private:
  TFaxCoding coding_;
  uint32_t width_;
  TWrite write_;
  int error_ = 0;
  std::optional<TMhDecoder> mh_;
  std::optional<TMrDecoder> mr_;
};

}  // namespace qv
