// APF files on disk: headers, page walking, the converter's and the
// receiving session's writing paths, joining and appending, bad files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/mhencode.h"
#include "faxdoc/pagedecode.h"
#include "pagegen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class FaxdocApfFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv_apf_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }

  // A converted file: each page a few coded lines (page i has i + 2 lines,
  // line k of it inked at a place of its own) and the end-of-page record.
  std::string MakeFile(const std::string& name, int pages, const std::string& station = "STATION",
                       uint16_t flags = 0, int tag = 0) {
    TApfWriter w;
    EXPECT_EQ(w.CreateFaxFile(Path(name)), 0);
    const uint32_t width = (flags & pfWide) ? 2048 : 1728;
    for (int p = 0; p < pages; ++p) {
      EXPECT_EQ(w.BeginPage(uint16_t(pfLineLengths | flags)), 0);
      for (int k = 0; k < p + 2; ++k) {
        Bytes raster(width / 8, 0);
        raster[(tag * 7 + p * 13 + k) % raster.size()] = 0x3C;
        EXPECT_EQ(w.AppendLineRecord(EncodeLine({width, 0, false}, raster)), 0);
      }
      EXPECT_EQ(w.AppendLineRecord(EncodeEndOfPage()), 0);
      EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.FinishFaxFile(station), 0);
    return Path(name);
  }

  static std::vector<TFaxPageImage> DecodeAll(const std::string& path) {
    TFaxFileHeader h;
    EXPECT_EQ(ReadFaxHeader(path, h), 0);
    std::vector<TFaxPageImage> pages;
    for (uint32_t n = 1; n <= h.PageCount; ++n) {
      TFaxPageImage img;
      EXPECT_EQ(DecodeApfPageImage(path, n, img), 0) << "page " << n;
      pages.push_back(img);
    }
    return pages;
  }

  fs::path dir_;
};

TEST_F(FaxdocApfFile, HeaderChecksAndErrors) {
  // Signature but shorter than a header: IsAPFFile looks at 6 bytes only.
  WriteAll(Path("short.apf"), Bytes{'A', 'P', 'F', '1', '0', 0x1A, 0, 0, 0});
  TFaxFileHeader h;
  EXPECT_TRUE(IsAPFFile(Path("short.apf")));
  EXPECT_EQ(ReadFaxHeader(Path("short.apf"), h), -ecReadPastEOF);

  Bytes wrong(64, 0);
  std::copy_n("APF11\x1A", 6, wrong.begin());
  WriteAll(Path("wrong.apf"), wrong);
  EXPECT_FALSE(IsAPFFile(Path("wrong.apf")));
  EXPECT_EQ(ReadFaxHeader(Path("wrong.apf"), h), -ecNotAPFFile);

  EXPECT_FALSE(IsAPFFile(Path("missing.apf")));
  EXPECT_FALSE(IsAPFFile(""));
  EXPECT_EQ(ReadFaxHeader("", h), -ecFileNotFound);
  EXPECT_EQ(ReadFaxHeader(Path("missing.apf"), h), -ENOENT);
  EXPECT_FALSE(IsAPFFile(dir_.string()));  // a folder cannot be read
}

