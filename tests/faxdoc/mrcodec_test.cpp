// The MR / MMR stream codec (and MH through the same encoder and decoder):
// round trips in any pieces, the changes of a row, drawn 2-D lines with
// their code words, the K parameter and the EOL fill rules, bad data, line
// repair and the bounds on the decoder's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "codecpages.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/mrdecode.h"
#include "faxdoc/mrencode.h"
#include "refdecoder2d.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

const char* CodingName(TFaxCoding c) {
  switch (c) {
    case TFaxCoding::MH: return "MH";
    case TFaxCoding::MR: return "MR";
    case TFaxCoding::MMR: return "MMR";
  }
  return "?";
}

struct TDecoded {
  std::vector<Bytes> Rows;
  TCodecFault Fault = TCodecFault::None;
  bool Ended = false;
  uint32_t Damaged = 0;
};

TDecoded Decode(TFaxCoding coding, std::span<const uint8_t> data, uint32_t width, size_t piece = 0,
                const TMrDecodeOptions& options = {}) {
  TDecoded out;
  TMrDecoder d(coding, width, [&out](std::span<const uint8_t> r) { out.Rows.emplace_back(r.begin(), r.end()); },
               options);
  if (piece == 0) piece = data.size() + 1;
  for (size_t i = 0; i < data.size(); i += piece) d.Feed(data.subspan(i, std::min(piece, data.size() - i)));
  d.Finish();
  out.Fault = d.Fault();
  out.Ended = d.Ended();
  out.Damaged = d.DamagedLines();
  return out;
}

Bytes Encode(TFaxCoding coding, const TFaxPageImage& img, const TMrEncodeOptions& options = {}) {
  Bytes out;
  EXPECT_EQ(EncodeFaxPage(coding, img, options, out), 0);
  return out;
}

std::vector<Bytes> RowsOf(const TFaxPageImage& img) {
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < img.Height(); ++y) rows.emplace_back(img.RowSpan(y).begin(), img.RowSpan(y).end());
  return rows;
}

// Bits in transmission order ("0101...") and back.
Bytes Pack(const std::string& bits) {
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= uint8_t(1 << (i % 8));
  return out;
}

std::string Unpack(std::span<const uint8_t> data) {
  std::string bits;
  for (uint8_t b : data)
    for (int i = 0; i < 8; ++i) bits += ((b >> i) & 1) ? '1' : '0';
  return bits;
}

// A row drawn as '#' (black) and '.' (white).
TFaxPageImage Drawn(std::initializer_list<const char*> rows) {
  TFaxPageImage img(uint32_t(std::strlen(*rows.begin())), 0);
  for (const char* r : rows) {
    Bytes row(img.Stride(), 0);
    for (uint32_t x = 0; r[x]; ++x)
      if (r[x] == '#') row[x / 8] |= uint8_t(0x80 >> (x % 8));
    img.AppendRow(row);
  }
  return img;
}

// The EOLs of a stream: where each starts (11 zeros before its one) and
// the bit after it (MR's tag).  Code words never hold 11 zeros in a row.
struct TEol {
  size_t Start;
  char Next;
};

std::vector<TEol> FindEols(std::span<const uint8_t> data) {
  const std::string bits = Unpack(data);
  std::vector<TEol> eols;
  size_t zeros = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '0') {
      ++zeros;
      continue;
    }
    if (zeros >= 11) eols.push_back({i - 11, i + 1 < bits.size() ? bits[i + 1] : '?'});
    zeros = 0;
  }
  return eols;
}

const std::string kEol = "000000000001";

TEST(MrCodec, RoundTripsPagesInAnyPieces) {
  for (const test::TNamedPage& page : test::CodecCorpus(40)) {
    const std::vector<Bytes> rows = RowsOf(page.Image);
    for (TFaxCoding coding : {TFaxCoding::MH, TFaxCoding::MR, TFaxCoding::MMR}) {
      TMrEncodeOptions options;
      options.K = MrK(page.Image.HighRes);
      const Bytes data = Encode(coding, page.Image, options);
      for (size_t piece : {size_t(0), size_t(1), size_t(7), size_t(300)}) {
        const TDecoded d = Decode(coding, data, page.Image.Width(), piece);
        EXPECT_EQ(d.Fault, TCodecFault::None) << page.Name << " " << CodingName(coding) << " piece " << piece;
        EXPECT_TRUE(d.Ended) << page.Name << " " << CodingName(coding);
        ASSERT_EQ(d.Rows, rows) << page.Name << " " << CodingName(coding) << " piece " << piece;
      }
    }
  }
}

