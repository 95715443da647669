// MH line encoder, end-of-page record, table-driven decoder (against a
// bit-by-bit tree walk) and the row output stage.
#include <gtest/gtest.h>

#include <random>

#include "faxdoc/faxerrors.h"
#include "faxdoc/mhdecode.h"
#include "faxdoc/mhencode.h"
#include "pagegen.h"
#include "refdecoder.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

struct TDecoded {
  std::vector<Bytes> Rows;
  uint32_t Invalid = 0;
  bool Ended = false;
};

TDecoded Decode(std::span<const uint8_t> data, uint32_t width, size_t piece = 0) {
  TDecoded out;
  TMhDecoder d(width, [&out](std::span<const uint8_t> r) { out.Rows.emplace_back(r.begin(), r.end()); });
  if (piece == 0) piece = data.size() + 1;
  for (size_t i = 0; i < data.size(); i += piece) d.Feed(data.subspan(i, std::min(piece, data.size() - i)));
  d.Finish();
  out.Invalid = d.InvalidCodes();
  out.Ended = d.Ended();
  return out;
}

Bytes EncodePage(const TFaxPageImage& img, uint32_t margin = 0) {
  Bytes out;
  TEncodeState st{img.Width(), margin, false};
  for (uint32_t y = 0; y < img.Height(); ++y) {
    const Bytes line = EncodeLine(st, img.RowSpan(y));
    out.insert(out.end(), line.begin(), line.end());
  }
  const auto eop = EncodeEndOfPage();
  out.insert(out.end(), eop.begin(), eop.end());
  return out;
}

Bytes Row(uint32_t width, std::initializer_list<std::pair<uint32_t, uint32_t>> blackRuns) {
  Bytes r(width / 8, 0);
  for (auto [from, len] : blackRuns)
    for (uint32_t x = from; x < from + len; ++x) r[x / 8] |= uint8_t(0x80 >> (x % 8));
  return r;
}

// Bits in transmission order ("0101...") packed least significant bit first.
Bytes Pack(const std::string& bits) {
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= uint8_t(1 << (i % 8));
  return out;
}

const std::string kEol = "000000000001";

