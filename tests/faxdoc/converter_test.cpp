// The converter: text paging and drawing with the fax font, the scaling
// rules for images, the TIFF, PCX, DCX, BMP, bitmap and user readers, the
// component's properties, events and error handling, bad input files, and
// converted pages checked with libtiff's decoder.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "convtest.h"
#include "faxdoc/faxconvert.h"
#include "faxdoc/faxconverter.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/imagereaders.h"
#include "faxdoc/textreader.h"
#include "faxdoc/faxfont.h"

namespace qv {
namespace {

using namespace qv::test;

// Rows of 1 = black pixels from a pattern function.
std::vector<Bytes> PatternRows(uint32_t width, uint32_t height, const std::function<bool(uint32_t, uint32_t)>& black) {
  std::vector<Bytes> rows(height, Bytes((width + 7) / 8, 0));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (black(x, y)) rows[y][x / 8] |= uint8_t(0x80 >> (x % 8));
  return rows;
}

bool Bit(const Bytes& row, uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// The page the converter should make of `rows` with margin 0 and no scaling.
TFaxPageImage Unscaled(const std::vector<Bytes>& rows, uint32_t width, uint32_t pageWidth = 1728) {
  TFaxPageImage img(pageWidth, 0);
  for (const Bytes& r : rows) {
    Bytes line(pageWidth / 8, 0);
    for (uint32_t x = 0; x < std::min(width, pageWidth); ++x)
      if (Bit(r, x)) line[x / 8] |= uint8_t(0x80 >> (x % 8));
    img.AppendRow(line);
  }
  return img;
}

// Text as the standard (or small) font draws it from the resource bytes,
// one band of cell rows per text line, starting at pixel `margin`.
TFaxPageImage TextPage(const std::vector<std::string>& lines, bool fine, bool small = false, uint32_t margin = 50) {
  const uint32_t pw = small ? 12 : 20, bpr = small ? 2 : 3, rows = small ? 8 : 16, cell = small ? 16 : 48;
  const uint8_t* base = kFaxFontResource + (small ? 0 : 4096);
  TFaxPageImage img(1728, 0);
  for (const std::string& text : lines)
    for (uint32_t r = 0; r < rows; ++r)
      for (int rep = 0; rep < (fine ? 2 : 1); ++rep) {
        Bytes line(216, 0);
        for (size_t i = 0; i < text.size(); ++i)
          for (uint32_t b = 0; b < pw; ++b) {
            const uint8_t* row = base + uint8_t(text[i]) * cell + r * bpr;
            const uint32_t x = margin + uint32_t(i) * pw + b;
            if (((row[b / 8] >> (7 - b % 8)) & 1) && x < 1728) line[x / 8] |= uint8_t(0x80 >> (x % 8));
          }
        img.AppendRow(line);
      }
  return img;
}

int Convert(TFaxConverterState& s, std::unique_ptr<TFaxInputReader> reader, const std::string& in,
            const std::string& out) {
  s.Reader = std::move(reader);
  return ConvertFile(s, in, out);
}

// A state that codes images as they are: no margin, no scaling.
TFaxConverterState PlainState() {
  TFaxConverterState s;
  s.LeftMargin = 0;
  s.Options = 0;
  return s;
}

class Converter : public ScratchDir {};

// ---- fax font and line coding ----

TEST_F(Converter, FaxFontCellsAndFineRows) {
  TFaxConverterState s;
  ASSERT_EQ(LoadFaxFont(s, TFaxFont::ffStandard, false), 0);
  const uint32_t a[16] = {0, 0, 0, 0x0FC000, 0x00C000, 0x01E000, 0x033000, 0x061800,
                          0x0C0C00, 0x1FFE00, 0x300300, 0x600180, 0xF003C0, 0, 0, 0};
  ASSERT_EQ(s.Font.Rows, 16u);
  ASSERT_EQ(s.Font.PixelWidth, 20u);
  for (uint32_t r = 0; r < 16; ++r) {
    const uint8_t* p = s.Font.Cell('A') + 3 * r;
    EXPECT_EQ(uint32_t(p[0] << 16 | p[1] << 8 | p[2]), a[r]) << "row " << r;
  }
  for (uint8_t code : {uint8_t(0), uint8_t(' ')})
    for (size_t i = 0; i < 48; ++i) EXPECT_EQ(s.Font.Cell(code)[i], 0);

  TFaxConverterState fine;
  ASSERT_EQ(LoadFaxFont(fine, TFaxFont::ffSmall, true), 0);
  const uint16_t smallA[8] = {0x0FC0, 0x3030, 0x3030, 0x3030, 0x3FF0, 0x3030, 0x3030, 0};
  ASSERT_EQ(fine.Font.Rows, 16u);
  ASSERT_EQ(fine.Font.PixelWidth, 12u);
  for (uint32_t r = 0; r < 16; ++r) {
    const uint8_t* p = fine.Font.Cell('A') + 2 * r;
    EXPECT_EQ(uint16_t(p[0] << 8 | p[1]), smallA[r / 2]) << "fine row " << r;
  }
}

TEST_F(Converter, LineCodingEdgeCases) {
  TFaxConverterState s;
  const Bytes white(216, 0);
  EXPECT_EQ(EncodeLine(s, white), (Bytes{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
  // First pixel black with margin 0: white run of length 0 (00110101, sent
  // first bit first) right after the EOL.
  s.LeftMargin = 0;
  Bytes black(216, 0);
  black[0] = 0x80;
  const Bytes coded = EncodeLine(s, black);
  ASSERT_GE(coded.size(), 3u);
  EXPECT_EQ(coded[0], 0x00);
  EXPECT_EQ(coded[1], 0x80);
  EXPECT_EQ(coded[2] & 0xFF, 0xAC);
  const auto eop = EncodeEndOfPage(s);
  EXPECT_EQ(Bytes(eop.begin(), eop.end()),
            (Bytes{0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00}));
}

// ---- text ----

TEST_F(Converter, ExpandTabsToTabStops) {
  struct Case { std::string in; uint32_t stop; std::string out; };
  const Case cases[] = {
      {"abcde\tx", 4, "abcde   x"}, {"abcd\tx", 4, "abcd    x"}, {"\tx", 4, "    x"},
      {"ab\tc", 8, "ab      c"},    {"a\tb", 0, "a b"},          {"a\tb", 1, "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandTabs(c.in, c.stop), c.out) << c.in << " / " << c.stop;
  EXPECT_EQ(ExpandTabs(std::string(300, '\t'), 4).size(), 255u);
}

TEST_F(Converter, TextPagingRules) {
  std::string lines61, lines100;
  for (int i = 0; i < 61; ++i) lines61 += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 100; ++i) lines100 += "x\r\n";
  const std::string acrossBlock = std::string(4095, 'x') + "\r\n" + "y";
  struct Case {
    const char* name;
    std::string text;
    uint32_t linesPerPage, topMargin;
    std::vector<uint32_t> rows;  // raster lines per page, top margin included
  };
  const Case cases[] = {
      {"empty file", "", 60, 0, {1}},
      {"empty file, top margin", "", 60, 3, {4}},
      {"61 lines", lines61, 60, 0, {960, 16}},
      {"61 lines, no limit", lines61, 0, 0, {976}},
      {"100 lines, CR LF", lines100, 0, 0, {1600}},
      {"form feed inside a line", "abc\fdef\r\n", 60, 0, {16, 16}},
      {"form feed ends a line", "abc\f\r\ndef", 60, 2, {18, 18}},
      {"form feed at the end", "abc\f", 60, 0, {16}},
      {"two form feeds", "a\fb\fc", 60, 0, {16, 16, 16}},
      {"CR, LF and CR LF", "a\r\nb\rc\nd", 60, 0, {64}},
      {"CR LF split by the block", acrossBlock, 60, 0, {32}},
      {"Ctrl-Z at the end", "a\r\n\x1a", 60, 0, {16}},
  };
  for (const Case& c : cases) {
    WriteFile(Path("in.txt"), c.text);
    TFaxConverterState s;
    s.LinesPerPage = c.linesPerPage;
    s.TopMargin = c.topMargin;
    ASSERT_EQ(LoadFaxFont(s, TFaxFont::ffStandard, false), 0);
    ASSERT_EQ(Convert(s, std::make_unique<TFaxTextReader>(), Path("in.txt"), Path("out.apf")), 0) << c.name;
    const auto pages = DecodePages(Path("out.apf"));
    std::vector<uint32_t> rows;
    for (const auto& p : pages) rows.push_back(p.Height());
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(s.BytesTotal, c.text.size()) << c.name;
    EXPECT_EQ(s.BytesRead, c.text.size()) << c.name;
  }
}

TEST_F(Converter, TextPagesMatchTheFont) {
  const std::string longLine(100, 'W');
  WriteFile(Path("in.txt"), "Ab\tc\r\n" + longLine + "\r\nabc\fdef\r\nlast");
  for (bool fine : {false, true}) {
    TFaxConverterState s;
    s.HighRes = fine;
    ASSERT_EQ(LoadFaxFont(s, TFaxFont::ffStandard, fine), 0);
    ASSERT_EQ(Convert(s, std::make_unique<TFaxTextReader>(), Path("in.txt"), Path("out.apf")), 0);
    const auto pages = DecodePages(Path("out.apf"));
    ASSERT_EQ(pages.size(), 2u);
    // The long line is cut to 1728 / 20 - 50 / 20 = 84 characters.
    EXPECT_TRUE(pages[0] == TextPage({"Ab  c", std::string(84, 'W'), "abc"}, fine)) << "fine " << fine;
    EXPECT_TRUE(pages[1] == TextPage({"def", "last"}, fine)) << "fine " << fine;
    EXPECT_TRUE(pages[0].HighRes == fine);
  }
  // The small font at its own width: 1728 / 12 - 50 / 12 = 140 characters.
  WriteFile(Path("small.txt"), std::string(150, 'A'));
  TFaxConverterState s;
  ASSERT_EQ(LoadFaxFont(s, TFaxFont::ffSmall, false), 0);
  ASSERT_EQ(Convert(s, std::make_unique<TFaxTextReader>(), Path("small.txt"), Path("small.apf")), 0);
  const auto pages = DecodePages(Path("small.apf"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0] == TextPage({std::string(140, 'A')}, false, true));
}

// ---- scaling decisions and bitmaps ----

TEST_F(Converter, ImageScalingDecisions) {
  struct Case {
    uint32_t width;
    bool fine;
    TFaxCvtOptions options;
    bool doubling, halving;
    uint32_t offset;
  };
  const Case cases[] = {
      {800, false, kDefaultCvtOptions, true, false, 4},      // (1728 - 1600) / 32
      {864, false, kDefaultCvtOptions, false, false, 54},    // 1678 < 1728: (1728 - 864) / 16
      {800, true, kDefaultCvtOptions, false, false, 58},     // fine: never doubled
      {1720, false, kDefaultCvtOptions, false, false, 0},    // 8 pixels left: not centred
      {1713, false, kDefaultCvtOptions, false, false, 0},    // exactly 15 left: not centred
      {1712, false, kDefaultCvtOptions, false, false, 1},
      {3000, false, kDefaultCvtOptions, false, false, 0},    // wider than the page
      {800, false, coHalfHeight | coCenterImage, false, true, 58},
      {800, false, coHalfHeight | coDoubleWidth, true, false, 0},
      {800, true, coHalfHeight, false, false, 0},
  };
  for (const Case& c : cases) {
    TFaxConverterState s;
    s.HighRes = c.fine;
    s.Options = c.options;
    s.SetImageScaling(c.width);
    EXPECT_EQ(s.Doubling, c.doubling) << c.width;
    EXPECT_EQ(s.Halving, c.halving) << c.width;
    EXPECT_EQ(s.CenterOffset, c.offset) << c.width;
  }
}

TEST_F(Converter, MonochromeBitmapsAreDoubledAndCentred) {
  auto pattern = [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 11 < 3 || x == 0 || x + 1 == 800; };
  struct Case { uint32_t width; bool fine; bool doubled; uint32_t startPixel; };
  const Case cases[] = {{800, false, true, 50 + 2 * 32}, {864, false, false, 50 + 54 * 8}, {800, true, false, 50 + 58 * 8}};
  for (const Case& c : cases) {
    TFaxBitmap bmp;
    bmp.Width = c.width;
    bmp.Height = 12;
    bmp.Monochrome = true;
    for (const Bytes& r : PatternRows(c.width, 12, pattern)) bmp.Bits.insert(bmp.Bits.end(), r.begin(), r.end());
    TFaxConverterState s;
    s.HighRes = c.fine;
    ASSERT_EQ(Convert(s, std::make_unique<TFaxBitmapReader>(bmp), Path("bitmap"), Path("out.apf")), 0);
    const auto pages = DecodePages(Path("out.apf"));
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].Height(), 12u) << "every row, the last one included";
    for (uint32_t y = 0; y < 12; ++y)
      for (uint32_t X = 0; X < 1728; ++X) {
        bool expect = false;
        if (X >= c.startPixel) {
          const uint32_t x = c.doubled ? (X - c.startPixel) / 2 : X - c.startPixel;
          expect = x < c.width && pattern(x, y);
        }
        ASSERT_EQ(pages[0].Pixel(X, y), expect) << c.width << " fine " << c.fine << " at " << X << "," << y;
      }
  }
}

TEST_F(Converter, ColourBitmapsThresholdWithTheDither) {
  // Thresholds from 0 to 31 (so 0 to 310 for R + G + B).
  uint8_t low = 255, high = 0;
  for (uint32_t a = 0; a < 32; ++a)
    for (uint32_t b = 0; b < 32; ++b) {
      low = std::min(low, DitherThreshold(a, b));
      high = std::max(high, DitherThreshold(a, b));
    }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 31);

  struct Case { const char* name; uint8_t grey; };
  for (const Case& c : {Case{"mid-grey", 128}, Case{"black", 0}, Case{"dark", 40}}) {
    TFaxBitmap bmp;
    bmp.Width = 64;
    bmp.Height = 40;
    bmp.Bits.assign(64 * 40 * 3, c.grey);
    TFaxConverterState s = PlainState();
    ASSERT_EQ(Convert(s, std::make_unique<TFaxBitmapReader>(bmp), Path("b"), Path("out.apf")), 0);
    const auto pages = DecodePages(Path("out.apf"));
    ASSERT_EQ(pages.size(), 1u);
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 1728; ++x) {
        const bool expect = x < 64 && 3 * c.grey < 10 * DitherThreshold(x % 32, y % 32);
        ASSERT_EQ(pages[0].Pixel(x, y), expect) << c.name << " at " << x << "," << y;
      }
  }
}

// ---- image files ----

TEST_F(Converter, TiffVariantsDecodeToTheirRows) {
  const uint32_t width = 1001;
  const auto rows = PatternRows(width, 37, [](uint32_t x, uint32_t y) { return (x / 3 + y) % 5 == 0 || x > 990; });
  struct Case { const char* name; TTiffLayout layout; };
  const Case cases[] = {
      {"II none", {false, false, 0, 0, false}},
      {"II PackBits BlackIsZero", {false, true, 1, 0, false}},
      {"MM none, strips of 5, SHORT offsets", {true, false, 0, 5, true}},
      {"MM PackBits BlackIsZero, strips of 10", {true, true, 1, 10, false}},
      {"II two strips, SHORT offsets in the entry", {false, false, 0, 20, true}},
  };
  for (const Case& c : cases) {
    WriteFile(Path("in.tif"), MakeTiff(c.layout, width, rows));
    TFaxConverterState s = PlainState();
    ASSERT_EQ(Convert(s, std::make_unique<TFaxTiffReader>(), Path("in"), ""), 0) << c.name;
    const auto pages = DecodePages(Path("in.APF"));
    ASSERT_EQ(pages.size(), 1u) << c.name;
    EXPECT_TRUE(pages[0] == Unscaled(rows, width)) << c.name;
    EXPECT_EQ(s.BytesTotal, 126u * 37) << c.name;
  }
}

TEST_F(Converter, TiffWrittenByLibtiff) {
  const uint32_t width = 1500;
  const auto rows = PatternRows(width, 50, [](uint32_t x, uint32_t y) { return ((x ^ y) & 12) == 0; });
  for (uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_PACKBITS)}) {
    TIFF* t = TIFFOpen(Path("lib.tif").c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 50);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    for (uint32_t y = 0; y < 50; ++y) ASSERT_EQ(TIFFWriteScanline(t, const_cast<uint8_t*>(rows[y].data()), y, 0), 1);
    TIFFClose(t);
    TFaxConverterState s = PlainState();
    ASSERT_EQ(Convert(s, std::make_unique<TFaxTiffReader>(), Path("lib.tif"), Path("lib.apf")), 0);
    const auto pages = DecodePages(Path("lib.apf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0] == Unscaled(rows, width)) << "compression " << compression;
  }
}

TEST_F(Converter, PcxAndDcxPages) {
  const auto a = PatternRows(700, 30, [](uint32_t x, uint32_t y) { return (x + 2 * y) % 9 < 2; });
  const auto b = PatternRows(1729, 20, [](uint32_t x, uint32_t y) { return x % 64 == y || x == 1728; });
  {
    // Bytes per line beyond the width: the padding is not ink.
    WriteFile(Path("a.pcx"), MakePcx(700, a, 100));
    TFaxConverterState s = PlainState();
    ASSERT_EQ(Convert(s, std::make_unique<TFaxPcxReader>(), Path("a.pcx"), Path("a")), 0);
    const auto pages = DecodePages(Path("a.APF"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0] == Unscaled(a, 700));
  }
  {
    WriteFile(Path("two.dcx"), MakeDcx({MakePcx(700, a), MakePcx(1729, b)}));
    TFaxConverterState s = PlainState();
    ASSERT_EQ(Convert(s, std::make_unique<TFaxDcxReader>(), Path("two"), ""), 0);
    const auto pages = DecodePages(Path("two.APF"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0] == Unscaled(a, 700));
    EXPECT_TRUE(pages[1] == Unscaled(b, 1729));
  }
  {
    // Default options: a 700-pixel PCX is doubled and centred like a bitmap.
    WriteFile(Path("a.pcx"), MakePcx(700, a));
    TFaxConverterState s;
    ASSERT_EQ(Convert(s, std::make_unique<TFaxPcxReader>(), Path("a.pcx"), Path("d.apf")), 0);
    EXPECT_TRUE(s.Doubling);
    EXPECT_EQ(s.CenterOffset, (1728u - 1400) / 32);
    const auto pages = DecodePages(Path("d.apf"));
    ASSERT_EQ(pages.size(), 1u);
    const uint32_t start = 50 + 16 * s.CenterOffset;
    for (uint32_t x = 0; x < 700; ++x) EXPECT_EQ(pages[0].Pixel(start + 2 * x + 1, 3), Bit(a[3], x)) << x;
  }
}

TEST_F(Converter, BmpFiles) {
  auto colour = [](uint32_t x, uint32_t y) {
    return std::array<int, 3>{int((x * 5) & 255), int((y * 9) & 255), (x + y) % 7 == 0 ? 0 : 255};
  };
  auto ink = [](uint32_t x, uint32_t y) { return (x * x + y) % 13 < 4; };
  auto inkRgb = [&ink](uint32_t x, uint32_t y) { return ink(x, y) ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 255, 255}; };
  const auto inkRows = PatternRows(300, 21, ink);
  for (bool inverted : {false, true})
    for (bool topDown : {false, true}) {
      WriteFile(Path("m.bmp"), MakeBmp(1, 300, 21, inkRgb, inverted, topDown));
      TFaxBitmap bmp;
      ASSERT_EQ(ReadBmpFile(Path("m.bmp"), bmp), 0);
      EXPECT_TRUE(bmp.Monochrome);
      TFaxConverterState s = PlainState();
      ASSERT_EQ(Convert(s, std::make_unique<TFaxBitmapReader>(), Path("m"), Path("m.apf")), 0);
      const auto pages = DecodePages(Path("m.apf"));
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_TRUE(pages[0] == Unscaled(inkRows, 300)) << "inverted palette " << inverted << " top-down " << topDown;
    }
  WriteFile(Path("c.bmp"), MakeBmp(24, 97, 33, colour));
  TFaxBitmap bmp;
  ASSERT_EQ(ReadBmpFile(Path("c.bmp"), bmp), 0);
  ASSERT_FALSE(bmp.Monochrome);
  ASSERT_EQ(bmp.Width, 97u);
  ASSERT_EQ(bmp.Height, 33u);
  for (uint32_t y = 0; y < 33; ++y)
    for (uint32_t x = 0; x < 97; ++x) {
      const auto c = colour(x, y);
      const uint8_t* p = bmp.Bits.data() + (y * 97 + x) * 3;
      ASSERT_TRUE(p[0] == c[0] && p[1] == c[1] && p[2] == c[2]) << x << "," << y;
    }
}

// Malformed files: a clear error code, no crash, and no output left behind.
TEST_F(Converter, BadInputFilesGiveErrorsAndLeaveNoOutput) {
  const auto rows = PatternRows(64, 8, [](uint32_t x, uint32_t) { return x % 3 == 0; });
  const Bytes tiff = MakeTiff({}, 64, rows);
  auto patched = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
    std::copy(v.begin(), v.end(), b.begin() + long(at));
    return b;
  };
  // Entry k of the single IFD starts at ifd + 2 + 12 k; its value at + 8.
  const size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16;
  auto entryValue = [&](int k) { return ifd + 2 + 12 * size_t(k) + 8; };
  const Bytes pcx = MakePcx(64, rows);
  struct Case {
    const char* name;
    TFaxInputDocumentType type;
    Bytes data;
    int code;
  };
  using T = TFaxInputDocumentType;
  const std::vector<Case> cases = {
      {"TIFF: not II or MM", T::idTiff, patched(tiff, 0, {'X', 'X'}), -ecUnsupportedGraphics},
      {"TIFF: one byte", T::idTiff, Bytes{'I'}, -ecUnsupportedGraphics},
      {"TIFF: header cut", T::idTiff, Bytes{'I', 'I', 42}, -ecDeviceRead},
      {"TIFF: directory past the end", T::idTiff, patched(tiff, 4, {0xFF, 0xFF, 0, 0}), -ecDeviceRead},
      {"TIFF: 8 bits per sample", T::idTiff, patched(tiff, entryValue(2), {8}), -ecUnsupportedGraphics},
      {"TIFF: G4 compression", T::idTiff, patched(tiff, entryValue(3), {4}), -ecUnsupportedGraphics},
      {"TIFF: no strip offsets", T::idTiff, patched(tiff, ifd + 2 + 12 * 5, {0x99, 0x99}), -ecUnsupportedGraphics},
      {"TIFF: no width", T::idTiff, patched(tiff, ifd + 2, {0x98, 0x99}), -ecUnsupportedGraphics},
      {"TIFF: data cut", T::idTiff, Bytes(tiff.begin(), tiff.begin() + 40), -ecDeviceRead},
      {"TIFF: strip past the end", T::idTiff, patched(tiff, entryValue(5), {0xFF, 0xFF, 0xFF, 0x7F}), -ecDeviceRead},
      {"TIFF: 100000 rows", T::idTiff, patched(tiff, entryValue(1) - 6, {4, 0, 1, 0, 0, 0, 0xA0, 0x86, 0x01, 0}),
       -ecUnsupportedGraphics},
      {"PCX: wrong maker byte", T::idPcx, patched(pcx, 0, {11}), -ecUnsupportedGraphics},
      {"PCX: not run-length coded", T::idPcx, patched(pcx, 2, {0}), -ecUnsupportedGraphics},
      {"PCX: 8 bits per pixel", T::idPcx, patched(pcx, 3, {8}), -ecUnsupportedGraphics},
      {"PCX: wider than the page", T::idPcx, patched(pcx, 8, {0xC1, 0x06}), -ecUnsupportedGraphics},
      {"PCX: XMax below XMin", T::idPcx, patched(pcx, 4, {0x00, 0x10}), -ecUnsupportedGraphics},
      {"PCX: four planes", T::idPcx, patched(pcx, 65, {4}), -ecUnsupportedGraphics},
      {"PCX: no bytes per line", T::idPcx, patched(pcx, 66, {0, 0}), -ecUnsupportedGraphics},
      {"PCX: header cut", T::idPcx, Bytes(pcx.begin(), pcx.begin() + 100), -ecUnsupportedGraphics},
      {"DCX: wrong signature", T::idDcx, patched(MakeDcx({pcx}), 0, {0}), -ecUnsupportedGraphics},
      {"DCX: no pages", T::idDcx, Bytes{0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0}, -ecUnsupportedGraphics},
      {"DCX: page past the end", T::idDcx, patched(MakeDcx({pcx}), 4, {0, 0, 0, 1}), -ecUnsupportedGraphics},
      {"DCX: bad second page", T::idDcx, MakeDcx({pcx, Bytes(130, 0)}), -ecUnsupportedGraphics},
      {"BMP: not BM", T::idBmp, Bytes{'M', 'B', 0, 0}, -ecUnsupportedGraphics},
      {"BMP: 2 bits per pixel", T::idBmp,
       patched(MakeBmp(1, 8, 8, [](uint32_t, uint32_t) { return std::array<int, 3>{}; }), 28, {2}),
       -ecUnsupportedGraphics},
      {"BMP: run-length coded", T::idBmp,
       patched(MakeBmp(24, 8, 8, [](uint32_t, uint32_t) { return std::array<int, 3>{}; }), 30, {1}),
       -ecUnsupportedGraphics},
      {"BMP: pixels cut", T::idBmp,
       [] {
         const Bytes b = MakeBmp(24, 40, 40, [](uint32_t, uint32_t) { return std::array<int, 3>{}; });
         return Bytes(b.begin(), b.end() - 10);
       }(),
       -ecUnsupportedGraphics},
      {"BMP: 60000 x 60000", T::idBmp,
       patched(MakeBmp(24, 8, 8, [](uint32_t, uint32_t) { return std::array<int, 3>{}; }), 18,
               {0x60, 0xEA, 0, 0, 0x60, 0xEA, 0, 0}),
       -ecOutOfMemory},
      {"BMP: unknown header size", T::idBmp,
       patched(MakeBmp(24, 8, 8, [](uint32_t, uint32_t) { return std::array<int, 3>{}; }), 14, {20}),
       -ecUnsupportedGraphics},
  };
  for (const Case& c : cases) {
    WriteFile(Path("bad.img"), c.data);
    TQvFaxConverter cvt;
    cvt.SetInputDocumentType(c.type);
    cvt.SetDocumentFile(Path("bad.img"));
    try {
      cvt.ConvertToFile();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EFaxConvertError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.name << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists(Path("bad.APF"))) << c.name << ": output left behind";
  }
  // The input named as the output: refused, and the input is kept.
  WriteFile(Path("same.txt"), "keep me");
  TFaxConverterState same;
  ASSERT_EQ(LoadFaxFont(same, TFaxFont::ffStandard, false), 0);
  EXPECT_EQ(Convert(same, std::make_unique<TFaxTextReader>(), Path("same.txt"), Path("same.txt")), -ecBadArgument);
  EXPECT_EQ(fs::file_size(Path("same.txt")), 7u);
  // A missing input: the system's error number.
  TFaxConverterState s;
  EXPECT_EQ(Convert(s, std::make_unique<TFaxPcxReader>(), Path("missing"), Path("m.apf")), -ENOENT);
  EXPECT_FALSE(fs::exists(Path("m.apf")));
}

// ---- the component ----

TEST_F(Converter, ComponentPropertiesAndNaming) {
  TQvFaxConverter c;
  EXPECT_EQ(c.InputDocumentType(), TFaxInputDocumentType::idNone);
  EXPECT_EQ(c.Options(), coDoubleWidth | coCenterImage | coYield);
  EXPECT_EQ(c.Resolution(), TFaxResolution::frNormal);
  EXPECT_EQ(c.Width(), TFaxWidth::fwNormal);
  EXPECT_EQ(c.TopMargin(), 0u);
  EXPECT_EQ(c.LeftMargin(), 50u);
  EXPECT_EQ(c.LinesPerPage(), 60u);
  EXPECT_EQ(c.TabStop(), 4u);
  EXPECT_EQ(c.FontFile(), "QVFAX.FNT");
  EXPECT_EQ(c.FontType(), TFaxFont::ffStandard);
  c.SetOptions(coYieldOften);
  EXPECT_EQ(c.Options(), coYield | coYieldOften);
  c.SetDocumentFile("/tmp/x/letter.txt");
  EXPECT_EQ(c.OutFileName(), "/tmp/x/letter.APF");
  c.SetLoading(true);
  c.SetDocumentFile("/tmp/x/other.txt");
  EXPECT_EQ(c.OutFileName(), "/tmp/x/letter.APF");

  EXPECT_EQ(ConvertOutputName("/a/b.txt", ""), "/a/b.APF");
  EXPECT_EQ(ConvertOutputName("/a/b.txt", "/c/out"), "/c/out.APF");
  EXPECT_EQ(ConvertOutputName("/a/b.txt", "/c/out.fax"), "/c/out.fax");
  EXPECT_EQ(ConvertInputName("/a/b", "TXT"), "/a/b.TXT");
  EXPECT_EQ(ConvertInputName("/a/b.txt", "TXT"), "/a/b.txt");
  WriteFile(Path("lower.txt"), "x");
  EXPECT_EQ(ConvertInputName(Path("lower"), "TXT"), Path("lower.txt"));

  // An idNone conversion is refused.
  try {
    c.ConvertToFile();
    ADD_FAILURE();
  } catch (const EFaxConvertError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecBadArgument);
  }
}

