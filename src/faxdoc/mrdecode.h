// Stream decoder for fax pages from the line: T.4 two-dimensional coding
// (MR), T.6 (MMR) and, with the same strict line rules, T.4 one-dimensional
// coding (MH).  Data may come in pieces cut anywhere; every row is handed
// to the sink as soon as it is decoded.
//
// Rules:
//  - MH and MR: bits before the first EOL are skipped; a line starts after
//    an EOL (and, in MR, its tag bit) and must cover the page width
//    exactly; fill zeros and the next EOL must follow it.  An EOL right at
//    the start of a line is RTC: the page has ended.
//  - MMR: lines follow each other without EOLs, the first coded against an
//    all-white line; EOFB (two EOLs) ends the page.
//  - A 2-D line's changes must move right and stay within the width.
//  - Decoding stops at the first fault (see TCodecFault) with the rows
//    before it handed out; MH and MR can instead repair bad lines.
//  - Data is never read past its end.  The work per line, the data held
//    back between pieces (a line cut off by the end of a piece, about one
//    coded line) and the number of rows handed out are bounded whatever
//    the data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "faxdoc/faxcoding.h"
#include "faxdoc/mhdecode.h"
#include "faxdoc/pageimage.h"

namespace qv {

// Default bound on the rows of one page: a page of 65535 fine lines is
// more than 8 m long.
constexpr uint32_t kMaxDecodeRows = 65535;

struct TMrDecodeOptions {
  // When not 0, the page is complete after this many rows and needs no
  // end-of-page code (pages kept in TIFF strips); data after it is ignored.
  uint32_t ExpectedRows = 0;
  // More rows than this are refused with TooManyRows.
  uint32_t MaxRows = kMaxDecodeRows;
  // MH and MR: a damaged line is replaced by a copy of the row before it
  // (white for the first row) and decoding goes on at the first EOL after
  // the damaged line's start, as a receiver without error correction does.
  // The copy is the reference of a 2-D line that follows.  A line that is
  // complete but followed by more data before its EOL has been handed out
  // already; it is counted only.
  bool RepairLines = false;
};

class TMrDecoder {
 public:
  // width: pixels per line, 1..kMaxCodingWidth (other values are clamped
  // to that range).  Rows handed to the sink are (width + 7) / 8 bytes,
  // leftmost pixel in the top bit, 1 = black, bits past the width 0.
  TMrDecoder(TFaxCoding coding, uint32_t width, TRowSink sink, const TMrDecodeOptions& options = {});

  // Decodes the next piece of the page's data.  Returns true once decoding
  // has stopped (the page ended, or a fault); later data is ignored.
  bool Feed(std::span<const uint8_t> data);
  // The data is complete: decodes what is held back.  A page that has not
  // ended by then gets the fault Truncated.
  void Finish();

  bool Ended() const { return ended_; }
  bool Stopped() const { return ended_ || fault_ != TCodecFault::None; }
  TCodecFault Fault() const { return fault_; }
  // Rows handed to the sink, repaired ones included.
  uint32_t Rows() const { return rows_; }
  // Lines found damaged while RepairLines is on.
  uint32_t DamagedLines() const { return damaged_; }

 private:
  enum class TState : uint8_t;

  uint64_t Run(const uint8_t* data, size_t size, uint64_t bit);
  void Keep(const uint8_t* data, size_t size, uint64_t bit);
  bool Emit(const uint8_t* row);
  void BuildRow(const int32_t* changes, uint32_t n);
  // A damaged line: repaired (returns true) or the end of decoding.
  bool Damaged(TCodecFault fault);
  // After a repaired line: the next EOL is looked for from the line's start.
  void Resync(uint64_t& bit);
  // A new line starts at `bit` (after an EOL).
  void LineStarts(uint64_t bit);
  void Stop(TCodecFault fault) { fault_ = fault; }

  TFaxCoding coding_;
  uint32_t width_;
  size_t stride_;
  TRowSink sink_;
  TMrDecodeOptions options_;
  std::vector<int32_t> changes_;  // two lines of changes
  int32_t* cur_;
  int32_t* ref_;
  std::vector<uint8_t> row_;    // the row handed out last (8 spare bytes)
  std::vector<uint8_t> carry_;  // data held back for the next piece
  uint64_t carryBit_ = 0;       // first bit of carry_ not consumed yet
  uint64_t lineStart_ = 0;      // RepairLines: where the current line started...
  bool lineKept_ = false;       // ...while that is still in the data
  size_t retryAt_ = 0;          // carry_ size at which a cut line is tried again
  TState state_;
  uint32_t zeros_ = 0;  // zero bits counted so far while looking for an EOL
  bool oneD_ = false;   // MR: the tag bit of the current line
  bool ended_ = false;
  TCodecFault fault_ = TCodecFault::None;
  uint32_t rows_ = 0;
  uint32_t damaged_ = 0;
};

struct TMrDecodeReport {
  TCodecFault Fault = TCodecFault::None;
  uint32_t Rows = 0;
  uint32_t DamagedLines = 0;
  bool Ended = false;
};

// Decodes a whole page into `image` (width pixels wide; HighRes is left to
// the caller).  0 when the page decoded without fault; -ecBadArgument for a
// width of 0 or above kMaxCodingWidth; -ecUnsupportedGraphics for bad data,
// with the rows before the fault in `image` and the fault in `report`.
int DecodeFaxPage(TFaxCoding coding, std::span<const uint8_t> data, uint32_t width, TFaxPageImage& image,
                  const TMrDecodeOptions& options = {}, TMrDecodeReport* report = nullptr);
int DecodeMrPage(std::span<const uint8_t> data, uint32_t width, TFaxPageImage& image,
                 const TMrDecodeOptions& options = {}, TMrDecodeReport* report = nullptr);
int DecodeMmrPage(std::span<const uint8_t> data, uint32_t width, TFaxPageImage& image,
                  const TMrDecodeOptions& options = {}, TMrDecodeReport* report = nullptr);

}  // namespace qv
