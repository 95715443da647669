// Cross-check of the MH codec with libtiff's CCITT codec, TIFF and PBM
// interchange, and the qvfax verbs run as a program.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/tiff/interchange.h"
#include "faxdoc/mhdecode.h"
#include "faxdoc/mhencode.h"
#include "faxdoc/tiff/pdfexport.h"
#include "../pagegen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::TPageKind;

class FaxdocInterchange : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv_tif_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

struct TCorpusPage {
  std::string Name;
  TFaxPageImage Image;
};

// Text, dithered photo, noise, all black, all white; 1728 and 2048 wide;
// normal and fine (twice the lines).
std::vector<TCorpusPage> Corpus() {
  std::vector<TCorpusPage> pages;
  uint32_t seed = 1;
  for (TPageKind kind : {TPageKind::Text, TPageKind::Photo, TPageKind::Noise, TPageKind::Black,
                         TPageKind::White})
    for (uint32_t width : {1728u, 2048u})
      for (bool fine : {false, true}) {
        TFaxPageImage img = test::MakePage(kind, width, fine ? 240 : 120, seed++);
        img.HighRes = fine;
        pages.push_back({std::string(test::PageKindName(kind)) + "/" + std::to_string(width) +
                             (fine ? "/fine" : "/normal"),
                         std::move(img)});
      }
  return pages;
}

Bytes EncodeOurs(const TFaxPageImage& img) {
  Bytes out;
  for (uint32_t y = 0; y < img.Height(); ++y) {
    const Bytes line = EncodeLine({img.Width(), 0, false}, img.RowSpan(y));
    out.insert(out.end(), line.begin(), line.end());
  }
  const auto eop = EncodeEndOfPage();
  out.insert(out.end(), eop.begin(), eop.end());
  return out;
}

// Our MH data as the strip of a G3 TIFF, decoded by libtiff.
TFaxPageImage DecodeWithLibtiff(const std::string& path, const TFaxPageImage& like, const Bytes& mh) {
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(t, nullptr);
    SetClassFFields(t, like);
    EXPECT_EQ(TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(mh.data()), tmsize_t(mh.size())), tmsize_t(mh.size()));
    TIFFClose(t);
  }
  TFaxPageImage out(like.Width(), like.Height());
  TIFF* t = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(t, nullptr);
  for (uint32_t y = 0; y < like.Height(); ++y) EXPECT_GE(TIFFReadScanline(t, out.Row(y), y, 0), 0);
  TIFFClose(t);
  return out;
}

// libtiff's G3 1-D coding of a page (its raw strip), decoded by ours.
TFaxPageImage DecodeLibtiffStripWithOurs(const std::string& path, const TFaxPageImage& img) {
  EXPECT_EQ(WriteTiffClassF(path, {img}), 0);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(t, nullptr);
  Bytes raw(size_t(TIFFRawStripSize(t, 0)));
  EXPECT_EQ(TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size())), tmsize_t(raw.size()));
  TIFFClose(t);
  TFaxPageImage out(img.Width(), 0);
  TMhDecoder d(img.Width(), [&out](std::span<const uint8_t> row) { out.AppendRow(row); });
  d.Feed(raw);
  // TIFF strips carry no return-to-control signal, and a line counts only
  // once the next EOL closes it: close the strip as a sender would.
  d.Feed(EncodeEndOfPage());
  d.Finish();
  EXPECT_EQ(d.InvalidCodes(), 0u);
  return out;
}

TEST_F(FaxdocInterchange, LibtiffDecodesOurPagesAndWeDecodeLibtiffs) {
  for (const TCorpusPage& page : Corpus()) {
    const TFaxPageImage theirs = DecodeWithLibtiff(Path("ours.tif"), page.Image, EncodeOurs(page.Image));
    EXPECT_TRUE(theirs == page.Image) << page.Name << ": libtiff decodes our page differently";
    const TFaxPageImage ours = DecodeLibtiffStripWithOurs(Path("theirs.tif"), page.Image);
    EXPECT_EQ(ours.Height(), page.Image.Height()) << page.Name;
    EXPECT_TRUE(ours == page.Image) << page.Name << ": we decode libtiff's page differently";
  }
}