// Runs longer than the largest make-up code (2560 + 63) and widths that
// need several make-up codes per run.
TEST(MrCodec, RoundTripsVeryWideLines) {
  const uint32_t width = 6000;
  TFaxPageImage img(width, 6);
  for (uint32_t x = 0; x < width; ++x) img.SetPixel(x, 1, true);
  for (uint32_t x = 2700; x < width; ++x) img.SetPixel(x, 2, true);
  img.SetPixel(5999, 3, true);
  img.SetPixel(0, 4, true);
  for (TFaxCoding coding : {TFaxCoding::MH, TFaxCoding::MR, TFaxCoding::MMR}) {
    const TDecoded d = Decode(coding, Encode(coding, img), width);
    EXPECT_EQ(d.Fault, TCodecFault::None) << CodingName(coding);
    EXPECT_EQ(d.Rows, RowsOf(img)) << CodingName(coding);
  }
}

TEST(MrCodec, FindRowChangesMatchesThePixels) {
  std::mt19937 rng(5);
  for (uint32_t width : {1u, 7u, 63u, 64u, 65u, 1003u, 1728u, 2432u}) {
    for (int round = 0; round < 20; ++round) {
      // Rows of any length: short ones end in white; bits past the width
      // are set on purpose and must not count.
      Bytes row((width + 7) / 8 + rng() % 3 - (round % 5 == 0 ? std::min<uint32_t>(2, width / 8) : 0));
      const int density = 1 + round % 4;
      for (uint8_t& b : row) b = uint8_t(round % 3 == 0 ? rng() : (rng() % density == 0 ? 0xFF : 0));
      std::vector<int32_t> changes(width + kChangeSlack);
      const uint32_t n = FindRowChanges(row, width, changes.data());
      std::vector<int32_t> expect;
      bool previous = false;
      for (uint32_t x = 0; x < width; ++x) {
        const bool black = x / 8 < row.size() && ((row[x / 8] >> (7 - x % 8)) & 1);
        if (black != previous) expect.push_back(int32_t(x));
        previous = black;
      }
      ASSERT_EQ(std::vector<int32_t>(changes.begin(), changes.begin() + n), expect) << width << " " << round;
      for (uint32_t i = n; i < n + kChangeSlack; ++i) EXPECT_EQ(changes[i], int32_t(width));
    }
  }
}

// Coding lines drawn under their reference lines, with the code words T.4
// gives for them.
TEST(MmrCodec, DrawnLinesGetTheirModeCodes) {
  struct Case {
    const char* name;
    const char* ref;
    const char* line;
    std::string code;
  };
  const Case cases[] = {
      {"same line: V0 V0 V0", "....####........", "....####........", "1" "1" "1"},
      {"one right: VR1 VR1 V0", "....####........", ".....####.......", "011" "011" "1"},
      {"three left: VL3 V0 V0", "......##........", "...#####........", "0000010" "1" "1"},
      {"b2 before a1: pass, then horizontal 6 + 2, V0", "..##............", "..........##....",
       "0001" "001" "1110" "11" "1"},
      {"black first pixel: horizontal 0 + 1, V0", "................", "#...............",
       "001" "00110101" "010" "1"},
      {"black to the end: horizontal 12 + 4", "................", "............####", "001" "001000" "011"},
      {"b2 before a1 at the end: pass, VL1, V0", "............#...", "...............#", "0001" "010" "1"},
      {"VR3 under a run to the end, V0", "............####", "...............#", "0000011" "1"},
  };
  for (const Case& c : cases) {
    // The coding line's bits are those between the reference line's and EOFB.
    const std::string one = Unpack(Encode(TFaxCoding::MMR, Drawn({c.ref})));
    const std::string two = Unpack(Encode(TFaxCoding::MMR, Drawn({c.ref, c.line})));
    const size_t refBits = one.find(kEol);
    ASSERT_NE(refBits, std::string::npos);
    const size_t end = two.find(kEol + kEol);
    ASSERT_NE(end, std::string::npos) << c.name;
    EXPECT_EQ(two.substr(refBits, end - refBits), c.code) << c.name;
    const TDecoded d = Decode(TFaxCoding::MMR, Pack(two), 16);
    EXPECT_EQ(d.Rows, RowsOf(Drawn({c.ref, c.line}))) << c.name;
  }
}

