// The fax unpacker on real APF files: trimming to the ink, line rules,
// double height and half width, blank-line compression, scaling, abort and
// status, bad files, and the BMP / PCX / DCX files checked byte by byte and
// through netpbm's readers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/mhencode.h"
#include "faxdoc/unpacker.h"
#include "pagegen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Get16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

// A PBM (P4) or PPM (P6) as netpbm writes it: black pixels.
struct Pnm {
  uint32_t width = 0, height = 0;
  std::vector<bool> black;
  bool At(uint32_t x, uint32_t y) const { return black[size_t(y) * width + x]; }
};

bool ParsePnm(const Bytes& data, Pnm& pnm) {
  size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < data.size()) {
      const char c = char(data[pos]);
      if (c == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!t.empty()) break;
        ++pos;
      } else {
        t += c;
        ++pos;
      }
    }
    return t;
  };
  const std::string magic = token();
  pnm.width = uint32_t(std::stoul(token()));
  pnm.height = uint32_t(std::stoul(token()));
  if (magic == "P6") token();  // maxval
  ++pos;                       // the one white-space byte before the raster
  pnm.black.assign(size_t(pnm.width) * pnm.height, false);
  if (magic == "P4") {
    const size_t stride = (pnm.width + 7) / 8;
    if (data.size() < pos + stride * pnm.height) return false;
    for (uint32_t y = 0; y < pnm.height; ++y)
      for (uint32_t x = 0; x < pnm.width; ++x)
        pnm.black[size_t(y) * pnm.width + x] = (data[pos + y * stride + x / 8] >> (7 - x % 8)) & 1;
    return true;
  }
  if (magic == "P6") {
    if (data.size() < pos + size_t(3) * pnm.width * pnm.height) return false;
    for (size_t i = 0; i < pnm.black.size(); ++i)
      pnm.black[i] = data[pos + 3 * i] == 0 && data[pos + 3 * i + 1] == 0 && data[pos + 3 * i + 2] == 0;
    return true;
  }
  return false;
}

// Runs a netpbm converter on a file and parses its output.
bool ReadWithNetpbm(const std::string& tool, const std::string& file, Pnm& pnm) {
  const std::string cmd = tool + " '" + file + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  if (!p) return false;
  Bytes out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.insert(out.end(), buf, buf + n);
  return !out.empty() && ParsePnm(out, pnm);
}

class Unpacker : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_unpack_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes the pages as a converted file, every row coded `codedWidth`
  // pixels wide (the page's width unless given).
  std::string MakeFile(const std::string& name, const std::vector<TFaxPageImage>& pages, uint16_t flags = 0,
                       uint32_t codedWidth = 0, bool lineRecords = true) {
    TApfWriter w;
    EXPECT_EQ(w.CreateFaxFile(Path(name)), 0);
    const uint32_t width = (flags & pfWide) ? 2048 : 1728;
    for (const TFaxPageImage& page : pages) {
      EXPECT_EQ(w.BeginPage(uint16_t(flags | (lineRecords ? pfLineLengths : 0) | (page.HighRes ? pfHighRes : 0))), 0);
      for (uint32_t y = 0; y < page.Height(); ++y) {
        const Bytes line = EncodeLine({codedWidth ? codedWidth : width, 0, false}, page.RowSpan(y));
        EXPECT_EQ(lineRecords ? w.AppendLineRecord(line) : w.AppendPageData(line), 0);
      }
      const auto eop = EncodeEndOfPage();
      EXPECT_EQ(lineRecords ? w.AppendLineRecord(eop) : w.AppendPageData(eop), 0);
      EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.FinishFaxFile("UNPACK TEST"), 0);
    return Path(name);
  }

  fs::path dir_;
};

// A page with a black box at (x, y) of the given size.
TFaxPageImage BoxPage(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                      bool fine = false) {
  TFaxPageImage page(width, height);
  page.HighRes = fine;
  for (uint32_t r = y; r < y + h; ++r)
    for (uint32_t c = x; c < x + w; ++c) page.SetPixel(c, r, true);
  return page;
}