// Every run length of both colours, through libtiff's decoder.
TEST_F(FaxdocInterchange, LibtiffAgreesOnEveryRunLength) {
  for (uint32_t width : {1728u, 2048u}) {
    TFaxPageImage img(width, 0);
    for (uint32_t len = 1; len < width; ++len) {
      Bytes a(width / 8, 0), b(width / 8, 0);
      for (uint32_t x = 0; x < len; ++x) a[x / 8] |= uint8_t(0x80 >> (x % 8));
      for (uint32_t x = width - len; x < width; ++x) b[x / 8] |= uint8_t(0x80 >> (x % 8));
      img.AppendRow(a);
      img.AppendRow(b);
    }
    EXPECT_TRUE(DecodeWithLibtiff(Path("runs.tif"), img, EncodeOurs(img)) == img) << width;
  }
}

// Bilevel TIFFs in every compression libtiff writes, both photometric
// interpretations, come in as the same image.
TEST_F(FaxdocInterchange, ImportsBilevelTiffOfAnyCompression) {
  const TFaxPageImage img = test::MakePage(TPageKind::Text, 1000, 90, 4);
  struct Case {
    uint16_t compression;
    uint32_t g3options;
    uint16_t photometric;
  };
  for (const Case& c : {Case{COMPRESSION_NONE, 0, PHOTOMETRIC_MINISWHITE},
                        Case{COMPRESSION_NONE, 0, PHOTOMETRIC_MINISBLACK},
                        Case{COMPRESSION_PACKBITS, 0, PHOTOMETRIC_MINISWHITE},
                        Case{COMPRESSION_CCITTFAX3, 0, PHOTOMETRIC_MINISWHITE},
                        Case{COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, PHOTOMETRIC_MINISWHITE},
                        Case{COMPRESSION_CCITTFAX4, 0, PHOTOMETRIC_MINISBLACK}}) {
    const std::string path = Path("in.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.Width());
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.Height());
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    if (c.compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, c.g3options);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TFaxPageImage stored = img;
    if (c.photometric == PHOTOMETRIC_MINISBLACK) stored.Invert();
    for (uint32_t y = 0; y < img.Height(); ++y) ASSERT_GE(TIFFWriteScanline(t, stored.Row(y), y, 0), 0);
    TIFFClose(t);

    std::vector<TFaxPageImage> pages;
    ASSERT_EQ(ReadImagePages(path, pages), 0) << c.compression;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0] == img) << "compression " << c.compression << " photometric " << c.photometric;
    EXPECT_TRUE(pages[0].HighRes);
  }
}

TEST_F(FaxdocInterchange, ApfTiffPbmRoundTrips) {
  std::vector<TFaxPageImage> pages;
  for (const TCorpusPage& p : Corpus())
    if (p.Name.rfind("text", 0) == 0 || p.Name.rfind("photo/1728", 0) == 0) pages.push_back(p.Image);
  ASSERT_EQ(WriteApfFromImages(Path("a.apf"), pages, false), 0);
  std::vector<TFaxPageImage> back;
  ASSERT_EQ(ReadApfPages(Path("a.apf"), 0, back), 0);
  ASSERT_EQ(back.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_TRUE(back[i] == pages[i]) << i;
    EXPECT_EQ(back[i].HighRes, pages[i].HighRes) << i;
  }

  ASSERT_EQ(WriteTiffClassF(Path("a.tif"), back), 0);
  std::vector<TFaxPageImage> fromTiff;
  ASSERT_EQ(ReadImagePages(Path("a.tif"), fromTiff), 0);
  ASSERT_EQ(fromTiff.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_TRUE(fromTiff[i] == pages[i]) << i;
    EXPECT_EQ(fromTiff[i].HighRes, pages[i].HighRes) << i;
  }

  ASSERT_EQ(WritePbm(Path("a.pbm"), back), 0);
  std::vector<TFaxPageImage> fromPbm;
  ASSERT_EQ(ReadImagePages(Path("a.pbm"), fromPbm), 0);
  ASSERT_EQ(fromPbm.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(fromPbm[i] == pages[i]) << i;

  // A narrow image lands on a 1728-pixel page, left-aligned; an image wider
  // than 2048 is cut to a 2048-pixel page.
  TFaxPageImage narrow = test::MakePage(TPageKind::Noise, 100, 4, 9);
  TFaxPageImage wide = test::MakePage(TPageKind::Noise, 2500, 4, 9);
  ASSERT_EQ(WriteApfFromImages(Path("b.apf"), {narrow, wide}, true), 0);
  ASSERT_EQ(ReadApfPages(Path("b.apf"), 0, back), 0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Width(), 1728u);
  EXPECT_EQ(back[1].Width(), 2048u);
  EXPECT_TRUE(back[0].HighRes);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 1728; ++x) ASSERT_EQ(back[0].Pixel(x, y), x < 100 && narrow.Pixel(x, y));
    for (uint32_t x = 0; x < 2048; ++x) ASSERT_EQ(back[1].Pixel(x, y), wide.Pixel(x, y));
  }
}

