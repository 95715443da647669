// T.4 code lists and the packed forms the encoder writes.
#include "faxdoc/mhcodes.h"

#include <array>
#include <cstring>
#include <vector>

namespace qv {
namespace {

// T.4 Table 1 and Table 2, white runs; Table 3 appended.
constexpr TMhCodeText kWhite[] = {
    {0, "00110101"},    {1, "000111"},      {2, "0111"},        {3, "1000"},
    {4, "1011"},        {5, "1100"},        {6, "1110"},        {7, "1111"},
    {8, "10011"},       {9, "10100"},       {10, "00111"},      {11, "01000"},
    {12, "001000"},     {13, "000011"},     {14, "110100"},     {15, "110101"},
    {16, "101010"},     {17, "101011"},     {18, "0100111"},    {19, "0001100"},
    {20, "0001000"},    {21, "0010111"},    {22, "0000011"},    {23, "0000100"},
    {24, "0101000"},    {25, "0101011"},    {26, "0010011"},    {27, "0100100"},
    {28, "0011000"},    {29, "00000010"},   {30, "00000011"},   {31, "00011010"},
    {32, "00011011"},   {33, "00010010"},   {34, "00010011"},   {35, "00010100"},
    {36, "00010101"},   {37, "00010110"},   {38, "00010111"},   {39, "00101000"},
    {40, "00101001"},   {41, "00101010"},   {42, "00101011"},   {43, "00101100"},
    {44, "00101101"},   {45, "00000100"},   {46, "00000101"},   {47, "00001010"},
    {48, "00001011"},   {49, "01010010"},   {50, "01010011"},   {51, "01010100"},
    {52, "01010101"},   {53, "00100100"},   {54, "00100101"},   {55, "01011000"},
    {56, "01011001"},   {57, "01011010"},   {58, "01011011"},   {59, "01001010"},
    {60, "01001011"},   {61, "00110010"},   {62, "00110011"},   {63, "00110100"},
    {64, "11011"},      {128, "10010"},     {192, "010111"},    {256, "0110111"},
    {320, "00110110"},  {384, "00110111"},  {448, "01100100"},  {512, "01100101"},
    {576, "01101000"},  {640, "01100111"},  {704, "011001100"}, {768, "011001101"},
    {832, "011010010"}, {896, "011010011"}, {960, "011010100"}, {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
    {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// T.4 Table 1 and Table 2, black runs; Table 3 appended.
constexpr TMhCodeText kBlack[] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
    {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
    {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
    {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
    {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},
    {256, "000001011011"},  {320, "000000110011"},  {384, "000000110100"},
    {448, "000000110101"},  {512, "0000001101100"}, {576, "0000001101101"},
    {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"},
    {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
    {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"},
    {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
    {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

struct TPacked {
  // [colour][run] for 0..63; [colour][run / 64] for make-up codes.
  TMhCode Term[2][64];
  TMhCode Makeup[2][kMhMaxMakeup / 64 + 1];
};

constexpr TPacked BuildPacked() {
  TPacked p{};
  for (int colour = 0; colour < 2; ++colour) {
    const TMhCodeText* list = colour ? kBlack : kWhite;
    const int n = colour ? int(std::size(kBlack)) : int(std::size(kWhite));
    for (int i = 0; i < n; ++i) {
      if (list[i].Run < 64)
        p.Term[colour][list[i].Run] = PackCode(list[i].Bits);
      else
        p.Makeup[colour][list[i].Run / 64] = PackCode(list[i].Bits);
    }
  }
  return p;
}

constexpr TPacked kPacked = BuildPacked();

struct TRunCodeTable {
  TMhRunCode Code[2][kMhMaxMakeup + 64];
};

// Decode tables: read off the code trees of both colours.
constexpr uint32_t Entry(uint32_t kind, uint32_t length, uint32_t value) {
  return length | (kind << 5) | (value << 8);
}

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
    if (next < 0) return Entry(kMhInvalid, uint32_t(depth + i + 1), 0);
    node = next;
    if (tree[node].Leaf) return Entry(kMhRun, uint32_t(depth + i + 1), tree[node].Run);
  }
  return 0;
}

struct TDecodeTableStore {
  TMhDecodeTables Tables{};
  std::vector<uint32_t> Second;
};

TDecodeTableStore BuildDecodeTables() {
  TDecodeTableStore t;
  for (int colour = 0; colour < 2; ++colour) {
    const std::vector<TNode> tree = BuildTree(colour == 1);
    for (uint32_t index = 0; index < (1u << kMhFirstBits); ++index) {
      int node = 0;
      // Eight zeros start no code word: only an EOL (the EOL is not in the
      // code lists) or an invalid pattern.
      uint32_t e = index == 0 ? Entry(kMhZeros, 0, 0) : Walk(tree, node, index, kMhFirstBits, 0);
      if (e == 0) {
        const uint32_t base = uint32_t(t.Second.size());
        for (uint32_t j = 0; j < (1u << kMhSecondBits); ++j) {
          int n = node;
          const uint32_t s = Walk(tree, n, j, kMhSecondBits, kMhFirstBits);
          t.Second.push_back(s != 0 ? s : Entry(kMhInvalid, kMhMaxCodeBits, 0));
        }
        e = Entry(kMhSub, 0, base);
      }
      t.Tables.First[colour][index] = e;
    }
  }
  t.Tables.Second = t.Second.data();
  return t;
}

}  // namespace

std::span<const TMhCodeText> MhCodeList(bool black) {
  if (black) return kBlack;
  return kWhite;
}

TMhCode MhTerminatingCode(bool black, uint32_t run) { return kPacked.Term[black][run & 63]; }

TMhCode MhMakeupCode(bool black, uint32_t run) {
  const uint32_t i = run / 64;
  return i <= kMhMaxMakeup / 64 ? kPacked.Makeup[black][i] : TMhCode{0, 0};
}

const TMhCode* MhTerminatingTable(bool black) { return kPacked.Term[black]; }
const TMhCode* MhMakeupTable(bool black) { return kPacked.Makeup[black]; }

const TMhRunCode* MhRunCodes(bool black) {
  static const TRunCodeTable table = [] {
    TRunCodeTable t{};
    for (int b = 0; b < 2; ++b)
      for (uint32_t run = 0; run < kMhMaxMakeup + 64; ++run) {
        const TMhCode term = kPacked.Term[b][run & 63];
        if (run < 64) {
          t.Code[b][run] = {term.Bits, term.Length};
        } else {
          const TMhCode makeup = kPacked.Makeup[b][run / 64];
          t.Code[b][run] = {makeup.Bits | (uint32_t(term.Bits) << makeup.Length),
                            uint32_t(makeup.Length + term.Length)};
        }
      }
    return t;
  }();
  return table.Code[black];
}

const TMhDecodeTables& MhDecodeTables() {
  static const TDecodeTableStore store = BuildDecodeTables();
  return store.Tables;
}

}  // namespace qv