TEST(FaxdocEncoder, WhiteLineAndEndOfPageRecords) {
  const Bytes white(216, 0);
  EXPECT_EQ(EncodeLine({1728, 50, false}, white), (Bytes{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
  EXPECT_EQ(EncodeLine({1728, 0, false}, {}), (Bytes{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
  const auto w = WhiteLine1728();
  EXPECT_EQ(Bytes(w.begin(), w.end()), (Bytes{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
  const auto eop = EncodeEndOfPage();
  EXPECT_EQ(Bytes(eop.begin(), eop.end()),
            (Bytes{0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00}));
}

TEST(FaxdocEncoder, LineStartingBlackBeginsWithZeroWhiteRun) {
  // Margin 0, first pixel black: EOL, white 0 (00110101), black 1 (010),
  // white 1727 (make-up 1664 011000 + 63 00110100), fill, zero byte.
  const Bytes line = EncodeLine({1728, 0, false}, Row(1728, {{0, 1}}));
  const Bytes expect =
      Pack("0000" + kEol + "00110101" + "010" + "011000" + "00110100");
  ASSERT_GE(line.size(), expect.size() + 1);
  EXPECT_EQ(Bytes(line.begin(), line.begin() + expect.size()), expect);
  EXPECT_EQ(line.size(), expect.size() + 1);
  EXPECT_EQ(line.back(), 0);
}

// Every coded line covers exactly the page width, whatever the raster and
// the margin, doubled or not.
TEST(FaxdocEncoder, CodedLineCoversPageWidth) {
  struct Case {
    uint32_t width, margin;
    bool doubling;
    size_t rasterBytes;
  };
  const Case cases[] = {{1728, 50, false, 216}, {1728, 50, false, 4096}, {1728, 50, false, 10},
                        {1728, 0, false, 216},  {2048, 50, false, 256},  {1728, 50, true, 100},
                        {1728, 51, true, 108},  {1728, 51, true, 4096},  {2048, 7, true, 256},
                        {1728, 1728, false, 216}, {1728, 5000, true, 216}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    Bytes raster(c.rasterBytes);
    for (uint8_t& b : raster) b = uint8_t(rng());
    const Bytes line = EncodeLine({c.width, c.margin, c.doubling}, raster);
    Bytes page = line;
    const auto eop = EncodeEndOfPage();
    page.insert(page.end(), eop.begin(), eop.end());
    const TDecoded d = Decode(page, c.width);
    ASSERT_EQ(d.Rows.size(), 1u) << c.width << " " << c.margin << " " << c.doubling;
    // The expected row: margin white, then raster pixels (doubled or not).
    Bytes expect(c.width / 8, 0);
    const uint32_t margin = std::min(c.margin, c.width);
    for (uint32_t x = margin; x < c.width; ++x) {
      const uint32_t src = c.doubling ? (x - margin) / 2 : x - margin;
      if (src / 8 < raster.size() && (raster[src / 8] >> (7 - src % 8)) & 1)
        expect[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    EXPECT_EQ(d.Rows[0], expect) << c.width << " " << c.margin << " " << c.doubling;
  }
}

// Bits in transmission order of packed bytes, `bits` of them.
std::string Unpack(const Bytes& data, size_t bits) {
  std::string s;
  for (size_t i = 0; i < bits; ++i) s += (data[i / 8] >> (i % 8)) & 1 ? '1' : '0';
  return s;
}

// The packer cuts a line record's fill down to the EOL's zeros before and
// nothing after the last code word (whose own zeros stay: white 3 is 1000),
// pads short lines to the minimum, and leaves the end of page as EOLs in a
// row.  Bits that are no code words keep three zeros after their last one.
TEST(FaxdocLinePacker, CutsFillButNoCodeBits) {
  // A 1728-pixel row starting white 3, black 1, then white 1724 (1664
  // 011000 + 60 01001011); and one ending black 1, white 3.
  const std::string row1 = "1000" "010" "011000" "01001011";
  const std::string row2 = "011000" "01001011" "010" "1000";
  const Bytes rec1 = EncodeLine({1728, 0, false}, Row(1728, {{3, 1}}));
  const Bytes rec2 = EncodeLine({1728, 0, false}, Row(1728, {{1724, 1}}));
  ASSERT_EQ(Unpack(rec1, 16 + row1.size()), "0000" + kEol + row1);
  ASSERT_EQ(Unpack(rec2, 16 + row2.size()), "0000" + kEol + row2);
  const auto eop = EncodeEndOfPage();
  const std::string rtc = kEol + kEol + kEol + kEol + kEol + kEol + kEol;
  {
    TMhLinePacker packer;
    Bytes out;
    packer.Add(rec1, out);
    packer.Add(Bytes(5, 0), out);  // fill only: nothing
    packer.Add(rec2, out);
    packer.Add(eop, out);
    packer.Finish(out);
    const std::string want = kEol + row1 + kEol + row2 + rtc;
    EXPECT_EQ(Unpack(out, want.size()), want);
    EXPECT_EQ(out.size(), (want.size() + 7) / 8);
    const TDecoded d = Decode(out, 1728);
    ASSERT_EQ(d.Rows.size(), 2u);
    EXPECT_EQ(d.Rows[0], Row(1728, {{3, 1}}));
    EXPECT_EQ(d.Rows[1], Row(1728, {{1724, 1}}));
    EXPECT_TRUE(d.Ended);
  }
  {
    // A minimum of 60 bits a line: the first line is filled up to it.
    TMhLinePacker packer(60);
    Bytes out;
    packer.Add(rec1, out);
    packer.Add(eop, out);
    packer.Finish(out);
    const std::string line1 = kEol + row1;
    const std::string want = line1 + std::string(60 - line1.size(), '0') + rtc;
    EXPECT_EQ(Unpack(out, want.size()), want);
  }
  {
    // A record that does not start with an EOL keeps its first bits (white
    // 28 is 0011000); eight zeros after an EOL are no code word.
    TMhLinePacker packer;
    Bytes out;
    packer.Add(Pack("0011" "0000"), out);
    packer.Add(Pack("0000" + kEol + "000000001" + "0000000"), out);
    packer.Finish(out);
    const std::string want = "0011000" + kEol + "000000001" + "000";
    EXPECT_EQ(Unpack(out, want.size()), want);
  }
}

// Whole pages packed decode to the same rows, at least a byte a line shorter.
TEST(FaxdocLinePacker, PackedPagesDecodeTheSame) {
  using test::TPageKind;
  for (TPageKind kind : {TPageKind::Text, TPageKind::Photo, TPageKind::Noise, TPageKind::White}) {
    const TFaxPageImage img = test::MakePage(kind, 1728, 150, 5);
    for (size_t minBits : {size_t(0), size_t(400)}) {
      TMhLinePacker packer(minBits);
      Bytes packed;
      size_t records = 0;
      TEncodeState st{1728, 0, false};
      for (uint32_t y = 0; y < img.Height(); ++y) {
        const Bytes line = EncodeLine(st, img.RowSpan(y));
        records += line.size();
        packer.Add(line, packed);
      }
      const auto eop = EncodeEndOfPage();
      packer.Add(eop, packed);
      packer.Finish(packed);
      if (minBits == 0) {
        EXPECT_LE(packed.size() + img.Height(), records + eop.size()) << test::PageKindName(kind);
      }
      const TDecoded d = Decode(packed, 1728);
      ASSERT_EQ(d.Rows.size(), img.Height()) << test::PageKindName(kind) << " " << minBits;
      EXPECT_EQ(d.Invalid, 0u);
      EXPECT_TRUE(d.Ended);
      for (uint32_t y = 0; y < img.Height(); ++y) {
        const auto r = img.RowSpan(y);
        ASSERT_EQ(d.Rows[y], Bytes(r.begin(), r.end())) << test::PageKindName(kind) << " row " << y;
      }
      const test::TRefDecodeResult ref = test::RefDecode(packed, 1728);
      EXPECT_EQ(ref.Rows.size(), img.Height());
    }
  }
}

// Every run length of both colours, make-up and extended make-up codes
// included, comes back through the decoder.
TEST(FaxdocCodec, EveryRunLengthRoundTrips) {
  for (uint32_t width : {1728u, 2048u}) {
    TFaxPageImage img(width, 0);
    for (uint32_t len = 1; len < width; ++len) {
      Bytes a = Row(width, {{0, len}});          // black run len, then white
      Bytes b = Row(width, {{width - len, len}});  // white run, then black run len
      img.AppendRow(a);
      img.AppendRow(b);
    }
    const TDecoded d = Decode(EncodePage(img), width);
    ASSERT_EQ(d.Rows.size(), img.Height());
    EXPECT_EQ(d.Invalid, 0u);
    EXPECT_TRUE(d.Ended);
    for (uint32_t y = 0; y < img.Height(); ++y) {
      const auto r = img.RowSpan(y);
      ASSERT_EQ(d.Rows[y], Bytes(r.begin(), r.end())) << "row " << y;
    }
  }
}

TEST(FaxdocCodec, GeneratedPagesRoundTripInAnyPieces) {
  using test::TPageKind;
  for (TPageKind kind : {TPageKind::Text, TPageKind::Photo, TPageKind::Noise, TPageKind::Black,
                         TPageKind::White}) {
    const TFaxPageImage img = test::MakePage(kind, 2048, 120, 3);
    const Bytes data = EncodePage(img);
    for (size_t piece : {size_t(0), size_t(1), size_t(3), size_t(4096)}) {
      const TDecoded d = Decode(data, 2048, piece);
      ASSERT_EQ(d.Rows.size(), img.Height()) << test::PageKindName(kind) << " piece " << piece;
      for (uint32_t y = 0; y < img.Height(); ++y) {
        const auto r = img.RowSpan(y);
        ASSERT_EQ(d.Rows[y], Bytes(r.begin(), r.end())) << test::PageKindName(kind) << " row " << y;
      }
    }
  }
}

// Which lines the decoder keeps, drawn as code sequences.
TEST(FaxdocDecoder, LineRules) {
  const std::string w1728 = "010011011" "00110101";  // white 1728
  struct Case {
    const char* name;
    std::string bits;
    uint32_t width;
    size_t rows;
    bool ended;
    uint32_t invalid;
  };
  // white 1664 + 63 = 1727 pixels
  const std::string white1727 = "011000" "00110100";
  // white 1664 + 62 + black 2 = 1728 pixels, ink at the end
  const std::string inked1728 = "011000" "00110011" "11";
  const std::string black1 = "010";
  const Case cases[] = {
      {"kept line", kEol + w1728 + kEol + kEol + kEol, 1728, 1, true, 0},
      {"1727 pixels dropped", kEol + white1727 + kEol + kEol + kEol, 1728, 0, true, 0},
      {"1728 line on a 2048 page dropped", kEol + w1728 + kEol + kEol + kEol, 2048, 0, true, 0},
      {"runs before the first EOL ignored", "0111" "0111" + kEol + inked1728 + kEol, 1728, 1,
       false, 0},
      {"fill zeros before EOL", kEol + w1728 + "0000000000000000000" + kEol, 1728, 1, false, 0},
      {"two EOLs do not end the page", kEol + kEol + w1728 + kEol, 1728, 1, false, 0},
      {"third EOL ends the page", kEol + kEol + kEol + w1728 + kEol, 1728, 0, true, 0},
      {"invalid code counted, ones skipped", kEol + "000000001" "111" + inked1728 + kEol, 1728, 1, false, 1},
      {"no line without a closing EOL", kEol + w1728, 1728, 0, false, 0},
      {"a run past 4096 pixels is not applied",
       kEol + "011000" /*1664*/ + "000000011111" /*2560*/ + "11011" /*64*/ + "00110101" + kEol, 1728, 1,
       false, 0},
      {"make-up keeps the colour", kEol + "0110111" /*256*/ + "010011000" /*1472*/ + "00110101" + kEol,
       1728, 1, false, 0},
      {"black line", kEol + "00110101" + "0000001100101" /*b1728*/ + "0000110111" + kEol, 1728, 1, false, 0},
  };
  for (const Case& c : cases) {
    const Bytes data = Pack(c.bits);
    const TDecoded d = Decode(data, c.width);
    EXPECT_EQ(d.Rows.size(), c.rows) << c.name;
    EXPECT_EQ(d.Ended, c.ended) << c.name;
    EXPECT_EQ(d.Invalid, c.invalid) << c.name;
    const test::TRefDecodeResult ref = test::RefDecode(data, c.width);
    EXPECT_EQ(ref.Rows, d.Rows) << c.name;
    EXPECT_EQ(ref.Invalid, d.Invalid) << c.name;
  }
  // The black line is all ink.
  const TDecoded black = Decode(Pack(kEol + "00110101" + "0000001100101" + "0000110111" + kEol), 1728);
  ASSERT_EQ(black.Rows.size(), 1u);
  EXPECT_EQ(black.Rows[0], Bytes(216, 0xFF));
}

// Garbage and damaged pages give the same rows, invalid counts and page end
// as the bit-by-bit tree walk.
TEST(FaxdocDecoder, MatchesTreeWalkOnDamagedData) {
  std::mt19937 rng(11);
  const TFaxPageImage text = test::MakePage(test::TPageKind::Text, 1728, 200, 5);
  const Bytes good = EncodePage(text, 50);
  for (int round = 0; round < 300; ++round) {
    Bytes data;
    if (round % 3 == 0) {
      data.resize(rng() % 3000);
      for (uint8_t& b : data) b = uint8_t(rng() & rng());  // zero-heavy: EOLs happen
    } else {
      data = good;
      const int flips = 1 + int(rng() % 20);
      for (int f = 0; f < flips; ++f) data[rng() % data.size()] ^= uint8_t(1 << (rng() % 8));
      if (round % 3 == 2) data.resize(rng() % data.size());
    }
    const TDecoded d = Decode(data, 1728, 1 + rng() % 64);
    const test::TRefDecodeResult ref = test::RefDecode(data, 1728);
    ASSERT_EQ(ref.Rows.size(), d.Rows.size()) << "round " << round;
    ASSERT_EQ(ref.Rows, d.Rows) << "round " << round;
    ASSERT_EQ(ref.Invalid, d.Invalid) << "round " << round;
    ASSERT_EQ(ref.Ended, d.Ended) << "round " << round;
  }
}

std::vector<Bytes> RunOutput(const TRowOptions& o, bool highRes, const std::vector<Bytes>& lines) {
  std::vector<Bytes> out;
  TRowOutput ro(o, highRes, [&out](std::span<const uint8_t> r) { out.emplace_back(r.begin(), r.end()); });
  for (const Bytes& l : lines) ro.Put(l);
  ro.Finish();
  return out;
}

TEST(FaxdocRowOutput, BlankLineCompression) {
  const Bytes blank(216, 0), ink = Row(1728, {{10, 5}});
  struct Case {
    uint32_t from, to, blanks;
    size_t rowsBetween;  // blank rows output between two inked lines
  };
  for (const Case& c : {Case{50, 10, 80, 10}, Case{50, 10, 49, 49}, Case{50, 10, 50, 10},
                        Case{0, 0, 80, 80}, Case{5, 5, 9, 5}}) {
    std::vector<Bytes> lines{ink};
    lines.insert(lines.end(), c.blanks, blank);
    lines.push_back(ink);
    const auto out = RunOutput({c.from, c.to, false, false, false}, false, lines);
    EXPECT_EQ(out.size(), c.rowsBetween + 2) << c.from << "/" << c.to << " " << c.blanks;
    EXPECT_EQ(out.front(), ink);
    EXPECT_EQ(out.back(), ink);
  }
  // Blank lines at the end of the page follow the same rule.
  std::vector<Bytes> tail{ink};
  tail.insert(tail.end(), 80, blank);
  EXPECT_EQ(RunOutput({50, 10, false, false, false}, false, tail).size(), 11u);
  tail.resize(1 + 49);
  EXPECT_EQ(RunOutput({50, 10, false, false, false}, false, tail).size(), 50u);
}

TEST(FaxdocRowOutput, RejectsBadOptions) {
  EXPECT_EQ(CheckWhitespace(10, 50), -ecBadArgument);
  EXPECT_EQ(CheckWhitespace(0, 5), -ecBadArgument);
  EXPECT_EQ(CheckWhitespace(5, 0), 0);
  EXPECT_EQ(CheckWhitespace(50, 10), 0);
  EXPECT_EQ(CheckWhitespace(0, 0), 0);
  TRowOptions both;
  both.DoubleHeight = both.HalfWidth = true;
  EXPECT_EQ(CheckRowOptions(both), -ecBadArgument);
}

TEST(FaxdocRowOutput, ScalingOnlyOnStandardPagesAndInversion) {
  const Bytes line = Row(1728, {{0, 1}, {3, 1}, {8, 8}});
  TRowOptions dbl;
  dbl.DoubleHeight = true;
  EXPECT_EQ(RunOutput(dbl, false, {line, line}).size(), 4u);
  EXPECT_EQ(RunOutput(dbl, true, {line, line}).size(), 2u);

  TRowOptions half;
  half.HalfWidth = true;
  const auto h = RunOutput(half, false, {line});
  ASSERT_EQ(h.size(), 1u);
  ASSERT_EQ(h[0].size(), 108u);
  // Pixels 0 and 3 make output pixels 0 and 1; 8..15 make 4..7.
  EXPECT_EQ(h[0][0], 0xCF);
  EXPECT_EQ(RunOutput(half, true, {line})[0].size(), 216u);

  TRowOptions inv;
  inv.Invert = true;
  const auto i = RunOutput(inv, false, {line});
  EXPECT_EQ(i[0][0], uint8_t(~line[0]));
  EXPECT_EQ(i[0][1], 0x00);
}

TEST(FaxdocPageImage, RowsKeepBitsPastWidthClear) {
  TFaxPageImage img(10, 0);
  img.AppendRow(Bytes{0xFF, 0xFF, 0xFF});
  ASSERT_EQ(img.Height(), 1u);
  EXPECT_EQ(img.Stride(), 2u);
  EXPECT_EQ(img.Row(0)[1], 0xC0);
  img.Invert();
  EXPECT_EQ(img.Row(0)[0], 0x00);
  EXPECT_EQ(img.Row(0)[1], 0x00);
  EXPECT_TRUE(img.RowIsWhite(0));
  img.SetPixel(9, 0, true);
  EXPECT_TRUE(img.Pixel(9, 0));
  EXPECT_FALSE(img.RowIsWhite(0));
  img.SetHeight(3);
  EXPECT_TRUE(img.RowIsWhite(2));
}

}  // namespace
}  // namespace qv