TEST_F(FaxdocApfFile, ConvertedFileLayout) {
  const std::string path = MakeFile("conv.apf", 2, "+1 555 0100", pfHighRes);
  const Bytes raw = ReadAll(path);
  ASSERT_GE(raw.size(), 64u);
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 6), (Bytes{'A', 'P', 'F', '1', '0', 0x1A}));
  EXPECT_EQ(raw[10], 11);
  EXPECT_EQ(std::string(raw.begin() + 11, raw.begin() + 31), "+1 555 0100         ");
  EXPECT_EQ(raw[32] | raw[33] << 8, 2);
  EXPECT_EQ(raw[34], 64);
  EXPECT_TRUE(std::all_of(raw.begin() + 38, raw.begin() + 64, [](uint8_t b) { return b == 0; }));

  TApfReader r;
  ASSERT_EQ(r.Open(path), 0);
  EXPECT_NE(r.Header().DateStamp, 0u);
  TFaxPageHeader page;
  ASSERT_EQ(r.FindPage(1, page), 0);
  EXPECT_EQ(page.PageFlags, pfLineLengths | pfHighRes);
  // Records: the page's lines, then the end-of-page record.
  std::vector<Bytes> records;
  ASSERT_EQ(r.ReadPageData([&](std::span<const uint8_t> rec) {
    records.emplace_back(rec.begin(), rec.end());
    return true;
  }),
            0);
  ASSERT_EQ(records.size(), 3u);
  const auto eop = EncodeEndOfPage();
  EXPECT_EQ(records.back(), Bytes(eop.begin(), eop.end()));
  EXPECT_EQ(records[0][0], 0x00);
  EXPECT_EQ(records[0][1], 0x80);
  // DataLength counts the count words too.
  size_t total = 0;
  for (const Bytes& rec : records) total += 2 + rec.size();
  EXPECT_EQ(page.DataLength, total);

  EXPECT_EQ(r.FindPage(3, page), -ecNotAPFFile);  // PageCount + 1
  EXPECT_EQ(r.FindPage(0, page), -ecNotAPFFile);
  ASSERT_EQ(r.FindPage(2, page), 0);

  const auto pages = DecodeAll(path);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Height(), 2u);
  EXPECT_EQ(pages[1].Height(), 3u);
  EXPECT_TRUE(pages[1].HighRes);
}

TEST_F(FaxdocApfFile, StationIdentifierRules) {
  struct Case {
    std::string id;
    uint8_t length;
    std::string stored;
  };
  for (const Case& c : {Case{"1234567890123456789012345", 20, "12345678901234567890"},
                        Case{"ABC", 3, "ABC                 "}, Case{"", 0, std::string(20, ' ')}}) {
    const std::string path = MakeFile("st.apf", 1, c.id);
    const Bytes raw = ReadAll(path);
    EXPECT_EQ(raw[10], c.length) << c.id;
    EXPECT_EQ(std::string(raw.begin() + 11, raw.begin() + 31), c.stored) << c.id;
    TFaxFileHeader h;
    ASSERT_EQ(ReadFaxHeader(path, h), 0);
    EXPECT_EQ(h.Station(), c.stored.substr(0, c.length));
  }
}

TEST(FaxdocDosDate, PacksLocalTimeAndRejectsOtherCenturies) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;  // December
  t.tm_mday = 12;
  t.tm_hour = 15;
  t.tm_min = 29;
  t.tm_sec = 59;
  EXPECT_EQ(DosDateStamp(t), (46u << 25) | (12u << 21) | (12u << 16) | (15u << 11) | (29u << 5) | 29u);
  t.tm_year = 1979 - 1900;
  EXPECT_EQ(DosDateStamp(t), 0u);
  t.tm_year = 2100 - 1900;
  EXPECT_EQ(DosDateStamp(t), 0u);
  t.tm_year = 1980 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  EXPECT_EQ(DosDateStamp(t), (1u << 21) | (1u << 16));
}

