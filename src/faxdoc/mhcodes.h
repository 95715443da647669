// The one-dimensional Modified Huffman code words of ITU-T T.4: terminating
// codes (runs 0-63, Table 1), make-up codes (64-1728, Table 2) and the
// extended make-up codes shared by both colours (1792-2560, Table 3).
//
// The code lists are kept as the standard prints them (first transmitted bit
// first); the encoder and decoder tables are computed from them at start-up.
#pragma once

#include <cstdint>
#include <span>

namespace qv {

// One code word as written in T.4: Bits[0] is transmitted first.
struct TMhCodeText {
  uint16_t Run;
  const char* Bits;
};

// Every code word of one colour: terminating, make-up and extended make-up.
std::span<const TMhCodeText> MhCodeList(bool black);

// A code word ready for the bit writer: the first transmitted bit is bit 0 of
// Bits (fax data is stored least significant bit first).
struct TMhCode {
  uint16_t Bits;
  uint8_t Length;
};

// A code word as printed ("0011...") in the packed form.
constexpr TMhCode PackCode(const char* bits) {
  TMhCode c{0, 0};
  for (int i = 0; bits[i] != 0; ++i) {
    if (bits[i] == '1') c.Bits = uint16_t(c.Bits | (1u << i));
    c.Length = uint8_t(i + 1);
  }
  return c;
}

// Longest run a single make-up code stands for.
constexpr uint32_t kMhMaxMakeup = 2560;
// Longest code word in either colour (black make-up codes).
constexpr int kMhMaxCodeBits = 13;

// Terminating code of run 0..63.
TMhCode MhTerminatingCode(bool black, uint32_t run);
// Make-up code of run 64..2560, a multiple of 64.
TMhCode MhMakeupCode(bool black, uint32_t run);

// The same codes as tables for the encoder's inner loop: 64 terminating codes
// by run, and make-up codes by run / 64 (index 1..40).
const TMhCode* MhTerminatingTable(bool black);
const TMhCode* MhMakeupTable(bool black);

// The whole code of every run up to 2560 + 63 as one bit string: make-up
// code (for runs of 64 and more) followed by the terminating code, at most
// 25 bits.  Indexed by run.
struct TMhRunCode {
  uint32_t Bits;
  uint32_t Length;
};
const TMhRunCode* MhRunCodes(bool black);

// Lookup tables of the decoders: a first table indexed by the next 8 bits,
// and for the few longer codes a second table indexed by the 5 bits after
// those.  Eight leading zeros start no code word (only an EOL, after any
// number of fill zeros, or an invalid pattern); they are left to a bit scan.
//
// Entry: code length in bits 0-4 (so that it can shift the bit buffer
// directly), kind in bits 5-6, run length or second-table offset from bit 8.
enum : uint32_t { kMhRun = 0, kMhInvalid = 1, kMhZeros = 2, kMhSub = 3 };
constexpr uint32_t MhEntryKind(uint32_t e) { return (e >> 5) & 3; }
constexpr int MhEntryLength(uint32_t e) { return int(e & 31); }
constexpr uint32_t MhEntryValue(uint32_t e) { return e >> 8; }
constexpr int kMhFirstBits = 8;
constexpr int kMhSecondBits = kMhMaxCodeBits - kMhFirstBits;

struct TMhDecodeTables {
  uint32_t First[2][1 << kMhFirstBits];
  const uint32_t* Second;
};
const TMhDecodeTables& MhDecodeTables();

}  // namespace qv