TEST_F(Converter, StatusEventsAbortAndWideTopMargin) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "status line\r\n";
  WriteFile(Path("doc.TXT"), text);
  TQvFaxConverter c;
  c.SetInputDocumentType(TFaxInputDocumentType::idText);
  c.SetDocumentFile(Path("doc"));
  c.SetStationID("MY STATION");
  int starts = 0, ends = 0, reports = 0, lastPage = 0;
  long lastBytes = 0, total = 0;
  c.OnStatus = [&](TQvCustomFaxConverter&, bool starting, bool ending, int pages, int, long bytes, long toConvert,
                   bool&) {
    starts += starting;
    ends += ending;
    ++reports;
    lastPage = pages;
    lastBytes = bytes;
    total = toConvert;
  };
  c.ConvertToFile();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  // Every raster line read (16 per text line, one end-of-page read per page).
  EXPECT_EQ(reports, 2 + 70 * 16 + 2);
  EXPECT_EQ(lastPage, 2);
  EXPECT_EQ(lastBytes, long(text.size()));
  EXPECT_EQ(total, long(text.size()));
  TFaxFileHeader header;
  ASSERT_EQ(ReadFaxHeader(Path("doc.APF"), header), 0);
  EXPECT_EQ(header.PageCount, 2u);
  EXPECT_EQ(header.Station(), "MY STATION");

  // Abort after 100 lines: 8003, and the file of the last conversion stays.
  const Bytes before = ReadFile(Path("doc.APF"));
  c.OnStatus = [](TQvCustomFaxConverter&, bool, bool, int, int lines, long, long, bool& abort) { abort = lines >= 100; };
  try {
    c.ConvertToFile();
    ADD_FAILURE();
  } catch (const EFaxConvertError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecConvertAbort);
    EXPECT_STREQ(e.what(), "User aborted fax conversion");
  }
  EXPECT_EQ(ReadFile(Path("doc.APF")), before);

  // Top margin lines on a wide fine page cover 2048 pixels, so they count.
  c.OnStatus = nullptr;
  c.SetWidth(TFaxWidth::fwWide);
  c.SetResolution(TFaxResolution::frHigh);
  c.SetTopMargin(5);
  c.SetLinesPerPage(0);
  c.ConvertToFile();
  const auto pages = DecodePages(Path("doc.APF"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Width(), 2048u);
  EXPECT_TRUE(pages[0].HighRes);
  EXPECT_EQ(pages[0].Height(), 5u + 70 * 32);
}

