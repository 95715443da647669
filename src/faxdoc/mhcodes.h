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

}  // namespace qv
