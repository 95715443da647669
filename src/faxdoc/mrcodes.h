// The mode code words of T.4 two-dimensional coding (Table 4), used by MR
// (T.4 2-D) and MMR (T.6) alike: pass, horizontal and the seven vertical
// modes, and the extension prefix.
//
// The code list is kept as the standard prints it (first transmitted bit
// first); the packed codes and the decoder's lookup table are computed from
// it.
#pragma once

#include <cstdint>
#include <span>

#include "faxdoc/mhcodes.h"

namespace qv {

enum class TMrMode : uint8_t {
  Pass,
  Horizontal,
  Vertical,   // a1 is within 3 pixels of b1
  Extension,  // 0000001xxx: an extension such as uncompressed mode
};

struct TMrModeText {
  TMrMode Mode;
  int Delta;  // vertical modes: a1 - b1
  const char* Bits;
};

// Every mode code word, the extension prefix included.
std::span<const TMrModeText> MrModeList();

// Packed for the bit writer (first transmitted bit in bit 0).
TMhCode MrPassCode();
TMhCode MrHorizontalCode();
// Vertical mode for a1 - b1 = delta, -3..3.
TMhCode MrVerticalCode(int delta);

// Decoder lookup table, indexed by the next 7 bits: every mode code is at
// most 7 bits long and the table covers every 7-bit pattern.  Seven zeros
// start no mode code: only an EOL (or an invalid pattern), left to a bit scan.
enum : uint8_t { kMrVertical, kMrPass, kMrHorizontal, kMrExtension, kMrZeros };
constexpr int kMrModeBits = 7;
struct TMrModeEntry {
  uint8_t Kind;
  uint8_t Length;
  int8_t Delta;
  uint8_t Unused;  // four bytes: one load
};
const TMrModeEntry* MrModeTable();

// Runs of vertical and pass mode codes, the common case of 2-D lines, for
// decoding several codes with one lookup: indexed by the next 10 bits, the
// codes of those modes that lie wholly in them, at most 8.  Entry: their
// count in bits 0-3, their total length in bits 4-7, then from bit 8 each
// code in 3 bits, the first code lowest: a1 - b1 + 3 for vertical modes,
// kMrRunPass for pass mode.
constexpr int kMrModeRunBits = 10;
constexpr uint32_t kMrRunPass = 7;
const uint32_t* MrModeRunTable();
// Length of a code of such a run.
constexpr int MrRunCodeLength(uint32_t code) {
  constexpr int kLength[8] = {7, 6, 3, 1, 3, 6, 7, 4};
  return kLength[code & 7];
}

}  // namespace qv