TEST_F(Converter, YieldAndQuit) {
  TFaxBitmap bmp;
  bmp.Width = 100;
  bmp.Height = 64;
  bmp.Monochrome = true;
  bmp.Bits.assign(13 * 64, 0x81);
  TQvFaxConverter c;
  c.SetOutFileName(Path("y.apf"));
  int yields = 0;
  c.Yield = [&yields] { return ++yields, 0; };
  c.SetOptions(coYield);
  c.ConvertBitmap(&bmp);
  EXPECT_EQ(yields, 1) << "once per page";
  yields = 0;
  c.SetOptions(coYieldOften);
  c.ConvertBitmap(&bmp);
  EXPECT_EQ(yields, 64 / 16 + 1);
  EXPECT_EQ(c.InputDocumentType(), TFaxInputDocumentType::idNone) << "restored after the call";

  const Bytes before = ReadFile(Path("y.apf"));
  c.Yield = [] { return -ecGotQuitMsg; };
  try {
    c.ConvertBitmap(&bmp);
    ADD_FAILURE();
  } catch (const EFaxConvertError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecGotQuitMsg);
  }
  EXPECT_EQ(ReadFile(Path("y.apf")), before) << "the last good output stays";
  try {
    c.ConvertBitmap(nullptr);
    ADD_FAILURE();
  } catch (const EFaxConvertError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecBadArgument);
  }

  // Neither DocumentFile nor OutFileName: nothing to name the output after
  // (it used to become a hidden ".APF" in the working folder).
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  TQvFaxConverter unnamed;
  unnamed.SetDocumentFile("");
  EXPECT_EQ(unnamed.OutFileName(), "");
  try {
    unnamed.ConvertBitmap(&bmp);
    ADD_FAILURE();
  } catch (const EFaxConvertError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecBadArgument);
  }
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(dir_ / ".APF"));
}

