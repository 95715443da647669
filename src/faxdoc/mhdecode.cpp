// Table-driven MH decoder.  The code trees of both colours are built from the
// T.4 code lists; lookup tables are then read off the trees: a first table
// indexed by the next 8 bits, and for the few longer codes a second table
// indexed by the 5 bits after those.  Eight leading zeros are left to a bit
// scan, since they can only start an EOL (after any number of fill zeros)
// or an invalid pattern.
#include "faxdoc/mhdecode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "faxdoc/faxerrors.h"
#include "faxdoc/mhcodes.h"

namespace qv {
namespace {

enum : uint32_t { kRun = 0, kInvalid = 1, kZeros = 2, kSub = 3 };

constexpr uint32_t Entry(uint32_t kind, uint32_t length, uint32_t value) {
  return kind | (length << 2) | (value << 8);
}
constexpr uint32_t Kind(uint32_t e) { return e & 3; }
constexpr int Length(uint32_t e) { return int((e >> 2) & 63); }
constexpr uint32_t Value(uint32_t e) { return e >> 8; }

constexpr int kFirstBits = 8;
constexpr int kSecondBits = kMhMaxCodeBits - kFirstBits;

struct TTables {
  uint32_t First[2][1 << kFirstBits];
  std::vector<uint32_t> Second;
};

struct TNode {
  int Child[2] = {-1, -1};
  bool Leaf = false;
  uint32_t Run = 0;
};

std::vector<TNode> BuildTree(bool black) {
  std::vector<TNode> tree(1);
  for (const TMhCodeText& code : MhCodeList(black)) {
    int node = 0;
    for (const char* b = code.Bits; *b; ++b) {
      const int bit = *b == '1';
      if (tree[node].Child[bit] < 0) {
        tree[node].Child[bit] = int(tree.size());
        tree.emplace_back();
      }
      node = tree[node].Child[bit];
    }
    tree[node].Leaf = true;
    tree[node].Run = code.Run;
  }
  return tree;
}

// Walks up to `bits` bits of `index` from `node`: a leaf gives a run entry, a
// missing branch an invalid entry (the bit that left the tree included).
// Returns 0 with `node` updated when the walk stays inside the tree.
uint32_t Walk(const std::vector<TNode>& tree, int& node, uint32_t index, int bits, int depth) {
  for (int i = 0; i < bits; ++i) {
    const int next = tree[node].Child[(index >> i) & 1];
    if (next < 0) return Entry(kInvalid, depth + i + 1, 0);
    node = next;
    if (tree[node].Leaf) return Entry(kRun, depth + i + 1, tree[node].Run);
  }
  return 0;
}

TTables BuildTables() {
  TTables t{};
  for (int colour = 0; colour < 2; ++colour) {
    const std::vector<TNode> tree = BuildTree(colour == 1);
    for (uint32_t index = 0; index < (1u << kFirstBits); ++index) {
      int node = 0;
      // Eight zeros start no code word: only an EOL (the EOL is not in the
      // code lists) or an invalid pattern.
      uint32_t e = index == 0 ? Entry(kZeros, 0, 0) : Walk(tree, node, index, kFirstBits, 0);
      if (e == 0) {
        const uint32_t base = uint32_t(t.Second.size());
        for (uint32_t j = 0; j < (1u << kSecondBits); ++j) {
          int n = node;
          uint32_t s = Walk(tree, n, j, kSecondBits, kFirstBits);
          t.Second.push_back(s != 0 ? s : Entry(kInvalid, kMhMaxCodeBits, 0));
        }
        e = Entry(kSub, 0, base);
      }
      t.First[colour][index] = e;
    }
  }
  return t;
}

const TTables& Tables() {
  static const TTables tables = BuildTables();
  return tables;
}

inline uint64_t LowMask(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// Sets pixels [from, from + count) of an MSB-first row.
inline void SetBlack(uint8_t* row, uint32_t from, uint32_t count) {
  if (count == 0) return;
  const uint32_t last = from + count - 1;
  const uint32_t fb = from >> 3;
  const uint32_t lb = last >> 3;
  const uint8_t head = uint8_t(0xFFu >> (from & 7));
  const uint8_t tail = uint8_t(0xFF00u >> ((last & 7) + 1));
  if (fb == lb) {
    row[fb] |= uint8_t(head & tail);
    return;
  }
  row[fb] |= head;
  if (lb > fb + 1) std::memset(row + fb + 1, 0xFF, lb - fb - 1);
  row[lb] |= tail;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

TMhDecoder::TMhDecoder(uint32_t rowPixels, TRowSink sink)
    : sink_(std::move(sink)), rowBytes_(rowPixels / 8) {}

bool TMhDecoder::Feed(std::span<const uint8_t> data) {
  if (!ended_ && !data.empty()) Decode(data.data(), data.data() + data.size(), false);
  return ended_;
}

void TMhDecoder::Finish() {
  if (!ended_) Decode(nullptr, nullptr, true);
}

void TMhDecoder::Decode(const uint8_t* p, const uint8_t* end, bool final) {
  const TTables& tables = Tables();
  const uint32_t* second = tables.Second.data();
  uint8_t* line = line_.data();
  uint64_t acc = acc_;
  int nbits = nbits_;
  uint32_t pos = pos_;
  bool black = black_;
  bool seenEol = seenEol_;
  bool skipOnes = skipOnes_;
  int eolRun = eolRun_;

  for (;;) {
    if (nbits < 56 && p != end) {
      if (end - p >= 8) {
        // Bits above nbits are the following bytes; they are loaded again
        // at the same place later, so or-ing them in early does no harm.
        acc |= Load64(p) << nbits;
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
    if (skipOnes) {
      const uint64_t zeros = ~acc & LowMask(nbits);
      if (zeros == 0) {
        acc = nbits >= 64 ? 0 : acc >> nbits;
        nbits = 0;
        if (p == end) break;
        continue;
      }
      const int n = std::countr_zero(zeros);
      acc >>= n;
      nbits -= n;
      skipOnes = false;
    }
    if (nbits < kMhMaxCodeBits && (!final || nbits == 0)) {
      if (p == end) break;
      continue;
    }

    uint32_t e = tables.First[black][acc & ((1u << kFirstBits) - 1)];
    if (Kind(e) == kSub) e = second[Value(e) + ((acc >> kFirstBits) & ((1u << kSecondBits) - 1))];

    if (Kind(e) == kZeros) {
      const uint64_t bits = acc & LowMask(nbits);
      if (bits == 0) {
        // Only fill so far: keep eleven zeros, enough to complete an EOL.
        if (nbits > 11) {
          acc >>= nbits - 11;
          nbits = 11;
        }
        if (p == end) break;
        continue;
      }
      const int z = std::countr_zero(bits);
      acc >>= z + 1;
      nbits -= z + 1;
      if (z < 11) {
        ++invalid_;
        skipOnes = true;
        continue;
      }
      // EOL.
      seenEol = true;
      if (pos > 0 && pos / 8 == rowBytes_) {
        ++rows_;
        sink_(std::span<const uint8_t>(line, rowBytes_));
      }
      std::memset(line, 0, (pos + 7) / 8);
      pos = 0;
      black = false;
      if (++eolRun == 3) {
        ended_ = true;
        break;
      }
      continue;
    }

    const int len = Length(e);
    if (len > nbits) break;  // only when final: a code cut off by the end of the data
    acc >>= len;
    nbits -= len;
    if (Kind(e) == kInvalid) {
      ++invalid_;
      skipOnes = true;
      continue;
    }
    if (!seenEol) continue;
    const uint32_t run = Value(e);
    eolRun = 0;
    if (pos + run <= kMaxDecodeLinePixels) {
      if (black) SetBlack(line, pos, run);
      pos += run;
    }
    if (run < 64) black = !black;
  }

  acc_ = acc;
  nbits_ = nbits;
  pos_ = pos;
  black_ = black;
  seenEol_ = seenEol;
  skipOnes_ = skipOnes;
  eolRun_ = eolRun;
}

int CheckWhitespace(uint32_t from, uint32_t to) {
  if (from < to || (from == 0 && to != 0)) return -ecBadArgument;
  return 0;
}

int CheckRowOptions(const TRowOptions& options) {
  if (options.DoubleHeight && options.HalfWidth) return -ecBadArgument;
  return CheckWhitespace(options.WhitespaceFrom, options.WhitespaceTo);
}

TRowOutput::TRowOutput(const TRowOptions& options, bool highRes, TRowSink sink)
    : options_(options),
      doubleHeight_(options.DoubleHeight && !highRes),
      halfWidth_(options.HalfWidth && !highRes && !options.DoubleHeight),
      sink_(std::move(sink)) {}

void TRowOutput::Put(std::span<const uint8_t> line) {
  line = line.first(std::min(line.size(), work_.size()));
  lastLength_ = line.size();
  if (options_.WhitespaceFrom != 0 && options_.WhitespaceTo != 0) {
    const bool blank = std::all_of(line.begin(), line.end(), [](uint8_t b) { return b == 0; });
    if (blank) {
      ++held_;
      return;
    }
    if (held_ > 0) EmitBlank(held_ >= options_.WhitespaceFrom ? options_.WhitespaceTo : held_);
    held_ = 0;
  }
  Emit(line);
}

void TRowOutput::Finish() {
  // The same rule as inside the page: short runs stay, long runs shrink.
  if (held_ > 0) EmitBlank(held_ >= options_.WhitespaceFrom ? options_.WhitespaceTo : held_);
  held_ = 0;
}

void TRowOutput::EmitBlank(uint32_t count) {
  std::array<uint8_t, kMaxDecodeLinePixels / 8> blank{};
  for (uint32_t i = 0; i < count; ++i) Emit(std::span<const uint8_t>(blank.data(), lastLength_));
}

void TRowOutput::Emit(std::span<const uint8_t> line) {
  const uint8_t* src = line.data();
  size_t length = line.size();
  if (options_.Invert) {
    for (size_t i = 0; i < length; ++i) work_[i] = uint8_t(~src[i]);
    src = work_.data();
  }
  if (halfWidth_) {
    // Each source byte gives four pixels: pixel pairs or-ed together.
    static const std::array<uint8_t, 256> kHalf = [] {
      std::array<uint8_t, 256> t{};
      for (int b = 0; b < 256; ++b) {
        int v = 0;
        for (int k = 0; k < 4; ++k)
          if ((b >> (6 - 2 * k)) & 3) v |= 8 >> k;
        t[b] = uint8_t(v);
      }
      return t;
    }();
    const size_t outLength = length / 2;
    std::array<uint8_t, kMaxDecodeLinePixels / 8> half{};
    for (size_t i = 0; i < outLength; ++i)
      half[i] = uint8_t((kHalf[src[2 * i]] << 4) | kHalf[src[2 * i + 1]]);
    std::copy(half.begin(), half.begin() + outLength, work_.begin());
    src = work_.data();
    length = outLength;
  }
  const std::span<const uint8_t> row(src, length);
  sink_(row);
  ++rowsOut_;
  if (doubleHeight_) {
    sink_(row);
    ++rowsOut_;
  }
}

}  // namespace qv
