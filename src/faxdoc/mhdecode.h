// Page decoder for T.4 one-dimensional Modified Huffman (MH) data, and the
// output stage that turns decoded lines into the rows a page image wants.
//
// What counts as a line:
//  - bits are taken least significant bit of each byte first;
//  - runs before the first EOL of the page are ignored;
//  - at each EOL the line decoded since the previous one is kept when it
//    holds at least one pixel and its length in whole bytes equals the
//    page's row length (216 bytes for 1728 pixels, 256 for 2048); anything
//    else is dropped;
//  - any number of zero bits before the EOL's final one are fill;
//  - the third EOL in a row with no run in between ends the page;
//  - a run that would go past 4096 pixels is not applied; a terminating code
//    (run below 64) switches colour, a make-up code does not;
//  - a bit pattern that is no code is counted, decoding restarts at the
//    current colour's first code, and one bits are skipped up to the next zero.
// The decoder reads code words through lookup tables several bits at a
// time; the tables are computed at start-up from the T.4 code lists.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace qv {

// Receives one decoded row; the span is valid during the call only.
using TRowSink = std::function<void(std::span<const uint8_t> row)>;

// Longest line the decoder assembles (pixels).
constexpr uint32_t kMaxDecodeLinePixels = 4096;

class TMhDecoder {
 public:
  // rowPixels: the page's line width (1728 or 2048); rows handed to the sink
  // are rowPixels / 8 bytes, 1 = black, leftmost pixel in the top bit.
  TMhDecoder(uint32_t rowPixels, TRowSink sink);

  // Decodes the next piece of page data (pieces may split code words
  // anywhere).  Returns true once the page has ended; later data is ignored.
  bool Feed(std::span<const uint8_t> data);
  // Decodes the bits still held after the last Feed (a code word cut off by
  // the end of the data is dropped).
  void Finish();

  bool Ended() const { return ended_; }
  uint32_t Rows() const { return rows_; }
  uint32_t InvalidCodes() const { return invalid_; }

 private:
  void Decode(const uint8_t* p, const uint8_t* end, bool final);

  TRowSink sink_;
  uint32_t rowBytes_;
  uint64_t acc_ = 0;  // bits not yet decoded, next bit in bit 0
  int nbits_ = 0;
  uint32_t pos_ = 0;  // pixels on the current line
  bool black_ = false;
  bool seenEol_ = false;
  bool skipOnes_ = false;
  int eolRun_ = 0;
  bool ended_ = false;
  uint32_t rows_ = 0;
  uint32_t invalid_ = 0;
  std::array<uint8_t, kMaxDecodeLinePixels / 8 + 8> line_{};
};

// How decoded lines are shaped on their way out.
struct TRowOptions {
  // Blank-line compression, on when both are not 0: runs of at least From
  // blank lines become To lines.  See CheckWhitespace.
  uint32_t WhitespaceFrom = 0;
  uint32_t WhitespaceTo = 0;
  // Standard-resolution pages only: every line output twice...
  bool DoubleHeight = false;
  // ...or every pair of neighbouring pixels made one (black when either is),
  // halving the row.  Setting both is refused by CheckRowOptions.
  bool HalfWidth = false;
  // Rows come out with 1 = white (platform monochrome bitmaps).
  bool Invert = false;
};

// 0, or -ecBadArgument for From < To, or From = 0 with To not 0.
int CheckWhitespace(uint32_t from, uint32_t to);
// 0, or -ecBadArgument for a bad whitespace pair or both scalings at once.
int CheckRowOptions(const TRowOptions& options);

// Applies TRowOptions to the lines of one page.
class TRowOutput {
 public:
  // highRes: the page is fine; the two scalings apply to standard pages only.
  TRowOutput(const TRowOptions& options, bool highRes, TRowSink sink);

  void Put(std::span<const uint8_t> line);
  // End of the page: writes out blank lines still held back.
  void Finish();

  uint32_t RowsOut() const { return rowsOut_; }

 private:
  void Emit(std::span<const uint8_t> line);
  void EmitBlank(uint32_t count);

  TRowOptions options_;
  bool doubleHeight_;
  bool halfWidth_;
  TRowSink sink_;
  uint32_t held_ = 0;
  size_t lastLength_ = 0;
  uint32_t rowsOut_ = 0;
  std::array<uint8_t, kMaxDecodeLinePixels / 8> work_{};
};

}  // namespace qv
