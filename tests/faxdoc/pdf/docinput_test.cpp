// PDF and PostScript documents as converter input: qvfax convert's pages
// against the pages Ghostscript's own fax device (tiffg3) draws from the same
// file at the same resolution; damaged, encrypted and empty documents; the
// input type by content; a long job in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <cstdlib>

#include "../convtest.h"
#include "faxdoc/docreader.h"
#include "faxdoc/faxconverter.h"
#include "faxdoc/pdf/pdfrender.h"
#include "faxdoc/tiff/interchange.h"

namespace qv {
namespace {

using namespace qv::test;

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "qv_test_docinput";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

class DocumentInput : public ScratchDir {
 protected:
  void SetUp() override {
    App();
    InstallPdfRenderer();
    ScratchDir::SetUp();
  }
};

// A PDF written by Qt, one page per size given: text in two faces and
// sizes, a frame, a hairline, a thick rule and a black box.  `text` lines
// of body text per page.
void WriteSamplePdf(const std::string& path, const std::vector<QPageSize::PageSizeId>& sizes, int lines = 30) {
  QPdfWriter pdf(QString::fromStdString(path));
  pdf.setResolution(1200);
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  pdf.setPageSize(QPageSize(sizes.front()));
  QPainter p(&pdf);
  for (size_t n = 0; n < sizes.size(); ++n) {
    if (n > 0) {
      pdf.setPageSize(QPageSize(sizes[n]));
      pdf.newPage();
    }
    const QRect page = p.viewport();
    const int inch = 1200;
    p.setPen(QPen(Qt::black, 24));
    p.drawRect(page.adjusted(inch / 2, inch / 2, -inch / 2, -inch / 2));
    p.setFont(QFont("Liberation Sans", 20, QFont::Bold));
    p.drawText(QPoint(inch, inch + inch / 2), QString("Page %1 of the print-to-fax sample").arg(n + 1));
    p.setFont(QFont("Liberation Serif", 11));
    for (int i = 0; i < lines; ++i)
      p.drawText(QPoint(inch, 2 * inch + i * 200),
                 QString("%1. The quick brown fox jumps over the lazy dog; fax 0123 456 789 at 14400 bit/s.")
                     .arg(i + 1));
    p.setPen(QPen(Qt::black, 0));
    p.drawLine(inch, page.height() - 2 * inch, page.width() - inch, page.height() - 2 * inch);
    p.fillRect(QRect(page.width() - 3 * inch, page.height() - inch * 3 / 2, inch, inch / 3), Qt::black);
  }
}

int Shell(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Qvfax() {
  const char* bin = std::getenv("QV_BIN_DIR");
  return std::string(bin ? bin : ".") + "/qvfax";
}

// Pages drawn by Ghostscript's fax device from the same file.
std::vector<TFaxPageImage> GhostscriptFaxPages(const std::string& in, bool fine, const std::string& tif) {
  const std::string res = fine ? "204x196" : "204x98";
  EXPECT_EQ(Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg3 -r" + res + " -sOutputFile=" + tif + " " + in),
            0);
  std::vector<TFaxPageImage> pages;
  EXPECT_EQ(ReadImagePages(tif, pages), 0);
  return pages;
}

// How far two rasterisers' pages differ: a black pixel of one page with no
// black pixel within two pixels of the same place on the other counts, in
// both directions.  Two renderers round glyph origins and edges their own
// way; a page drawn at another scale or place, or with something missing,
// differs by far more.
struct TDifference {
  uint32_t WorstRow = 0;  // most such pixels in one row
  uint64_t Total = 0;
};

bool BlackNear(const TFaxPageImage& img, uint32_t x, uint32_t y) {
  constexpr int kReach = 2;
  for (int dy = -kReach; dy <= kReach; ++dy)
    for (int dx = -kReach; dx <= kReach; ++dx) {
      const int64_t xx = int64_t(x) + dx, yy = int64_t(y) + dy;
      if (xx >= 0 && yy >= 0 && xx < img.Width() && yy < img.Height() && img.Pixel(uint32_t(xx), uint32_t(yy)))
        return true;
    }
  return false;
}

TDifference Compare(const TFaxPageImage& a, const TFaxPageImage& b) {
  TDifference d;
  for (uint32_t y = 0; y < std::min(a.Height(), b.Height()); ++y) {
    if (std::equal(a.RowSpan(y).begin(), a.RowSpan(y).end(), b.RowSpan(y).begin(), b.RowSpan(y).end())) continue;
    uint32_t row = 0;
    for (uint32_t x = 0; x < std::min(a.Width(), b.Width()); ++x) {
      if (a.Pixel(x, y) == b.Pixel(x, y)) continue;
      if (!BlackNear(a.Pixel(x, y) ? b : a, x, y)) ++row;
    }
    d.WorstRow = std::max(d.WorstRow, row);
    d.Total += row;
  }
  return d;
}

uint64_t BlackPixels(const TFaxPageImage& img) {
  uint64_t n = 0;
  for (uint8_t b : img.Bits()) n += uint64_t(__builtin_popcount(b));
  return n;
}

TEST_F(DocumentInput, PagesMatchGhostscriptsFaxDevice) {
  WriteSamplePdf(Path("sample.pdf"), {QPageSize::A4, QPageSize::Letter});
  // PostScript made from the same pages by Ghostscript.
  ASSERT_EQ(Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -sOutputFile=" + Path("sample.ps") + " " +
                  Path("sample.pdf")),
            0);
  struct Case {
    const char* file;
    const char* type;  // "" = found by content
    bool fine;
  };
  const Case cases[] = {{"sample.pdf", "pdf", true}, {"sample.pdf", "", false}, {"sample.ps", "", true},
                        {"sample.ps", "ps", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fine ? " fine" : " normal"));
    const std::string apf = Path("out.apf");
    std::string cmd = Qvfax() + " convert " + Path(c.file) + " " + apf + (c.fine ? " --fine" : "");
    if (*c.type) cmd += std::string(" --type ") + c.type;
    ASSERT_EQ(Shell(cmd + " >" + Path("log") + " 2>&1"), 0) << std::string(ReadFile(Path("log")).begin(),
                                                                            ReadFile(Path("log")).end());
    std::vector<TFaxPageImage> ours;
    ASSERT_EQ(ReadApfPages(apf, 0, ours), 0);
    const std::vector<TFaxPageImage> theirs = GhostscriptFaxPages(Path(c.file), c.fine, Path("gs.tif"));
    ASSERT_EQ(ours.size(), 2u);
    ASSERT_EQ(theirs.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
      SCOPED_TRACE("page " + std::to_string(n + 1));
      EXPECT_EQ(ours[n].HighRes, c.fine);
      EXPECT_EQ(ours[n].Width(), 1728u);
      // A4 is 11.69 in, Letter 11 in: 2292 and 2156 rows at 196 lines per inch.
      EXPECT_EQ(ours[n].Height(), theirs[n].Height());
      EXPECT_EQ(ours[n].Height(), (n == 0 ? 2292u : 2156u) / (c.fine ? 1 : 2));
      const TDifference d = Compare(ours[n], theirs[n]);
      EXPECT_LE(d.WorstRow, 4u) << "total " << d.Total;
      // Something was drawn: the text, the frame, the box.
      EXPECT_GT(BlackPixels(ours[n]), 20000u / (c.fine ? 1 : 2));
    }
  }
}

// Greys become a dither of about their share of black; a landscape page is
// turned to fill the portrait fax page.
TEST_F(DocumentInput, GreysAreDitheredAndLandscapePagesTurned) {
  {
    QPdfWriter pdf(QString::fromStdString(Path("grey.pdf")));
    pdf.setResolution(72);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&pdf);
    p.fillRect(QRect(100, 100, 200, 200), QColor(128, 128, 128));
    pdf.setPageSize(QPageSize(QPageSize(QPageSize::A4).size(QPageSize::Point).transposed(), QPageSize::Point));
    pdf.newPage();
    p.fillRect(QRect(0, 0, 100, 50), Qt::black);  // the top left corner of the landscape page
  }
  TQvFaxConverter c;
  c.SetInputDocumentType(DocumentTypeOfFile(Path("grey.pdf")));
  c.SetResolution(TFaxResolution::frHigh);
  c.SetDocumentFile(Path("grey.pdf"));
  c.SetOutFileName(Path("grey.apf"));
  c.ConvertToFile();
  std::vector<TFaxPageImage> pages;
  ASSERT_EQ(ReadApfPages(Path("grey.apf"), 0, pages), 0);
  ASSERT_EQ(pages.size(), 2u);
  uint64_t black = 0, all = 0;
  for (uint32_t y = 300; y < 800; ++y)
    for (uint32_t x = 300; x < 800; ++x, ++all) black += pages[0].Pixel(x, y);
  EXPECT_NEAR(double(black) / double(all), 0.5, 0.05);
  // Turned a quarter to the left: the landscape page's top left corner is
  // the portrait page's bottom left; the box's 100 points across run up 272
  // rows, its 50 points down 141 pixels to the right.
  EXPECT_EQ(pages[1].Height(), 2292u);
  EXPECT_TRUE(pages[1].Pixel(10, 2292 - 10));
  EXPECT_TRUE(pages[1].Pixel(130, 2292 - 260));
  EXPECT_FALSE(pages[1].Pixel(10, 2292 - 290));
  EXPECT_FALSE(pages[1].Pixel(160, 2292 - 10));
  EXPECT_FALSE(pages[1].Pixel(10, 10));
}