int Code(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQvFaxDocException& e) {
    return e.ErrorCode();
  }
  return 0;
}

TEST_F(Unpacker, BitmapIsTrimmedToTheInkAndKeepsItsPixels) {
  TFaxPageImage page = test::MakePage(test::TPageKind::Text, 800, 300, 7);
  TFaxPageImage full(1728, 300);
  full.HighRes = true;
  for (uint32_t y = 0; y < 300; ++y)
    for (uint32_t x = 0; x < 800; ++x) full.SetPixel(x, y, page.Pixel(x, y));
  TQvFaxUnpacker u;
  u.SetInFileName(MakeFile("text.apf", {full}));
  const TFaxPageImage img = u.UnpackPageToBitmap(1);
  // Ink ends before pixel 800: the image is cut at the last inked byte,
  // rounded up to an even number of bytes.
  uint32_t lastInk = 0;
  for (uint32_t y = 0; y < 300; ++y)
    for (uint32_t x = 0; x < 800; ++x)
      if (page.Pixel(x, y)) lastInk = std::max(lastInk, x);
  EXPECT_EQ(img.Width(), (lastInk / 8 + 2) / 2 * 16);
  EXPECT_LT(img.Width(), 1728u / 2);
  ASSERT_EQ(img.Height(), 300u);
  EXPECT_TRUE(img.HighRes);
  for (uint32_t y = 0; y < 300; ++y)
    for (uint32_t x = 0; x < img.Width(); ++x) ASSERT_EQ(img.Pixel(x, y), x < 800 && page.Pixel(x, y)) << x << "," << y;
  EXPECT_TRUE(u.PageIsHighRes());
  EXPECT_FALSE(u.PageIsWide());
}

TEST_F(Unpacker, LinesOfTheWrongLengthAreDropped) {
  // 1727-pixel lines: not 216 whole bytes, so no line at all.
  TQvFaxUnpacker u;
  u.SetInFileName(MakeFile("short.apf", {BoxPage(1727, 40, 0, 0, 100, 40)}, 0, 1727));
  const TFaxPageImage img = u.UnpackPageToBitmap(1);
  EXPECT_EQ(img.Height(), 0u);

  // A wide page whose first lines are 1728-pixel margin lines loses them.
  TApfWriter w;
  ASSERT_EQ(w.CreateFaxFile(Path("wide.apf")), 0);
  ASSERT_EQ(w.BeginPage(pfLineLengths | pfWide), 0);
  const auto white = WhiteLine1728();
  const Bytes margin(white.begin(), white.end());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(w.AppendLineRecord(margin), 0);
  const TFaxPageImage body = BoxPage(2048, 7, 1900, 0, 100, 7);
  for (uint32_t y = 0; y < body.Height(); ++y) ASSERT_EQ(w.AppendLineRecord(EncodeLine({2048, 0, false}, body.RowSpan(y))), 0);
  ASSERT_EQ(w.AppendLineRecord(EncodeEndOfPage()), 0);
  ASSERT_EQ(w.EndPage(), 0);
  ASSERT_EQ(w.FinishFaxFile(""), 0);
  u.SetInFileName(Path("wide.apf"));
  EXPECT_TRUE(u.PageIsWide());
  const TFaxPageImage wide = u.UnpackPageToBitmap(1);
  EXPECT_EQ(wide.Height(), 14u);  // standard resolution, made double height
  EXPECT_EQ(wide.Width(), 2000u);  // ink to pixel 1999: 250 bytes
}