// MR: one 1-D line (tag 1), then at most K - 1 2-D lines (tag 0); RTC is
// six EOLs with tag 1.  The fill options: every line at least MinLineBits
// long (EOL to EOL), every EOL ending on a byte boundary.
TEST(MrCodec, KParameterAndEolFill) {
  const TFaxPageImage img = test::MakePage(test::TPageKind::Text, 1728, 64, 3);
  struct Case {
    TFaxCoding coding;
    uint32_t k, minBits;
    bool align;
  };
  for (const Case& c : {Case{TFaxCoding::MR, 2, 0, false}, Case{TFaxCoding::MR, 4, 0, false},
                        Case{TFaxCoding::MR, 1, 0, false}, Case{TFaxCoding::MR, 5, 0, true},
                        Case{TFaxCoding::MR, 4, 144, false}, Case{TFaxCoding::MR, 2, 1200, true},
                        Case{TFaxCoding::MH, 4, 288, true}}) {
    const std::string name = std::string(CodingName(c.coding)) + " K " + std::to_string(c.k) + " min " +
                             std::to_string(c.minBits) + (c.align ? " aligned" : "");
    const Bytes data = Encode(c.coding, img, {c.k, c.minBits, c.align});
    const std::vector<TEol> eols = FindEols(data);
    ASSERT_EQ(eols.size(), img.Height() + 6) << name;
    for (uint32_t y = 0; y < img.Height(); ++y) {
      if (c.coding == TFaxCoding::MR) {
        EXPECT_EQ(eols[y].Next, y % c.k == 0 ? '1' : '0') << name << " line " << y;
      }
      EXPECT_GE(eols[y + 1].Start - eols[y].Start, c.minBits) << name << " line " << y;
      if (c.align) {
        EXPECT_EQ((eols[y].Start + 12) % 8, 0u) << name << " line " << y;
      }
    }
    for (size_t i = img.Height(); i < eols.size(); ++i) {
      if (c.coding == TFaxCoding::MR) {
        EXPECT_EQ(eols[i].Next, '1') << name;
      }
      if (i + 1 < eols.size()) {
        EXPECT_EQ(eols[i + 1].Start - eols[i].Start, c.coding == TFaxCoding::MR ? 13u : 12u) << name;
      }
    }
    const TDecoded d = Decode(c.coding, data, 1728);
    EXPECT_EQ(d.Fault, TCodecFault::None) << name;
    EXPECT_EQ(d.Rows, RowsOf(img)) << name;
  }
}

// The encoder hands out its bytes as they come: taken in pieces they are
// the page coded in one go.
TEST(MrCodec, EncoderBytesCanBeTakenRowByRow) {
  const TFaxPageImage img = test::EdgePage(2048, 30);
  for (TFaxCoding coding : {TFaxCoding::MR, TFaxCoding::MMR}) {
    TMrEncoder e(coding, 2048, {4, 100, false});
    Bytes pieces;
    for (uint32_t y = 0; y < img.Height(); ++y) {
      e.EncodeRow(img.RowSpan(y));
      e.TakeInto(pieces);
      EXPECT_TRUE(e.Data().empty());
    }
    e.Finish();
    const Bytes last = e.Take();
    pieces.insert(pieces.end(), last.begin(), last.end());
    EXPECT_EQ(pieces, Encode(coding, img, {4, 100, false})) << CodingName(coding);
    EXPECT_EQ(e.Rows(), img.Height());
  }
}

struct TBadCase {
  const char* name;
  TFaxCoding coding;
  std::string bits;
  TCodecFault fault;
  size_t rows;
  bool ended;
};