TEST_F(Converter, UserReaderEvents) {
  TQvFaxConverter c;
  c.SetInputDocumentType(TFaxInputDocumentType::idUser);
  c.SetDefUserExtension("RAW");
  c.SetDocumentFile(Path("feed"));
  c.SetLeftMargin(0);
  std::string opened;
  int closed = 0, calls = 0;
  c.OnOpenUserFile = [&](TQvCustomFaxConverter&, const std::string& name) { opened = name; };
  c.OnCloseUserFile = [&](TQvCustomFaxConverter&) { ++closed; };
  // Two pages: 3 lines, then 2 lines.
  c.OnReadUserLine = [&](TQvCustomFaxConverter&, uint8_t* data, int& len, bool& eop, bool& more) {
    const int n = calls++;
    const int onPage = n < 4 ? n : n - 4;
    const int pageLines = n < 4 ? 3 : 2;
    if (onPage == pageLines) {
      eop = true;
      more = n < 4;
      return;
    }
    data[onPage] = 0xF0;
    len = onPage + 1;
  };
  c.ConvertToFile();
  EXPECT_EQ(opened, Path("feed.RAW"));
  EXPECT_EQ(closed, 1);
  const auto pages = DecodePages(Path("feed.APF"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Height(), 3u);
  EXPECT_EQ(pages[1].Height(), 2u);
  EXPECT_TRUE(pages[1].Pixel(8, 1) && !pages[1].Pixel(8, 0));

  // Without a line handler the input ends at once: one page without lines.
  c.OnReadUserLine = nullptr;
  c.ConvertToFile();
  TFaxFileHeader header;
  ASSERT_EQ(ReadFaxHeader(Path("feed.APF"), header), 0);
  EXPECT_EQ(header.PageCount, 1u);
}

// Converted pages through libtiff's CCITT decoder: the page data of an APF
// file as the strip of a G3 TIFF.
TFaxPageImage DecodeWithLibtiff(const std::string& apf, uint32_t n, const std::string& tif) {
  TApfReader reader;
  EXPECT_EQ(reader.Open(apf), 0);
  TFaxPageHeader page;
  Bytes data;
  EXPECT_EQ(reader.ReadPageStream(n, page, data), 0);
  TFaxPageImage ours;
  EXPECT_EQ(DecodeApfPageImage(apf, n, ours), 0);
  {
    TIFF* t = TIFFOpen(tif.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.Width());
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, ours.Height());
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ours.Height());
    TIFFWriteRawStrip(t, 0, data.data(), tmsize_t(data.size()));
    TIFFClose(t);
  }
  TFaxPageImage theirs(page.Width(), ours.Height());
  TIFF* t = TIFFOpen(tif.c_str(), "r");
  EXPECT_NE(t, nullptr);
  for (uint32_t y = 0; y < ours.Height(); ++y) EXPECT_GE(TIFFReadScanline(t, theirs.Row(y), y, 0), 0);
  TIFFClose(t);
  return theirs;
}