TEST_F(Unpacker, AutoScalingAppliesToStandardPagesOnly) {
  const std::string standard = MakeFile("std.apf", {BoxPage(1728, 100, 0, 0, 1728, 100)});
  const std::string fine = MakeFile("fine.apf", {BoxPage(1728, 100, 0, 0, 1728, 100, true)});
  struct Case {
    const std::string* file;
    TAutoScaleMode mode;
    uint32_t width, height;
  } cases[] = {
      {&standard, TAutoScaleMode::asNone, 1728, 100},
      {&standard, TAutoScaleMode::asDoubleHeight, 1728, 200},
      {&standard, TAutoScaleMode::asHalfWidth, 864, 100},
      {&fine, TAutoScaleMode::asDoubleHeight, 1728, 100},
      {&fine, TAutoScaleMode::asHalfWidth, 1728, 100},
  };
  for (const Case& c : cases) {
    TQvFaxUnpacker u;
    u.SetInFileName(*c.file);
    u.SetAutoScaleMode(c.mode);
    const TFaxPageImage img = u.UnpackPageToBitmap(1);
    EXPECT_EQ(img.Width(), c.width) << *c.file << " mode " << int(c.mode);
    EXPECT_EQ(img.Height(), c.height) << *c.file << " mode " << int(c.mode);
  }
}

TEST_F(Unpacker, HalfWidthKeepsThinStrokes) {
  // One-pixel vertical lines at odd and even columns survive halving.
  TFaxPageImage page(1728, 4);
  for (uint32_t y = 0; y < 4; ++y) {
    page.SetPixel(101, y, true);
    page.SetPixel(300, y, true);
  }
  TQvFaxUnpacker u;
  u.SetInFileName(MakeFile("thin.apf", {page}));
  u.SetAutoScaleMode(TAutoScaleMode::asHalfWidth);
  const TFaxPageImage img = u.UnpackPageToBitmap(1);
  ASSERT_EQ(img.Height(), 4u);
  EXPECT_TRUE(img.Pixel(50, 0));
  EXPECT_TRUE(img.Pixel(150, 3));
  EXPECT_FALSE(img.Pixel(51, 0));
}

TEST_F(Unpacker, BlankLineCompression) {
  // Ink, 80 blank, ink, 49 blank, ink, 60 blank at the end.
  TFaxPageImage page(1728, 0);
  page.HighRes = true;
  const Bytes ink(216, 0xFF), blank(216, 0);
  auto add = [&](const Bytes& row, int n) {
    for (int i = 0; i < n; ++i) page.AppendRow(row);
  };
  add(ink, 1), add(blank, 80), add(ink, 1), add(blank, 49), add(ink, 1), add(blank, 60);
  TQvFaxUnpacker u;
  u.SetInFileName(MakeFile("blank.apf", {page}));
  u.SetWhitespaceCompression(true);
  u.SetWhitespaceFrom(50);
  u.SetWhitespaceTo(10);
  const TFaxPageImage img = u.UnpackPageToBitmap(1);
  ASSERT_EQ(img.Height(), 1u + 10 + 1 + 49 + 1 + 10);
  EXPECT_FALSE(img.RowIsWhite(0));
  EXPECT_FALSE(img.RowIsWhite(11));
  EXPECT_FALSE(img.RowIsWhite(61));
  EXPECT_TRUE(img.RowIsWhite(62));

  // Off unless the switch is on.
  u.SetWhitespaceCompression(false);
  EXPECT_EQ(u.UnpackPageToBitmap(1).Height(), page.Height());

  // From below To, or From 0 with To set: bad argument.
  u.SetWhitespaceCompression(true);
  for (auto [from, to] : {std::pair{5u, 10u}, std::pair{0u, 3u}}) {
    u.SetWhitespaceFrom(from);
    u.SetWhitespaceTo(to);
    EXPECT_EQ(Code([&] { u.UnpackPageToBitmap(1); }), -ecBadArgument) << from << "/" << to;
  }
}