// Bad data gives its fault and the rows decoded before it; 16-pixel lines.
TEST(MrCodec, BadDataStopsWithTheRowsBefore) {
  using F = TCodecFault;
  const TFaxCoding MH = TFaxCoding::MH, MR = TFaxCoding::MR, MMR = TFaxCoding::MMR;
  const std::string white16 = "101010", white10 = "00111", black10 = "0000100";
  const std::string eol1 = kEol + "1", eol0 = kEol + "0";
  const TBadCase cases[] = {
      {"MR: RTC ends the page", MR, eol1 + white16 + eol1 + eol1 + eol1, F::None, 1, true},
      {"MR: bits before the first EOL are skipped", MR, "1101" + eol1 + white16 + eol1 + eol1, F::None, 1, true},
      {"MR: fill before an EOL", MR, eol1 + white16 + "0000000000000" + eol0 + "1" + eol1 + eol1, F::None, 2,
       true},
      {"MR: a 2-D first line has a white reference", MR, eol0 + "1" + eol1 + eol1, F::None, 1, true},
      {"MR: a 1-D run past the width", MR, eol1 + white10 + black10 + eol1, F::LineTooLong, 0, false},
      {"MR: data after a full line", MR, eol1 + white16 + "1" + eol1 + eol1, F::LineTooLong, 1, false},
      {"MR: an EOL inside a line", MR, eol1 + white16 + eol1 + white10 + eol1 + eol1, F::LineTooShort, 1, false},
      {"MR: an empty black run", MR, eol1 + white10 + "0000110111" + "11" + eol1, F::BadPosition, 0, false},
      {"MR: no RTC", MR, eol1 + white16 + eol1 + white16, F::Truncated, 2, false},
      {"MR: cut inside a line", MR, eol1 + white16 + eol0 + "001" + "0011", F::Truncated, 1, false},
      {"MR: no EOL at all", MR, "1111010101010101", F::Truncated, 0, false},
      {"MH: EOL, line, RTC", MH, kEol + white16 + kEol + kEol, F::None, 1, true},
      {"MMR: EOFB ends the page", MMR, "1" "1" + kEol + kEol, F::None, 2, true},
      {"MMR: a horizontal run past the width", MMR, "1" "001" + white10 + black10, F::LineTooLong, 1, false},
      {"MMR: VR3 past the width", MMR, "0000011", F::LineTooLong, 0, false},
      {"MMR: pass mode past the line end", MMR, "0001", F::BadPosition, 0, false},
      {"MMR: a change left of a0", MMR, "001" "00110101" "010" "1" "010", F::BadPosition, 1, false},
      {"MMR: uncompressed mode", MMR, "1" "0000001111", F::Uncompressed, 1, false},
      {"MMR: an EOL inside a line", MMR, "001" "1110" + kEol, F::LineTooShort, 0, false},
      {"MMR: half an EOFB", MMR, "1" + kEol + "1", F::InvalidCode, 1, false},
      {"MMR: no EOFB", MMR, "11" "000000", F::Truncated, 2, false},
      {"MMR: eight zeros and a one", MMR, "1" "000000001", F::InvalidCode, 1, false},
  };
  for (const TBadCase& c : cases) {
    for (size_t piece : {size_t(0), size_t(1)}) {
      const TDecoded d = Decode(c.coding, Pack(c.bits), 16, piece);
      EXPECT_EQ(d.Fault, c.fault) << c.name << ": " << CodecFaultText(d.Fault);
      EXPECT_EQ(d.Rows.size(), c.rows) << c.name;
      EXPECT_EQ(d.Ended, c.ended) << c.name;
    }
  }
  TFaxPageImage img;
  TMrDecodeReport report;
  EXPECT_EQ(DecodeMmrPage(Pack("1" "0000011"), 16, img, {}, &report), -ecUnsupportedGraphics);
  EXPECT_EQ(img.Height(), 1u);
  EXPECT_EQ(report.Fault, TCodecFault::LineTooLong);
  EXPECT_EQ(DecodeMmrPage(Pack("1"), 0, img), -ecBadArgument);
  EXPECT_STREQ(CodecFaultText(TCodecFault::LineTooLong), "line longer than the page width");
}