TEST_F(Converter, LibtiffDecodesConvertedPages) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "Line " + std::to_string(i) + "\tof the test text {[|]} \xE9\xE8\r\n";
  WriteFile(Path("t.txt"), text);
  TFaxConverterState s;
  s.TopMargin = 4;
  ASSERT_EQ(LoadFaxFont(s, TFaxFont::ffStandard, false), 0);
  ASSERT_EQ(Convert(s, std::make_unique<TFaxTextReader>(), Path("t.txt"), Path("t.apf")), 0);
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i) lines.push_back(ExpandTabs("Line " + std::to_string(i) + "\tof the test text {[|]} \xE9\xE8", 4));
  TFaxPageImage expected = TextPage(lines, false);
  TFaxPageImage withMargin(1728, 4);
  for (uint32_t y = 0; y < expected.Height(); ++y) withMargin.AppendRow(expected.RowSpan(y));
  EXPECT_TRUE(DecodeWithLibtiff(Path("t.apf"), 1, Path("t.tif")) == withMargin);

  std::mt19937 rng(7);
  TFaxBitmap bmp;
  bmp.Width = 1728;
  bmp.Height = 200;
  bmp.Monochrome = true;
  for (uint32_t i = 0; i < 216 * 200; ++i) bmp.Bits.push_back(uint8_t(rng() & rng()));
  TFaxConverterState b = PlainState();
  ASSERT_EQ(Convert(b, std::make_unique<TFaxBitmapReader>(bmp), Path("b"), Path("b.apf")), 0);
  TFaxPageImage img(1728, 0);
  for (uint32_t y = 0; y < 200; ++y) img.AppendRow(std::span<const uint8_t>(bmp.Bits.data() + 216 * y, 216));
  EXPECT_TRUE(DecodeWithLibtiff(Path("b.apf"), 1, Path("b.tif")) == img);
}