TEST_F(Unpacker, ScalingFactors) {
  TQvFaxUnpacker u;
  u.SetInFileName(MakeFile("box.apf", {BoxPage(1728, 64, 0, 0, 1728, 1, true)}));
  u.SetScaling(true);
  u.SetHorizMult(0);  // ignored
  EXPECT_EQ(u.HorizMult(), 1u);
  u.SetHorizDiv(2);
  u.SetVertMult(3);
  u.SetVertDiv(2);
  const TFaxPageImage img = u.UnpackPageToBitmap(1);
  EXPECT_EQ(img.Width(), 864u);
  EXPECT_EQ(img.Height(), 96u);
  EXPECT_TRUE(img.Pixel(0, 0));  // the one-row line survives
  EXPECT_TRUE(img.Pixel(863, 0));
  EXPECT_TRUE(img.RowIsWhite(2));

  // Shrinking a one-pixel line by 4 vertically keeps it black.
  u.SetHorizDiv(1);
  u.SetVertMult(1);
  u.SetVertDiv(4);
  EXPECT_FALSE(u.UnpackPageToBitmap(1).RowIsWhite(0));

  // Factors that leave nothing, or a bitmap beyond the limits, fail.
  u.SetVertDiv(1000);
  EXPECT_EQ(Code([&] { u.UnpackPageToBitmap(1); }), -ecCreateBitmap);
  u.SetVertDiv(1);
  u.SetHorizMult(100000);
  EXPECT_EQ(Code([&] { u.UnpackPageToBitmap(1); }), -ecCreateBitmap);
  // Scaling off: the factors do not count.
  u.SetScaling(false);
  EXPECT_EQ(u.UnpackPageToBitmap(1).Width(), 1728u);
}

TEST_F(Unpacker, StatusAbortAndLineEvents) {
  TQvFaxUnpacker u;
  u.SetInFileName(MakeFile("pages.apf", {BoxPage(1728, 200, 0, 0, 16, 200, true)}));
  int64_t last = -1, total = -1;
  int calls = 0, yields = 0;
  u.OnStatus = [&](TQvCustomFaxUnpacker&, const std::string& name, int page, int64_t done, int64_t all) {
    EXPECT_EQ(name, u.InFileName());
    EXPECT_EQ(page, 1);
    EXPECT_LE(done, all);
    EXPECT_GE(done, last);
    last = done, total = all, ++calls;
  };
  u.OnYield = [&] { ++yields; };
  EXPECT_EQ(u.UnpackPageToBitmap(1).Height(), 200u);
  EXPECT_EQ(last, total);
  EXPECT_GT(calls, 100);
  EXPECT_GE(yields, 200 / 16 - 1);

  // Setting uoAbort from a status event stops the page without an error;
  // the next operation starts afresh once the option is cleared.
  u.OnStatus = [&](TQvCustomFaxUnpacker& s, const std::string&, int, int64_t done, int64_t) {
    if (done > 500) s.SetOptions(s.Options() | uoAbort);
  };
  const uint32_t partial = u.UnpackPageToBitmap(1).Height();
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, 200u);
  u.OnStatus = nullptr;
  u.SetOptions(uoYield);
  EXPECT_EQ(u.UnpackPageToBitmap(1).Height(), 200u);

  // Row events: a start, every row, an end.
  std::vector<int> lens;
  bool started = false, ended = false;
  u.OnOutputLine = [&](TQvCustomFaxUnpacker&, bool starting, bool ending, const uint8_t* data, int len, int page) {
    EXPECT_EQ(page, 1);
    if (starting) started = true;
    else if (ending) ended = true;
    else {
      EXPECT_EQ(data[0], 0xFF);
      lens.push_back(len);
    }
  };
  u.UnpackPage(1);
  EXPECT_TRUE(started && ended);
  EXPECT_EQ(lens.size(), 200u);
  EXPECT_EQ(lens.front(), 216);
}

