// Line encoder for fax pages: codes one raster line in T.4 one-dimensional
// Modified Huffman (MH) coding as one APF line record, and builds the
// end-of-page record.
//
// A coded line is: the 16-bit code 0000 0000 0000 0001 (four fill zeros and
// the EOL, so the EOL ends on a byte boundary: bytes 00 80), the run codes
// starting with white, zero bits up to the next byte boundary, and one more
// zero byte.  Bits are stored first-transmitted bit in the least significant
// bit of each byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// How raster lines become coded lines.  The converter decides Doubling per
// image; the session engine codes text with Doubling off.
struct TEncodeState {
  uint32_t PageWidth = 1728;  // pixels a coded line covers: 1728 or 2048
  uint32_t LeftMargin = 50;   // white pixels put before the raster's first pixel
  bool Doubling = false;      // every raster pixel is coded twice (margin not doubled)
};

// Largest page width the encoder codes; wider widths are cut to it.
constexpr uint32_t kMaxEncodeWidth = 4096;
// Room a coded line may need; also the largest APF line record.
constexpr size_t kMaxCodedLine = 4096;

// Codes one raster line (packed, leftmost pixel in the most significant bit,
// 1 = black; pixels past the end of `raster` count as white) into `out` and
// returns the number of bytes written.  The coded line always covers exactly
// PageWidth pixels: raster pixels that do not fit are not coded.
size_t EncodeLine(const TEncodeState& state, std::span<const uint8_t> raster,
                  std::span<uint8_t, kMaxCodedLine> out);
std::vector<uint8_t> EncodeLine(const TEncodeState& state, std::span<const uint8_t> raster);

// The 12-byte end-of-page record: 0x0001 and then EOLs, seven complete EOL
// codes in all (T.4 asks for six as the return-to-control signal).
std::array<uint8_t, 12> EncodeEndOfPage();

// The coded all-white 1728-pixel line with margin 50 (the converter's top
// margin line, whatever the page width): 00 80 B2 59 01 00.
std::array<uint8_t, 6> WhiteLine1728();

// Joins coded lines (line records: fill, EOL, run codes, fill) into one bit
// stream for the line with no more fill than a line needs: the zeros a record
// holds before its EOL beyond the EOL's eleven, and those after its last code
// word, are fill and are cut; a line shorter than the minimum scan time's bits
// gets zeros up to it.  A record without an EOL at its start keeps its leading
// bits, one of zeros only adds nothing, and one whose bits are no code words
// keeps three zeros after its last one bit (as many as a code word may end
// with).  An end-of-page record stays six EOLs in a row.
class TMhLinePacker {
 public:
  explicit TMhLinePacker(size_t minLineBits = 0) : minLineBits_(minLineBits) {}
  // Appends the complete bytes of `record` to `out`; the last partial byte
  // waits for the next record or Finish.
  void Add(std::span<const uint8_t> record, std::vector<uint8_t>& out);
  // Appends the partial byte, its free bits zero (fill after the last line).
  void Finish(std::vector<uint8_t>& out);

 private:
  void PutBit(bool one, std::vector<uint8_t>& out);
  size_t minLineBits_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

}  // namespace qv