// Pages cut short or overwritten with garbage from some byte on: every line
// coded before that byte comes out as it was; a cut page ends in Truncated.
TEST(MrCodec, DamagedPagesGiveTheGoodRowsAndAFault) {
  const TFaxPageImage img = test::MakePage(test::TPageKind::Text, 1728, 120, 8);
  const std::vector<Bytes> rows = RowsOf(img);
  std::mt19937 rng(3);
  for (TFaxCoding coding : {TFaxCoding::MR, TFaxCoding::MMR}) {
    // Where each line's last bit lies.
    TMrEncoder e(coding, 1728, {4, 0, false});
    std::vector<size_t> lineEnd;
    for (uint32_t y = 0; y < img.Height(); ++y) {
      e.EncodeRow(img.RowSpan(y));
      lineEnd.push_back(e.Data().size() + 1);
    }
    e.Finish();
    const Bytes good = e.Take();
    for (int round = 0; round < 40; ++round) {
      Bytes data = good;
      const size_t cut = rng() % good.size();
      const bool truncate = round % 2 == 0;
      if (truncate) {
        data.resize(cut);
      } else {
        for (size_t i = cut; i < std::min(data.size(), cut + 1 + rng() % 200); ++i) data[i] = uint8_t(rng());
      }
      const TDecoded d = Decode(coding, data, 1728, 1 + rng() % 100);
      const size_t intact = size_t(std::count_if(lineEnd.begin(), lineEnd.end(), [cut](size_t end) { return end <= cut; }));
      const std::string name = std::string(CodingName(coding)) + (truncate ? " cut at " : " garbage at ") +
                               std::to_string(cut);
      ASSERT_GE(d.Rows.size(), intact) << name;
      for (size_t y = 0; y < intact; ++y) ASSERT_EQ(d.Rows[y], rows[y]) << name << " row " << y;
      if (truncate) {
        EXPECT_EQ(d.Fault, TCodecFault::Truncated) << name;
        ASSERT_LE(d.Rows.size(), rows.size()) << name;
        for (size_t y = intact; y < d.Rows.size(); ++y) EXPECT_EQ(d.Rows[y], rows[y]) << name << " row " << y;
      }
    }
  }
}

// Good, cut, bit-flipped and garbage data: the same rows, and the same
// verdict on whether the page ended cleanly, as the bit-by-bit decoder.
TEST(MrCodec, MatchesBitByBitDecoderOnDamagedData) {
  std::mt19937 rng(21);
  const TFaxPageImage pages[] = {test::MakePage(test::TPageKind::Text, 1728, 60, 4), test::EdgePage(61, 40, 2),
                                 test::MakePage(test::TPageKind::Noise, 16, 30, 6)};
  for (TFaxCoding coding : {TFaxCoding::MH, TFaxCoding::MR, TFaxCoding::MMR}) {
    for (const TFaxPageImage& img : pages) {
      const Bytes good = Encode(coding, img, {3, 0, false});
      for (int round = 0; round < 60; ++round) {
        Bytes data = good;
        switch (round % 4) {
          case 0: break;
          case 1: data.resize(rng() % data.size()); break;
          case 2:
            for (int f = 0; f < 1 + int(rng() % 4); ++f) data[rng() % data.size()] ^= uint8_t(1 << (rng() % 8));
            break;
          case 3:
            data.resize(1 + rng() % 400);
            for (uint8_t& b : data) b = uint8_t(round % 8 == 3 ? rng() : rng() | rng());
            break;
        }
        TMrDecodeOptions options;
        if (round % 5 == 4) options.ExpectedRows = 1 + rng() % img.Height();
        if (round % 7 == 6) options.MaxRows = rng() % img.Height();
        const TDecoded d = Decode(coding, data, img.Width(), 1 + rng() % 50, options);
        const test::TRef2DResult ref =
            test::RefDecode2D(coding, data, img.Width(), options.ExpectedRows, options.MaxRows);
        const std::string name = std::string(CodingName(coding)) + " width " + std::to_string(img.Width()) +
                                 " round " + std::to_string(round);
        ASSERT_EQ(d.Rows.size(), ref.Rows.size()) << name << " " << CodecFaultText(d.Fault);
        ASSERT_EQ(d.Rows, ref.Rows) << name;
        ASSERT_EQ(d.Fault == TCodecFault::None && d.Ended, ref.Clean) << name << " " << CodecFaultText(d.Fault);
        if (round % 4 == 0 && options.MaxRows >= img.Height()) {
          EXPECT_TRUE(ref.Clean) << name;
          std::vector<Bytes> rows = RowsOf(img);
          if (options.ExpectedRows != 0) rows.resize(options.ExpectedRows);
          EXPECT_EQ(d.Rows, rows) << name;
        }
      }
    }
  }
}