// The write buffer: data of every size around 4096 lands byte for byte.
TEST_F(FaxdocApfFile, BufferedWritesKeepEveryByte) {
  TApfWriter w;
  ASSERT_EQ(w.CreateFaxFile(Path("buf.apf")), 0);
  ASSERT_EQ(w.BeginPage(0), 0);
  Bytes expect;
  uint8_t v = 1;
  for (size_t n : {size_t(1), size_t(4000), size_t(95), size_t(4096), size_t(9000), size_t(3), size_t(12288)}) {
    Bytes chunk(n);
    for (uint8_t& b : chunk) b = v++;
    ASSERT_EQ(w.AppendPageData(chunk), 0);
    expect.insert(expect.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(w.Position(), 64 + 16 + expect.size());
  }
  ASSERT_EQ(w.EndPage(), 0);
  ASSERT_EQ(w.FinishFaxFile("X"), 0);
  const Bytes raw = ReadAll(Path("buf.apf"));
  ASSERT_EQ(raw.size(), 80 + expect.size());
  EXPECT_EQ(Bytes(raw.begin() + 80, raw.end()), expect);
  EXPECT_EQ(raw[64] | raw[65] << 8 | raw[66] << 16, int(expect.size()));
}

TEST_F(FaxdocApfFile, AbandonDeletesTheFile) {
  TApfWriter w;
  ASSERT_EQ(w.CreateFaxFile(Path("gone.apf")), 0);
  ASSERT_EQ(w.BeginPage(pfLineLengths), 0);
  w.Abandon();
  EXPECT_FALSE(fs::exists(Path("gone.apf")));
}

// The receiving session's path: the file is valid after every page, and a
// page its writer never ended is not counted.
TEST_F(FaxdocApfFile, ReceivedFileIsValidAfterEveryPage) {
  const std::string path = Path("rx.apf");
  TApfWriter w;
  ASSERT_EQ(w.CreateReceiveFile(path, "PROV"), 0);
  {
    const Bytes raw = ReadAll(path);
    ASSERT_EQ(raw.size(), 64u);
    EXPECT_EQ(raw[10], 20);
    EXPECT_EQ(std::string(raw.begin() + 11, raw.begin() + 31), "PROV                ");
    EXPECT_NE(raw[6] | raw[7] | raw[8] | raw[9], 0);
  }
  const TFaxPageImage img = test::MakePage(test::TPageKind::Text, 1728, 100, 2);
  Bytes stream;
  for (uint32_t y = 0; y < img.Height(); ++y) {
    const Bytes line = EncodeLine({1728, 0, false}, img.RowSpan(y));
    stream.insert(stream.end(), line.begin(), line.end());
  }
  const auto eop = EncodeEndOfPage();
  stream.insert(stream.end(), eop.begin(), eop.end());

  for (int page = 1; page <= 2; ++page) {
    ASSERT_EQ(w.BeginPage(pfHighRes), 0);
    for (size_t i = 0; i < stream.size(); i += 700)
      ASSERT_EQ(w.AppendPageData(std::span(stream).subspan(i, std::min<size_t>(700, stream.size() - i))), 0);
    ASSERT_EQ(w.EndReceivedPage("REMOTE " + std::to_string(page)), 0);
    TFaxFileHeader h;
    ASSERT_EQ(ReadFaxHeader(path, h), 0);
    EXPECT_EQ(h.PageCount, page);
    EXPECT_EQ(h.Station(), "REMOTE " + std::to_string(page));
    TFaxPageImage got;
    TPageDecodeResult res;
    ASSERT_EQ(DecodeApfPageImage(path, uint32_t(page), got, {}, &res), 0);
    EXPECT_EQ(res.Page.DataLength, stream.size());
    EXPECT_EQ(res.Page.PageFlags, pfHighRes);
    EXPECT_TRUE(got == img) << "page " << page;
  }
  // A third page cut off by a lost call.
  ASSERT_EQ(w.BeginPage(0), 0);
  ASSERT_EQ(w.AppendPageData(std::span(stream).first(300)), 0);
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(DecodeAll(path).size(), 2u);
}

TEST_F(FaxdocApfFile, JoinOneFileIsByteIdentical) {
  const std::string a = MakeFile("a.apf", 2);
  ASSERT_EQ(JoinFaxFiles(Path("out.apf"), {a}), 0);
  EXPECT_EQ(ReadAll(Path("out.apf")), ReadAll(a));
}

TEST_F(FaxdocApfFile, JoinTwoAndThreePages) {
  const std::string a = MakeFile("a.apf", 2, "FIRST", 0, 1);
  const std::string b = MakeFile("b.apf", 3, "SECOND", pfWide | pfHighRes, 2);
  ASSERT_EQ(JoinFaxFiles(Path("out.apf"), {a, b}), 0);
  const Bytes out = ReadAll(Path("out.apf")), ra = ReadAll(a), rb = ReadAll(b);
  TFaxFileHeader h, ha;
  ASSERT_EQ(ReadFaxHeader(Path("out.apf"), h), 0);
  ASSERT_EQ(ReadFaxHeader(a, ha), 0);
  EXPECT_EQ(h.PageCount, 5);
  h.PageCount = ha.PageCount;
  EXPECT_EQ(h.Pack(), ha.Pack());  // otherwise the first file's header
  EXPECT_EQ(out.size(), ra.size() + rb.size() - 64);

  auto pages = DecodeAll(Path("out.apf"));
  auto pa = DecodeAll(a), pb = DecodeAll(b);
  pa.insert(pa.end(), pb.begin(), pb.end());
  ASSERT_EQ(pages.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(pages[i] == pa[i]) << "page " << i + 1;
  EXPECT_EQ(pages[4].Width(), 2048u);
}

TEST_F(FaxdocApfFile, JoinRefusesBadInputsAndCutsUnfinishedPages) {
  const std::string a = MakeFile("a.apf", 2, "A", 0, 1);
  const std::string b = MakeFile("b.apf", 1, "B", 0, 2);
  Bytes bad(100, 0);
  WriteAll(Path("bad.apf"), bad);
  EXPECT_EQ(JoinFaxFiles(Path("out.apf"), {a, Path("bad.apf")}), -ecNotAPFFile);
  EXPECT_FALSE(fs::exists(Path("out.apf")));
  EXPECT_EQ(JoinFaxFiles(Path("out.apf"), {Path("bad.apf"), a}), -ecNotAPFFile);
  EXPECT_EQ(JoinFaxFiles(Path("out.apf"), {a, Path("missing.apf")}), -ENOENT);
  // The last input's page runs past its end: joining it would carry the
  // damage on (it used to be copied as it was).
  const Bytes whole = ReadAll(b);
  WriteAll(Path("cut.apf"), Bytes(whole.begin(), whole.end() - 10));
  EXPECT_EQ(JoinFaxFiles(Path("out.apf"), {a, Path("cut.apf")}), -ecReadPastEOF);
  EXPECT_FALSE(fs::exists(Path("out.apf")));
  // An output that is one of the inputs would be emptied before it is read.
  const Bytes before = ReadAll(a);
  EXPECT_EQ(JoinFaxFiles(a, {b, a}), -ecBadArgument);
  EXPECT_EQ(ReadAll(a), before);

  // a with the start of a page its writer never finished.
  Bytes ra = ReadAll(a);
  ra.insert(ra.end(), {0x40, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80});
  WriteAll(Path("a2.apf"), ra);
  ASSERT_EQ(JoinFaxFiles(Path("out.apf"), {Path("a2.apf"), b}), 0);
  auto pages = DecodeAll(Path("out.apf"));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[2] == DecodeAll(b)[0]);
}

TEST_F(FaxdocApfFile, AppendInPlace) {
  const std::string a = MakeFile("a.apf", 2, "TARGET", 0, 1);
  const std::string b = MakeFile("b.apf", 3, "SOURCE", 0, 2);
  const Bytes before = ReadAll(a);
  ASSERT_EQ(AppendFaxFile(a, b), 0);
  TFaxFileHeader h, old = TFaxFileHeader::Unpack(std::span<const uint8_t, 64>(before.data(), 64));
  ASSERT_EQ(ReadFaxHeader(a, h), 0);
  EXPECT_EQ(h.PageCount, 5);
  EXPECT_EQ(h.Station(), "TARGET");
  EXPECT_EQ(h.DateStamp, old.DateStamp);
  auto pages = DecodeAll(a);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_TRUE(pages[4] == DecodeAll(b)[2]);
  EXPECT_EQ(AppendFaxFile(a, Path("missing.apf")), -ENOENT);
}

// Damaged files: errors, never a crash, a hang or a huge allocation.
TEST_F(FaxdocApfFile, DamagedFiles) {
  const std::string a = MakeFile("a.apf", 2);
  Bytes raw = ReadAll(a);
  TFaxPageHeader page;
  {
    Bytes absurd = raw;
    absurd[32] = absurd[33] = 0xFF;  // 65535 pages
    WriteAll(Path("absurd.apf"), absurd);
    TApfReader r;
    ASSERT_EQ(r.Open(Path("absurd.apf")), 0);
    EXPECT_EQ(r.FindPage(2, page), 0);
    EXPECT_EQ(r.FindPage(3, page), -ecReadPastEOF);
    EXPECT_EQ(r.FindPage(65535, page), -ecReadPastEOF);
  }
  {
    // A raw page claiming 4 GB of data that is not there.
    Bytes huge(raw.begin(), raw.begin() + 64);
    huge[32] = 1;
    huge[33] = 0;
    Bytes header{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    huge.insert(huge.end(), header.begin(), header.end());
    huge.insert(huge.end(), {0x00, 0x80, 0xB2, 0x59, 0x01});
    WriteAll(Path("huge.apf"), huge);
    TFaxPageImage img;
    EXPECT_EQ(DecodeApfPageImage(Path("huge.apf"), 1, img), -ecNotAPFFile);
    // The same as line records: a record count far beyond the data.
    huge[64 + 4] = pfLineLengths;
    WriteAll(Path("huge2.apf"), huge);
    EXPECT_EQ(DecodeApfPageImage(Path("huge2.apf"), 1, img), -ecNotAPFFile);
  }
  {
    // Truncated in the middle of page 2.
    Bytes cut(raw.begin(), raw.end() - 10);
    WriteAll(Path("cut.apf"), cut);
    TFaxPageImage img;
    EXPECT_EQ(DecodeApfPageImage(Path("cut.apf"), 1, img), 0);
    // Line records that end early have lost the end of the page: not a page.
    EXPECT_EQ(DecodeApfPageImage(Path("cut.apf"), 2, img), -ecNotAPFFile);
  }
}

// A wide converted page whose top margin lines are the fixed 1728-pixel
// white line loses those lines; a page with ink only on its left keeps its
// full width in the decoded image.
TEST_F(FaxdocApfFile, DecodedPageRules) {
  TApfWriter w;
  ASSERT_EQ(w.CreateFaxFile(Path("wide.apf")), 0);
  ASSERT_EQ(w.BeginPage(pfLineLengths | pfWide), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(w.AppendLineRecord(WhiteLine1728()), 0);
  Bytes raster(256, 0);
  raster[0] = 0x80;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(w.AppendLineRecord(EncodeLine({2048, 50, false}, raster)), 0);
  ASSERT_EQ(w.AppendLineRecord(EncodeEndOfPage()), 0);
  ASSERT_EQ(w.EndPage(), 0);
  ASSERT_EQ(w.FinishFaxFile(""), 0);
  // The first record: count 6, then the coded white line.
  const Bytes raw = ReadAll(Path("wide.apf"));
  ASSERT_GT(raw.size(), 88u);
  EXPECT_EQ(Bytes(raw.begin() + 80, raw.begin() + 88), (Bytes{6, 0, 0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
  TFaxPageImage img;
  ASSERT_EQ(DecodeApfPageImage(Path("wide.apf"), 1, img), 0);
  EXPECT_EQ(img.Height(), 3u);
  EXPECT_EQ(img.Width(), 2048u);
  EXPECT_TRUE(img.Pixel(50, 0));

  TRowOptions dbl;
  dbl.DoubleHeight = true;
  ASSERT_EQ(DecodeApfPageImage(Path("wide.apf"), 1, img, dbl), 0);
  EXPECT_EQ(img.Height(), 6u);
  TRowOptions half;
  half.HalfWidth = true;
  ASSERT_EQ(DecodeApfPageImage(Path("wide.apf"), 1, img, half), 0);
  EXPECT_EQ(img.Width(), 1024u);
  EXPECT_TRUE(img.Pixel(25, 0));
}

}  // namespace
}  // namespace qv
