// T.4 Table 4 and the forms the 2-D encoder and decoder use.
#include "faxdoc/mrcodes.h"

#include <array>

namespace qv {
namespace {

// T.4 Table 4: pass, horizontal (followed by two MH run codes), vertical
// V(0), VR(1..3), VL(1..3); the 2-D extension prefix (0000001 and 3 more
// bits).
constexpr TMrModeText kModes[] = {
    {TMrMode::Pass, 0, "0001"},         {TMrMode::Horizontal, 0, "001"},
    {TMrMode::Vertical, 0, "1"},        {TMrMode::Vertical, 1, "011"},
    {TMrMode::Vertical, 2, "000011"},   {TMrMode::Vertical, 3, "0000011"},
    {TMrMode::Vertical, -1, "010"},     {TMrMode::Vertical, -2, "000010"},
    {TMrMode::Vertical, -3, "0000010"}, {TMrMode::Extension, 0, "0000001"},
};

struct TTables {
  TMhCode Pass{}, Horizontal{};
  TMhCode Vertical[7]{};
  TMrModeEntry Decode[1 << kMrModeBits]{};
  uint32_t ModeRuns[1 << kMrModeRunBits]{};
};

constexpr TTables Build() {
  TTables t{};
  for (TMrModeEntry& e : t.Decode) e = {kMrZeros, 0, 0, 0};
  for (const TMrModeText& m : kModes) {
    const TMhCode c = PackCode(m.Bits);
    uint8_t kind = kMrExtension;
    switch (m.Mode) {
      case TMrMode::Pass: t.Pass = c; kind = kMrPass; break;
      case TMrMode::Horizontal: t.Horizontal = c; kind = kMrHorizontal; break;
      case TMrMode::Vertical: t.Vertical[m.Delta + 3] = c; kind = kMrVertical; break;
      case TMrMode::Extension: break;
    }
    // Every index whose low bits are this code.
    for (uint32_t rest = 0; rest < (1u << (kMrModeBits - c.Length)); ++rest)
      t.Decode[c.Bits | (rest << c.Length)] = {kind, c.Length, int8_t(m.Delta), 0};
  }
  for (uint32_t index = 0; index < (1u << kMrModeRunBits); ++index) {
    int used = 0;
    uint32_t count = 0, codes = 0;
    while (count < 8) {
      const TMrModeEntry e = t.Decode[(index >> used) & ((1u << kMrModeBits) - 1)];
      if ((e.Kind != kMrVertical && e.Kind != kMrPass) || used + e.Length > kMrModeRunBits) break;
      codes |= (e.Kind == kMrPass ? kMrRunPass : uint32_t(e.Delta + 3)) << (3 * count);
      used += e.Length;
      ++count;
    }
    t.ModeRuns[index] = count | uint32_t(used << 4) | (codes << 8);
  }
  return t;
}

constexpr TTables kTables = Build();

// Index 0 (seven zeros) is the only one no code claims.
static_assert(kTables.Decode[0].Kind == kMrZeros && kTables.Decode[1].Kind == kMrVertical);
// Ten ones are eight V(0) codes; 011 011 011 1 (bits read first to last) is
// three VR(1) and a V(0); 0001 010 001 is pass and VL(1), then horizontal.
static_assert(kTables.ModeRuns[0x3FF] == (8 | (8 << 4) | (033333333u << 8)));
static_assert(kTables.ModeRuns[0b1110110110] == (4 | (10 << 4) | (03444u << 8)));
static_assert(kTables.ModeRuns[0b1000101000] == (2 | (7 << 4) | (027u << 8)));
static_assert(MrRunCodeLength(0) == 7 && MrRunCodeLength(5) == 6 && MrRunCodeLength(kMrRunPass) == 4);

}  // namespace

std::span<const TMrModeText> MrModeList() { return kModes; }
TMhCode MrPassCode() { return kTables.Pass; }
TMhCode MrHorizontalCode() { return kTables.Horizontal; }
TMhCode MrVerticalCode(int delta) { return kTables.Vertical[delta + 3]; }
const TMrModeEntry* MrModeTable() { return kTables.Decode; }
const uint32_t* MrModeRunTable() { return kTables.ModeRuns; }

}  // namespace qv