// With RepairLines, MR takes a damaged line as the row before it and goes
// on at the next EOL; from the next 1-D line on every row is right again.
TEST(MrCodec, RepairsDamagedLines) {
  const TFaxPageImage img = test::MakePage(test::TPageKind::Text, 1728, 200, 12);
  const std::vector<Bytes> rows = RowsOf(img);
  const uint32_t k = 4;
  Bytes data = Encode(TFaxCoding::MR, img, {k, 0, true});
  const std::vector<TEol> eols = FindEols(data);
  // Lines with ink long enough to damage a byte strictly inside them.
  std::vector<uint32_t> damaged;
  for (uint32_t y = 10; y + k + 2 < img.Height() && damaged.size() < 3; y += 37) {
    uint32_t line = y;
    while ((eols[line + 1].Start - eols[line].Start) / 8 < 6) ++line;
    const size_t from = (eols[line].Start + 13 + 7) / 8, to = eols[line + 1].Start / 8;
    data[(from + to) / 2] = 0xFF;  // ones cannot make an EOL
    damaged.push_back(line);
  }
  ASSERT_EQ(damaged.size(), 3u);

  TMrDecodeOptions options;
  options.RepairLines = true;
  const TDecoded d = Decode(TFaxCoding::MR, data, 1728, 64, options);
  EXPECT_EQ(d.Fault, TCodecFault::None);
  EXPECT_TRUE(d.Ended);
  EXPECT_GE(d.Damaged, 3u);
  ASSERT_EQ(d.Rows.size(), rows.size());
  for (uint32_t y = 0; y < rows.size(); ++y) {
    bool inDamage = false;
    for (uint32_t line : damaged) inDamage |= y >= line && y < (line / k + 1) * k;
    if (!inDamage) {
      EXPECT_EQ(d.Rows[y], rows[y]) << "row " << y;
    }
  }
  // Without repair decoding stops at the first damaged line.
  const TDecoded strict = Decode(TFaxCoding::MR, data, 1728, 64);
  EXPECT_NE(strict.Fault, TCodecFault::None);
  EXPECT_LE(strict.Rows.size(), size_t(damaged[0] / k + 1) * k);
}

// The output is bounded whatever the data: MMR codes a white line in one
// bit, so a megabyte of ones would be eight million rows.
TEST(MmrCodec, RowsAreBounded) {
  const Bytes ones(1 << 20, 0xFF);
  uint32_t count = 0;
  TMrDecoder d(TFaxCoding::MMR, 1728, [&count](std::span<const uint8_t>) { ++count; });
  d.Feed(ones);
  d.Finish();
  EXPECT_EQ(d.Fault(), TCodecFault::TooManyRows);
  EXPECT_EQ(count, kMaxDecodeRows);

  TMrDecodeOptions options;
  options.MaxRows = 10;
  EXPECT_EQ(Decode(TFaxCoding::MMR, ones, 1728, 0, options).Rows.size(), 10u);
  // A page of known length ends after its rows, without EOFB.
  options.ExpectedRows = 3;
  const TDecoded three = Decode(TFaxCoding::MMR, ones, 1728, 0, options);
  EXPECT_EQ(three.Rows.size(), 3u);
  EXPECT_TRUE(three.Ended);
  EXPECT_EQ(three.Fault, TCodecFault::None);

  // Zeros only: no line ever starts; the data is read once, in any pieces.
  const Bytes zeros(1 << 18, 0);
  for (TFaxCoding coding : {TFaxCoding::MH, TFaxCoding::MR, TFaxCoding::MMR}) {
    const TDecoded z = Decode(coding, zeros, 1728, 3);
    EXPECT_TRUE(z.Rows.empty()) << CodingName(coding);
    EXPECT_NE(z.Fault, TCodecFault::None) << CodingName(coding);
  }
}

}  // namespace
}  // namespace qv