// qvfax convert, run as a program: exit status and what it printed.
std::pair<int, std::string> Qvfax(const std::string& args, const std::string& log) {
  // qvfax is built beside the test program.
  const char* env = std::getenv("QV_BIN_DIR");
  const std::string bin = env ? std::string(env) : fs::read_symlink("/proc/self/exe").parent_path().string();
  const int st = std::system((bin + "/qvfax " + args + " >" + log + " 2>&1").c_str());
  std::ifstream in(log);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

TEST_F(Converter, QvfaxConvert) {
  WriteFile(Path("letter.txt"), "Dear reader,\r\n\fpage two\r\n");
  const auto rows = PatternRows(500, 40, [](uint32_t x, uint32_t y) { return (x + y) % 9 == 0; });
  WriteFile(Path("pic.pcx"), MakePcx(500, rows));
  const std::string log = Path("log");
  auto [st, out] = Qvfax("convert " + Path("letter.txt") + " " + Path("letter") + " --fine --font small", log);
  ASSERT_EQ(st, 0) << out;
  auto pages = DecodePages(Path("letter.APF"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].HighRes);
  EXPECT_EQ(pages[1].Height(), 16u) << "one line of the small font, rows doubled";
  std::tie(st, out) = Qvfax("convert " + Path("pic.pcx") + " " + Path("pic.apf") + " --wide", log);
  ASSERT_EQ(st, 0) << out;
  pages = DecodePages(Path("pic.apf"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Width(), 2048u);
  EXPECT_EQ(pages[0].Height(), 40u);

  std::tie(st, out) = Qvfax("convert " + Path("letter.txt") + " " + Path("bad.apf") + " --type tiff", log);
  EXPECT_NE(st, 0);
  EXPECT_NE(out.find("Unsupported graphics file format"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(Path("bad.apf")));
  std::tie(st, out) = Qvfax("convert " + Path("letter.txt") + " --type nope", log);
  EXPECT_EQ(st, 2);
  EXPECT_NE(out.find("usage"), std::string::npos) << out;
}

// Every qvfax verb that writes a file works on a temporary file and renames
// it into place: a run that fails leaves an existing file of the output's
// name as it was (it used to be deleted), and leaves no temporary behind.
TEST_F(Converter, FailedWritesKeepTheExistingFile) {
  WriteFile(Path("letter.txt"), "Dear reader,\r\nsecond line\r\n");
  const std::string log = Path("log");
  ASSERT_EQ(Qvfax("convert " + Path("letter.txt") + " " + Path("good.apf"), log).first, 0);
  // A page cut short in its line records.
  Bytes cut = ReadFile(Path("good.apf"));
  cut.resize(cut.size() - 20);
  WriteFile(Path("cut.apf"), cut);
  const Bytes keep = {'k', 'e', 'e', 'p', '\n'};

  struct Case {
    const char* what;
    std::string args;
    std::string out;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing input", "convert " + Path("missing.txt") + " " + Path("keep.apf"), "keep.apf", "File not found"},
      {"wrong type", "convert " + Path("letter.txt") + " " + Path("keep.apf") + " --type tiff", "keep.apf",
       "Unsupported graphics file format"},
      {"truncated page", "unpack " + Path("cut.apf") + " --page 1 --bmp " + Path("keep.bmp"), "keep.bmp",
       "File is not an APF file"},
      {"bad join input", "join " + Path("keep.apf") + " " + Path("good.apf") + " " + Path("letter.txt"), "keep.apf",
       "Attempt to read beyond end of file"},
      {"bad export page", "export " + Path("cut.apf") + " --tiff " + Path("keep.tif"), "keep.tif",
       "File is not an APF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path(c.out), keep);
    const auto [st, out] = Qvfax(c.args, log);
    EXPECT_EQ(st, 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(ReadFile(Path(c.out)), keep);
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary left: " << entry.path();
  }

  // A good conversion replaces the file, keeps its permissions and writes
  // through a symbolic link instead of replacing the link.
  fs::permissions(Path("keep.apf"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(Path("keep.apf"), Path("link.apf"));
  ASSERT_EQ(Qvfax("convert " + Path("letter.txt") + " " + Path("link.apf"), log).first, 0);
  EXPECT_TRUE(fs::is_symlink(Path("link.apf")));
  EXPECT_EQ(ReadFile(Path("keep.apf")).size(), ReadFile(Path("good.apf")).size());
  EXPECT_EQ(fs::status(Path("keep.apf")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace qv