TEST_F(FaxdocInterchange, RefusesBadImages) {
  std::vector<TFaxPageImage> pages;
  auto write = [this](const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  };
  EXPECT_EQ(ReadImagePages(Path("missing.tif"), pages), -ecFileNotFound);
  EXPECT_EQ(ReadImagePages(write("x.txt", "hello"), pages), -ecUnsupportedGraphics);
  EXPECT_EQ(ReadImagePages(write("t.tif", "II*\0garbage"), pages), -ecUnsupportedGraphics);
  EXPECT_EQ(ReadImagePages(write("big.pbm", "P4\n99999999 5\n"), pages), -ecUnsupportedGraphics);
  EXPECT_EQ(ReadImagePages(write("short.pbm", "P4\n16 4\n\x01\x02"), pages), -ecDeviceRead);
  EXPECT_EQ(ReadImagePages(write("p1.pbm", "P1\n# c\n3 2\n1 0 1\n0 1 2\n"), pages), -ecUnsupportedGraphics);
  ASSERT_EQ(ReadImagePages(write("p1ok.pbm", "P1\n# c\n3 2\n1 0 1\n010\n"), pages), 0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Row(0)[0], 0xA0);
  EXPECT_EQ(pages[0].Row(1)[0], 0x40);
  // An 8-bit greyscale TIFF is not a fax image.
  TIFF* t = TIFFOpen(Path("grey.tif").c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  uint8_t row[8] = {};
  TIFFWriteScanline(t, row, 0, 0);
  TIFFClose(t);
  EXPECT_EQ(ReadImagePages(Path("grey.tif"), pages), -ecUnsupportedGraphics);
}

// The command-line verbs, run as the program.
struct TRun {
  int Status;
  std::string Out;
};

// qvfax is built beside the test program (QV_BIN_DIR names that folder).
std::string BinDir() {
  if (const char* bin = std::getenv("QV_BIN_DIR")) return bin;
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

TRun RunQvfax(const std::string& args) {
  const std::string cmd = BinDir() + "/qvfax " + args + " 2>&1";
  TRun r{-1, {}};
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST_F(FaxdocInterchange, QvfaxVerbs) {
  const TFaxPageImage a = test::MakePage(TPageKind::Text, 1728, 60, 1);
  TFaxPageImage b = test::MakePage(TPageKind::Photo, 2048, 80, 2);
  b.HighRes = true;
  ASSERT_EQ(WritePbm(Path("a.pbm"), {a}), 0);
  ASSERT_EQ(WriteTiffClassF(Path("b.tif"), {b, b}), 0);

  TRun r = RunQvfax("import " + Path("a.pbm") + " " + Path("a.apf"));
  ASSERT_EQ(r.Status, 0) << r.Out;
  r = RunQvfax("import " + Path("b.tif") + " " + Path("b.apf") + " --fine");
  ASSERT_EQ(r.Status, 0) << r.Out;
  r = RunQvfax("join " + Path("j.apf") + " " + Path("a.apf") + " " + Path("b.apf"));
  ASSERT_EQ(r.Status, 0) << r.Out;
  r = RunQvfax("info " + Path("j.apf"));
  ASSERT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(r.Out.find("Pages: 3\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Page 1: normal, 1728 pixels, line records"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Page 3: fine, 2048 pixels, line records"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("80 lines"), std::string::npos) << r.Out;

  r = RunQvfax("export " + Path("j.apf") + " --tiff " + Path("out.tif") + " --page 2");
  ASSERT_EQ(r.Status, 0) << r.Out;
  std::vector<TFaxPageImage> pages;
  ASSERT_EQ(ReadImagePages(Path("out.tif"), pages), 0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0] == b);
  r = RunQvfax("export " + Path("j.apf") + " --pbm " + Path("out.pbm"));
  ASSERT_EQ(r.Status, 0) << r.Out;
  ASSERT_EQ(ReadImagePages(Path("out.pbm"), pages), 0);
  ASSERT_EQ(pages.size(), 3u);

  // Bad input: clear message, non-zero exit.
  std::ofstream(Path("bad.apf")) << "not a fax";
  const std::pair<std::string, std::string> bad[] = {
      {"info " + Path("missing.apf"), "File not found"},
      {"info " + Path("bad.apf"), "Attempt to read beyond end of file"},
      {"export " + Path("j.apf") + " --tiff " + Path("x.tif") + " --page 4", "File is not an APF file"},
      {"export " + Path("j.apf"), "usage"},
      {"import " + Path("bad.apf") + " " + Path("x.apf"), "Unsupported graphics file format"},
      {"join " + Path("x.apf") + " " + Path("j.apf") + " " + Path("bad.apf"), "bad.apf"},
      {"join " + Path("j.apf") + " " + Path("j.apf"), "Bad argument"},
  };
  for (const auto& [args, text] : bad) {
    r = RunQvfax(args);
    EXPECT_NE(r.Status, 0) << args;
    EXPECT_NE(r.Out.find(text), std::string::npos) << args << ": " << r.Out;
  }
  EXPECT_FALSE(fs::exists(Path("x.apf")));
}

// qvfax export --pdf: every page at its own size and resolution, 1 bit deep
// and Group 4 coded; Poppler's tools read the same pixels back.
TEST_F(FaxdocInterchange, PdfExportAtTrueSizeReadBackByPoppler) {
  const TFaxPageImage a = test::MakePage(TPageKind::Text, 1728, 1100, 3);
  TFaxPageImage b = test::MakePage(TPageKind::Text, 2048, 2200, 4);
  b.HighRes = true;
  ASSERT_EQ(WriteApfFromImages(Path("a.apf"), {a}, false), 0);
  ASSERT_EQ(WriteApfFromImages(Path("b.apf"), {b}, true), 0);
  ASSERT_EQ(JoinFaxFiles(Path("ab.apf"), {Path("a.apf"), Path("b.apf")}), 0);
  TRun r = RunQvfax("export " + Path("ab.apf") + " --pdf " + Path("ab.pdf"));
  ASSERT_EQ(r.Status, 0) << r.Out;

  // 1728 pixels at 204 per inch are 609.882 points, 2048 are 722.823;
  // 1100 normal rows at 98 per inch 808.163, 2200 fine rows at 196 the same.
  const auto run = [](const std::string& cmd) {
    TRun out{-1, {}};
    if (std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
      std::array<char, 4096> buf;
      for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.Out.append(buf.data(), n);
      const int st = ::pclose(p);
      out.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return out;
  };
  r = run("pdfinfo -f 1 -l 2 " + Path("ab.pdf"));
  ASSERT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(r.Out.find("Page    1 size:  609.882 x 808.163 pts"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Page    2 size:  722.823 x 808.163 pts"), std::string::npos) << r.Out;
  r = run("pdfimages -list " + Path("ab.pdf"));
  EXPECT_NE(r.Out.find("1728  1100  gray    1   1  ccitt  no"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("204    98"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2048  2200  gray    1   1  ccitt  no"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("204   196"), std::string::npos) << r.Out;
  // Small: a text page takes far less than its raw bits.
  EXPECT_LT(fs::file_size(Path("ab.pdf")), (216u * 1100 + 256u * 2200) / 4);

  // The images read back pixel for pixel (pdfimages writes PBM for 1 bit).
  ASSERT_EQ(run("pdfimages " + Path("ab.pdf") + " " + Path("img")).Status, 0);
  std::vector<TFaxPageImage> back;
  ASSERT_EQ(ReadPbmPages(Path("img-000.pbm"), back), 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0] == a);
  ASSERT_EQ(ReadPbmPages(Path("img-001.pbm"), back), 0);
  ASSERT_EQ(back.size(), 1u);
  TFaxPageImage plainB = b;
  plainB.HighRes = false;
  EXPECT_TRUE(back[0] == plainB);

  // One page; a page that is not there or a damaged file: no PDF at all.
  r = RunQvfax("export " + Path("ab.apf") + " --pdf " + Path("two.pdf") + " --page 2");
  ASSERT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(run("pdfinfo " + Path("two.pdf")).Out.find("Pages:           1"), std::string::npos);
  r = RunQvfax("export " + Path("ab.apf") + " --pdf " + Path("none.pdf") + " --page 3");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("File is not an APF file (error 8001)"), std::string::npos) << r.Out;
  EXPECT_FALSE(fs::exists(Path("none.pdf")));
}

}  // namespace
}  // namespace qv