// A PostScript page that asks for a landscape size is turned like a PDF
// one; the portrait page after it is not.
TEST_F(DocumentInput, LandscapePostScriptPagesTurned) {
  WriteFile(Path("landscape.ps"), "%!PS\n"
                                  "<< /PageSize [842 595] >> setpagedevice\n"
                                  "0 545 100 50 rectfill showpage\n"  // the top left corner
                                  "<< /PageSize [595 842] >> setpagedevice\n"
                                  "0 792 100 50 rectfill showpage\n");
  for (const bool fine : {true, false}) {
    SCOPED_TRACE(fine ? "fine" : "normal");
    TQvFaxConverter c;
    c.SetInputDocumentType(TFaxInputDocumentType::idPostScript);
    c.SetResolution(fine ? TFaxResolution::frHigh : TFaxResolution::frNormal);
    c.SetDocumentFile(Path("landscape.ps"));
    c.SetOutFileName(Path("landscape.apf"));
    c.ConvertToFile();
    std::vector<TFaxPageImage> pages;
    ASSERT_EQ(ReadApfPages(Path("landscape.apf"), 0, pages), 0);
    ASSERT_EQ(pages.size(), 2u);
    // 842 points down; the box's 100 points across run up from the bottom
    // left, its 50 points down 141 pixels to the right.
    const uint32_t height = fine ? 2292 : 1146, across = fine ? 272 : 136;
    for (const TFaxPageImage& page : pages) EXPECT_EQ(page.Height(), height);
    const TFaxPageImage& turned = pages[0];
    EXPECT_TRUE(turned.Pixel(10, height - 5));
    EXPECT_TRUE(turned.Pixel(130, height - across + 10));
    EXPECT_FALSE(turned.Pixel(10, height - across - 10));
    EXPECT_FALSE(turned.Pixel(160, height - 5));
    EXPECT_FALSE(turned.Pixel(10, 5));
    EXPECT_TRUE(pages[1].Pixel(10, 5));
    EXPECT_TRUE(pages[1].Pixel(270, fine ? 130 : 60));
    EXPECT_FALSE(pages[1].Pixel(10, height - 5));
  }
}

