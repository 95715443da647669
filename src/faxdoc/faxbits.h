// Bit-level helpers shared by the fax codecs (MH, MR, MMR): the bit writer,
// loading coded bytes into a bit buffer, and setting pixel spans of a row.
//
// Coded fax data is stored first-transmitted bit in the least significant
// bit of each byte; rows are packed leftmost pixel in the most significant
// bit, 1 = black.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faxdoc/mhcodes.h"

namespace qv {

// Writes code words into a buffer the caller keeps large enough.  Whole
// 32-bit words are stored as they fill; up to 31 bits wait in the
// accumulator.  The state can be carried from one writer to the next
// (Acc/Count) when the buffer moves.
class TFaxBitWriter {
 public:
  explicit TFaxBitWriter(uint8_t* out, uint64_t acc = 0, int count = 0)
      : out_(out), acc_(acc), count_(count) {}

  // Up to 32 bits at a time, first transmitted bit in bit 0.
  void Put(uint32_t bits, int length) {
    acc_ |= uint64_t(bits) << count_;
    count_ += length;
    if (count_ >= 32) {
      const uint32_t word = uint32_t(acc_);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out_ + pos_, &word, 4);
      } else {
        for (int i = 0; i < 4; ++i) out_[pos_ + i] = uint8_t(word >> (8 * i));
      }
      pos_ += 4;
      acc_ >>= 32;
      count_ -= 32;
    }
  }

  // Any number of zero bits.
  void PutZeros(uint32_t n) {
    while (n > 0) {
      const int k = n > 32 ? 32 : int(n);
      Put(0, k);
      n -= uint32_t(k);
    }
  }

  // Zero bits up to the next byte boundary.
  void PadToByte() {
    if (count_ & 7) Put(0, 8 - (count_ & 7));
  }

  // Stores the bits still waiting, the last byte padded with zero bits.
  void Flush() {
    while (count_ > 0) {
      out_[pos_++] = uint8_t(acc_);
      acc_ >>= 8;
      count_ = count_ > 8 ? count_ - 8 : 0;
    }
    acc_ = 0;
  }

  // Bytes stored so far and the bits still waiting.
  size_t Written() const { return pos_; }
  uint64_t Acc() const { return acc_; }
  int Count() const { return count_; }

 private:
  uint8_t* out_;
  size_t pos_ = 0;
  uint64_t acc_;
  int count_;
};

// Writes the MH code of one run (make-up codes as needed, then the
// terminating code); `codes` is MhRunCodes of the run's colour.
inline void PutMhRun(TFaxBitWriter& w, const TMhRunCode* codes, uint32_t run) {
  // T.4: runs above 2560 + 63 repeat the 2560 make-up code.
  if (run >= kMhMaxMakeup + 64) [[unlikely]] {
    const TMhRunCode whole = codes[kMhMaxMakeup];  // make-up 2560, then terminating 0
    const int length = int(whole.Length - codes[0].Length);
    const uint32_t makeup = whole.Bits & ((1u << length) - 1);
    do {
      w.Put(makeup, length);
      run -= kMhMaxMakeup;
    } while (run >= kMhMaxMakeup + 64);
  }
  const TMhRunCode c = codes[run];
  w.Put(c.Bits, int(c.Length));
}

inline void PutMhRun(TFaxBitWriter& w, bool black, uint32_t run) { PutMhRun(w, MhRunCodes(black), run); }

// Eight coded bytes as a bit buffer: the first byte in the low bits.
inline uint64_t LoadBits64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Eight row bytes as a word with the leftmost pixel in the top bit.
inline uint64_t LoadPixels64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Tops up a bit buffer (next bit in bit 0, `nbits` valid) from the coded
// bytes [p, end) once it holds fewer than 32 bits: to 57 bits or more while
// 8 bytes are left, else byte by byte.  Bits above nbits are either the
// following bytes (they are loaded again at the same place later, so or-ing
// them in early does no harm) or zero.
inline void RefillBits(const uint8_t*& p, const uint8_t* end, uint64_t& acc, int& nbits) {
  if (nbits >= 32) return;
  if (end - p >= 8) {
    acc |= LoadBits64(p) << nbits;
    const int take = (63 - nbits) >> 3;
    p += take;
    nbits += take * 8;
  } else {
    while (nbits <= 56 && p != end) {
      acc |= uint64_t(*p++) << nbits;
      nbits += 8;
    }
  }
}

inline uint64_t LowBits(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// Sets pixels [from, from + count) of a row that has 8 spare bytes after
// its end.
inline void SetBlack(uint8_t* row, uint32_t from, uint32_t count) {
  uint8_t* p = row + (from >> 3);
  const uint32_t shift = from & 7;
  if (shift + count <= 64) {
    // Short runs, the common case: one 64-bit read-modify-write.
    const uint64_t mask = count == 0 ? 0 : (~uint64_t(0) << (64 - count)) >> shift;
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) {
      v |= __builtin_bswap64(mask);
    } else {
      v |= mask;
    }
    std::memcpy(p, &v, 8);
    return;
  }
  const uint32_t last = from + count - 1;
  const uint32_t fb = from >> 3;
  const uint32_t lb = last >> 3;
  row[fb] |= uint8_t(0xFFu >> shift);
  std::memset(row + fb + 1, 0xFF, lb - fb - 1);
  row[lb] |= uint8_t(0xFF00u >> ((last & 7) + 1));
}

}  // namespace qv