TEST_F(Unpacker, BadFiles) {
  TQvFaxUnpacker u;
  u.SetInFileName(Path("missing.apf"));
  EXPECT_EQ(u.GetPageCount(), 0);
  EXPECT_EQ(Code([&] { u.UnpackPageToBitmap(1); }), -ENOENT);

  const std::string good = MakeFile("two.apf", {BoxPage(1728, 10, 0, 0, 8, 10), BoxPage(1728, 10, 0, 0, 8, 10)});
  u.SetInFileName(good);
  EXPECT_EQ(u.GetPageCount(), 2);
  EXPECT_EQ(Code([&] { u.UnpackPageToBitmap(3); }), -ecNotAPFFile);
  EXPECT_EQ(Code([&] { u.UnpackPageToBitmap(0); }), -ecNotAPFFile);

  Bytes bytes = ReadAll(good);
  bytes[0] = 'X';
  std::ofstream(Path("bad.apf"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 64);
  u.SetInFileName(Path("bad.apf"));
  EXPECT_EQ(u.GetPageCount(), 0);
  EXPECT_EQ(Code([&] { u.UnpackPageToBmp(1); }), -ecNotAPFFile);

  // A received (raw) page cut short: the data ends early.
  const std::string raw = MakeFile("raw.apf", {BoxPage(1728, 50, 0, 0, 8, 50)}, 0, 0, false);
  fs::resize_file(raw, fs::file_size(raw) - 40);
  u.SetInFileName(raw);
  EXPECT_EQ(Code([&] { u.UnpackPageToBitmap(1); }), -ecNotAPFFile);
  EXPECT_FALSE(fs::exists(Path("raw.BMP")));
}

TEST_F(Unpacker, OutputFileNames) {
  TQvFaxUnpacker u;
  u.SetInFileName("/d/FAX00001.APF");
  EXPECT_EQ(u.OutFileName(), "/d/FAX00001");
  EXPECT_EQ(u.OutputName("BMP"), "/d/FAX00001.BMP");
  u.SetOutFileName("/e/page.bmp");
  u.SetInFileName("/d/FAX00001.APF");  // the same name: OutFileName stays
  EXPECT_EQ(u.OutputName("BMP"), "/e/page.bmp");
  u.SetInFileName("/d/fax00001.apf");  // another file on Linux
  EXPECT_EQ(u.InFileName(), "/d/fax00001.apf");
  EXPECT_EQ(u.OutputName("BMP"), "/d/fax00001.BMP");
  u.SetInFileName("/d/FAX00001.APF");
  u.SetOutFileName("");
  EXPECT_EQ(u.OutputName("PCX"), "/d/FAX00001.PCX");
  u.SetInFileName("/d.x/noext");
  EXPECT_EQ(u.OutputName("DCX"), "/d.x/noext.DCX");
}

// BMP, PCX and DCX layouts, and BMP and PCX read back by netpbm.
TEST_F(Unpacker, FilesOpenInIndependentReaders) {
  TFaxPageImage page = test::MakePage(test::TPageKind::Photo, 1728, 120, 3);
  for (uint32_t y = 0; y < 120; ++y)
    for (uint32_t x = 1200; x < 1728; ++x) page.SetPixel(x, y, false);  // trimmed to 1200
  page.HighRes = true;
  TQvFaxUnpacker u;
  u.SetInFileName(MakeFile("photo.apf", {page}));
  const TFaxPageImage img = u.UnpackPageToBitmap(1);
  ASSERT_EQ(img.Width(), 1200u);
  ASSERT_EQ(img.Height(), 120u);

  u.UnpackPageToBmp(1);
  u.UnpackPageToPcx(1);
  u.UnpackPageToDcx(1);
  const Bytes bmp = ReadAll(Path("photo.BMP")), pcx = ReadAll(Path("photo.PCX")), dcx = ReadAll(Path("photo.DCX"));

  ASSERT_GE(bmp.size(), 62u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(Get32(bmp, 2), 152u * 120 + 62);  // 150 bytes padded to 152
  EXPECT_EQ(bmp.size(), 152u * 120 + 62);
  EXPECT_EQ(Get32(bmp, 10), 62u);
  EXPECT_EQ(Get32(bmp, 14), 40u);
  EXPECT_EQ(Get32(bmp, 18), 1200u);
  EXPECT_EQ(Get32(bmp, 22), 120u);
  EXPECT_EQ(Get32(bmp, 54), 0u);           // black
  EXPECT_EQ(Get32(bmp, 58), 0x00FFFFFFu);  // white

  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(pcx[0], 10);
  EXPECT_EQ(pcx[1], 2);
  EXPECT_EQ(pcx[2], 1);
  EXPECT_EQ(pcx[3], 1);
  EXPECT_EQ(Get16(pcx, 8), 1199u);
  EXPECT_EQ(Get16(pcx, 10), 119u);
  EXPECT_EQ(pcx[65], 1);
  EXPECT_EQ(Get16(pcx, 66), 150u);

  ASSERT_EQ(dcx.size(), 4100 + pcx.size());
  EXPECT_EQ(Get32(dcx, 0), 987654321u);
  EXPECT_EQ(Get32(dcx, 4), 4100u);
  EXPECT_EQ(Get32(dcx, 8), 0u);
  EXPECT_TRUE(std::equal(pcx.begin(), pcx.end(), dcx.begin() + 4100));

  for (const auto& [tool, file] : {std::pair{"bmptopnm", "photo.BMP"}, std::pair{"pcxtoppm", "photo.PCX"}}) {
    Pnm pnm;
    ASSERT_TRUE(ReadWithNetpbm(tool, Path(file), pnm)) << tool;
    ASSERT_EQ(pnm.width, img.Width()) << tool;
    ASSERT_EQ(pnm.height, img.Height()) << tool;
    for (uint32_t y = 0; y < img.Height(); ++y)
      for (uint32_t x = 0; x < img.Width(); ++x) ASSERT_EQ(pnm.At(x, y), img.Pixel(x, y)) << tool << " " << x << "," << y;
  }
}

TEST_F(Unpacker, PcxRunCoding) {
  // Row bytes (after inversion): FF x 70 (runs of 63 and 7), 3F, C5 (single
  // byte at or above C0), then FF padding.
  TFaxPageImage img(8 * 74, 1);
  img.Row(0)[70] = 0xC0;
  img.Row(0)[71] = 0x3A;
  const Bytes pcx = EncodePcx(img);
  const Bytes body(pcx.begin() + 128, pcx.end());
  const Bytes want = {0xFF, 0xFF, 0xC7, 0xFF, 0x3F, 0xC1, 0xC5, 0xC2, 0xFF};
  EXPECT_EQ(body, want);
}

TEST_F(Unpacker, TallPagesAndBmpLimit) {
  // 32769 lines: too many rows for a BMP; made double height, too many for
  // the image store.
  TApfWriter w;
  ASSERT_EQ(w.CreateFaxFile(Path("tall.apf")), 0);
  ASSERT_EQ(w.BeginPage(pfLineLengths), 0);
  const Bytes line = EncodeLine({1728, 0, false}, Bytes(216, 0x80));
  for (int i = 0; i < 32769; ++i) ASSERT_EQ(w.AppendLineRecord(line), 0);
  ASSERT_EQ(w.AppendLineRecord(EncodeEndOfPage()), 0);
  ASSERT_EQ(w.EndPage(), 0);
  ASSERT_EQ(w.FinishFaxFile(""), 0);
  TQvFaxUnpacker u;
  u.SetInFileName(Path("tall.apf"));
  u.SetAutoScaleMode(TAutoScaleMode::asNone);
  EXPECT_EQ(Code([&] { u.UnpackPageToBmp(1); }), -ecBmpTooTall);
  EXPECT_FALSE(fs::exists(Path("tall.BMP")));
  u.SetScaling(true);
  u.SetVertDiv(2);
  u.UnpackPageToBmp(1);
  EXPECT_EQ(Get32(ReadAll(Path("tall.BMP")), 22), 16384u);
  u.SetAutoScaleMode(TAutoScaleMode::asDoubleHeight);
  EXPECT_EQ(Code([&] { u.UnpackPageToBitmap(1); }), -ecOutOfMemory);
}

}  // namespace
}  // namespace qv