// Documents that cannot be drawn: the error says why and no output appears.
TEST_F(DocumentInput, DamagedEncryptedAndEmptyDocuments) {
  WriteSamplePdf(Path("good.pdf"), {QPageSize::A4}, 3);
  ASSERT_EQ(Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOwnerPassword=owner -sUserPassword=secret "
                  "-sOutputFile=" +
                  Path("locked.pdf") + " " + Path("good.pdf")),
            0);
  WriteFile(Path("nopages.pdf"),
            "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
            "trailer << /Root 1 0 R >>\n%%EOF\n");
  WriteFile(Path("garbage.pdf"), "%PDF-1.7\n" + std::string(3000, '\x9c') + "\n%%EOF\n");
  WriteFile(Path("broken.ps"), "%!PS\n/Helvetica findfont 12 scalefont setfont 72 72 moveto (text) show\n"
                               "nosuchoperator\nshowpage\n");
  WriteFile(Path("empty.ps"), "%!PS\n% nothing is ever shown\n");
  struct Case {
    const char* file;
    int code;
  };
  const Case cases[] = {{"locked.pdf", -ecDocumentEncrypted}, {"nopages.pdf", -ecDocumentNoPages},
                        {"garbage.pdf", -ecDocumentDamaged},   {"broken.ps", -ecDocumentDamaged},
                        {"empty.ps", -ecDocumentNoPages},      {"missing.pdf", -ecFileNotFound}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    TQvFaxConverter c;
    c.SetInputDocumentType(std::string(k.file).ends_with(".ps") ? TFaxInputDocumentType::idPostScript
                                                                 : TFaxInputDocumentType::idPdf);
    c.SetDocumentFile(Path(k.file));
    c.SetOutFileName(Path("out.apf"));
    int code = 0;
    try {
      c.ConvertToFile();
    } catch (const EQvException& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, k.code);
    EXPECT_FALSE(fs::exists(Path("out.apf")));
  }
  // The same through qvfax: the code and its text, exit status 1.
  ASSERT_EQ(Shell(Qvfax() + " convert " + Path("locked.pdf") + " " + Path("out.apf") + " >" + Path("log") + " 2>&1"), 1);
  const Bytes log = ReadFile(Path("log"));
  EXPECT_NE(std::string(log.begin(), log.end()).find("Document is protected by a password (error 8011)"),
            std::string::npos);
}

