// What the stream codecs (mrencode.h, mrdecode.h) share: the three codings
// of fax page data on the line, the faults a decoder reports, and the
// changing elements of a row.
#pragma once

#include <cstdint>
#include <span>

namespace qv {

// How a page is coded on the line.
//  - MH: T.4 one-dimensional; every line starts with an EOL; RTC (six EOLs)
//    ends the page.
//  - MR: T.4 two-dimensional; every line starts with an EOL and a tag bit
//    (1: the line is coded 1-D, 0: 2-D against the line before it); RTC is
//    six EOLs with tag bit 1.
//  - MMR: T.6; every line 2-D, the first against an all-white line; no EOLs
//    and no fill; EOFB (two EOLs) ends the page.
enum class TFaxCoding : uint8_t { MH, MR, MMR };

// T.4: the K parameter of MR coding, at most K - 1 2-D lines after each 1-D
// line: 2 at normal resolution, 4 at fine.
constexpr uint32_t MrK(bool fine) { return fine ? 4 : 2; }

// Widest line the stream codecs code or decode (pixels).
constexpr uint32_t kMaxCodingWidth = 8192;

// What a decoder found wrong with its data.  Decoding stops at the first
// fault (MH and MR may repair lines instead, see TMrDecodeOptions); the rows
// before it have been handed out.
enum class TCodecFault : uint8_t {
  None,
  InvalidCode,   // a bit pattern that is no code word where it stands
  Uncompressed,  // an extension code (uncompressed mode): not supported
  LineTooLong,   // runs past the page width, or more data after a full line
  LineTooShort,  // an EOL inside a line
  BadPosition,   // a change that does not move right, or a pass past the line end
  Truncated,     // the data ends inside a line or before the end-of-page code
  TooManyRows,   // more rows than the decoder was allowed to hand out
};

// The fault as a short English text ("" for None).
const char* CodecFaultText(TCodecFault fault);

// Room FindRowChanges needs past `width` entries: a row has at most
// `width` changes, and 2-D coding reads a few entries after the last.
constexpr uint32_t kChangeSlack = 4;

// Positions (0-based) of the changing elements of a row: pixels whose colour
// differs from the pixel before (the pixel before the first counts as white).
// The row is packed, leftmost pixel in the top bit, 1 = black; pixels past
// the end of `row` count as white and pixels from `width` on are ignored.
// `out` needs width + kChangeSlack entries; returns the count and puts
// `width` in the four entries after the last change (the imaginary changes
// after the line).
uint32_t FindRowChanges(std::span<const uint8_t> row, uint32_t width, int32_t* out);

}  // namespace qv