// A document that never ends a page is stopped by the page time limit
// instead of hanging the conversion; without Ghostscript the error says so.
TEST_F(DocumentInput, EndlessPostScriptIsStopped) {
  WriteFile(Path("loop.ps"), "%!PS\n{} loop\n");
  std::unique_ptr<TFaxPageRenderer> r = MakePostScriptRenderer(1);
  ASSERT_EQ(r->Open(Path("loop.ps"), 204, 98), 0);
  TFaxPageImage page;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(r->NextPage(page, 1728), -ecDocumentDamaged);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  r->Close();
  ::setenv("QV_GHOSTSCRIPT", Path("no-such-program").c_str(), 1);
  EXPECT_EQ(MakePostScriptRenderer()->Open(Path("loop.ps"), 204, 98), -ecNoDocumentRenderer);
  ::unsetenv("QV_GHOSTSCRIPT");
}

TEST_F(DocumentInput, TypeByContentBeforeExtension) {
  struct Case {
    const char* name;
    std::string bytes;
    TFaxInputDocumentType type;
  };
  using T = TFaxInputDocumentType;
  const std::vector<Case> cases = {
      {"letter.txt", "%PDF-1.5\n...", T::idPdf},
      {"scan.tif", "junk before it\n%PDF-1.4\n", T::idPdf},
      {"a.pdf", "%!PS-Adobe-3.0\n", T::idPostScript},
      {"b", std::string("\x04%!PS\n", 6), T::idPostScript},
      {"c.doc", std::string("\xC5\xD0\xD3\xC6\0\0\0\0", 8), T::idPostScript},
      {"d.txt", std::string("II*\0\x08\0\0\0", 8), T::idTiff},
      {"e", std::string("MM\0*\0\0\0\x08", 8), T::idTiff},
      {"f", "BM\x36\x00", T::idBmp},
      {"g", std::string("\xB1\x68\xDE\x3A\0\0\0\0", 8), T::idDcx},
      {"h", std::string("\x0A\x05\x01\x01") + std::string(124, '\0'), T::idPcx},
      {"i.pdf", "no magic here", T::idPdf},
      {"j.PS", "no magic here", T::idPostScript},
      {"k.pcx", "short", T::idPcx},
      {"notes", "plain words", T::idText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path(c.name), c.bytes);
    EXPECT_EQ(DocumentTypeOfFile(Path(c.name)), c.type);
  }
}

// Peak memory of qvfax converting a document, in kilobytes.
long PeakKilobytes(const std::string& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    // A small quarantine, so that the sanitizer's held-back memory does not
    // hide how much the conversion itself keeps.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=4", 1);
    const std::string cmd = Qvfax() + " " + args + " >/dev/null 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// 500 pages are converted page by page: the peak memory is that of a short
// document, not grown with the pages.
TEST_F(DocumentInput, LongDocumentInBoundedMemory) {
  WriteSamplePdf(Path("short.pdf"), std::vector<QPageSize::PageSizeId>(20, QPageSize::A4), 2);
  WriteSamplePdf(Path("long.pdf"), std::vector<QPageSize::PageSizeId>(500, QPageSize::A4), 2);
  const long shortPeak = PeakKilobytes("convert " + Path("short.pdf") + " " + Path("short.apf"));
  const long longPeak = PeakKilobytes("convert " + Path("long.pdf") + " " + Path("long.apf"));
  ASSERT_GT(shortPeak, 0);
  ASSERT_GT(longPeak, 0);
  EXPECT_LT(longPeak, shortPeak + 32 * 1024) << shortPeak << " kB for 20 pages, " << longPeak << " kB for 500";
  TFaxFileHeader h;
  ASSERT_EQ(ReadFaxHeader(Path("long.apf"), h), 0);
  EXPECT_EQ(h.PageCount, 500);
}

}  // namespace
}  // namespace qv
