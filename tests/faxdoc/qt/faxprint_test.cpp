// Fax printing into PDF files (QPrinter's PDF output) checked with
// poppler's pdfinfo, pdftotext and pdftoppm: sheets, the placement of
// pages with four (two in landscape) per sheet, header and footer tags, the
// print log, abort through the status window, a page that fails; the
// pre-print dialog and its preferences; QImage as the reader of the
// unpacker's BMP; the qvfax unpack and print verbs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QLocale>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "faxdoc/apffile.h"
#include "faxdoc/qt/faxbitmap.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/qt/faxprinter.h"
#include "faxdoc/qt/faxprintstatus.h"
#include "faxdoc/mhencode.h"
#include "faxdoc/qt/preprintform.h"
#include "faxdoc/unpacker.h"
#include "platform/paths.h"
#include "../../common/qtapp.h"

namespace qv {
namespace {

using test::App;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string Shell(const std::string& cmd, int* status = nullptr) {
  // Shell runs the command through popen with stderr discarded and returns everything it wrote to
  // stdout. When popen fails the output is empty and the status is -1. The status is pclose's raw
  // wait status, so callers only compare it with zero.
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen((cmd + " 2>/dev/null").c_str(), "r"), ::pclose);
  std::string out;
  char buf[4096];
  // The loop ends when fread returns 0. A null stream skips the loop entirely.
  for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  // release() hands the stream to this explicit pclose, so the unique_ptr deleter does not close
  // it a second time.
  const int rc = p ? ::pclose(p.release()) : -1;
  if (status) *status = rc;
  return out;
}

// Reads the whole file in binary. A missing file yields an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the page count from pdfinfo's "Pages:" line. The result is -1 when pdfinfo is absent,
// fails, or finds no such line, so any expected page count then fails.
int PdfPages(const std::string& pdf) {
  const QString info = QString::fromStdString(Shell("pdfinfo '" + pdf + "'"));
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// One sheet rendered in grey levels.
struct Sheet {
  // pixels holds one byte per pixel, row after row, width bytes per row, as read from an 8-bit P5
  // raster.
  int width = 0, height = 0;
  std::string pixels;
  // A pixel is dark below mid-grey (128 of 255). There is no bounds check: callers keep x < width
  // and y < height.
  bool Dark(int x, int y) const { return uint8_t(pixels[size_t(y) * width + x]) < 128; }
  // Separate dark runs down column x between y0 and y1.
  int RunsDown(int x, int y0, int y1) const {
    // Counts light-to-dark transitions. For example, dark rows 10–19 and 30–39 in the range give
    // 2. A run already dark at y0 counts as one.
    int runs = 0;
    bool in = false;
    for (int y = y0; y < y1; ++y) {
      const bool d = Dark(x, y);
      if (d && !in) ++runs;
      in = d;
    }
    return runs;
  }
};

// pdftoppm writes one grey PGM per sheet at 40 dpi, named prefix-N.pgm. The digits may be
// zero-padded, so both the plain and the one-zero name are tried. The loop stops at the first
// sheet number with neither file, so sheets come back in order.
std::vector<Sheet> RenderPdf(const std::string& pdf, const std::string& prefix) {
  Shell("pdftoppm -r 40 -gray '" + pdf + "' '" + prefix + "'");
  std::vector<Sheet> sheets;
  for (int i = 1;; ++i) {
    std::string path = prefix + "-" + std::to_string(i) + ".pgm";
    if (!fs::exists(path)) path = prefix + "-0" + std::to_string(i) + ".pgm";
    if (!fs::exists(path)) break;
    const std::string data = ReadText(path);
    Sheet s;
    int maxval = 0, consumed = 0;
    // %n records how many bytes the "P5 width height maxval" header took. The +1 skips the single
    // whitespace byte before the raster. A header that does not parse ends the list instead of
    // failing the test.
    if (std::sscanf(data.c_str(), "P5 %d %d %d%n", &s.width, &s.height, &maxval, &consumed) != 3) break;
    s.pixels = data.substr(size_t(consumed) + 1);
    // A raster shorter than width × height bytes also ends the list, so Dark never reads past the
    // data.
    if (s.pixels.size() < size_t(s.width) * s.height) break;
    sheets.push_back(std::move(s));
  }
  return sheets;
}

// Each test gets its own empty directory, named by process id and test name, which is also the
// data home. FAXPRINT.LOG and QV.INI are therefore read from and written to that directory, which
// TearDown removes.
class FaxPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    dir_ = fs::temp_directory_path() / ("qv_print_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same process id and test name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Later checks read FAXPRINT.LOG and QV.INI through Path(), so the data home must be this
    // directory.
    SetDataHome(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Page k (1-based) of a fine 1728 x 2000 file: k black bands of 100 rows.
  std::string MakeBandFile(const std::string& name, int pages, bool breakLastPage = false) {
    TApfWriter w;
    EXPECT_EQ(w.CreateFaxFile(Path(name)), 0);
    // A 1728-pixel row is 216 bytes. All-zero bytes encode a white row and all-0xFF bytes a black
    // one.
    const Bytes white = EncodeLine({1728, 0, false}, Bytes(216, 0));
    const Bytes black = EncodeLine({1728, 0, false}, Bytes(216, 0xFF));
    for (int k = 1; k <= pages; ++k) {
      // With breakLastPage the last page is written as plain page data, without the pfLineLengths
      // line records the other pages use.
      const bool raw = breakLastPage && k == pages;
      EXPECT_EQ(w.BeginPage(raw ? pfHighRes : pfLineLengths | pfHighRes), 0);
      for (int y = 0; y < 2000; ++y) {
        // Rows from 100 onward repeat every 200 rows: the first 100 of each period are black, for
        // the first k periods only. For k = 2, rows 100–199 and 300–399 are black. Row 500 gives
        // (500-100)/200 = 2, which is not < 2, so it stays white. Page 5's last band is rows
        // 900–999.
        const bool band = y >= 100 && (y - 100) % 200 < 100 && (y - 100) / 200 < k;
        EXPECT_EQ(raw ? w.AppendPageData(band ? black : white) : w.AppendLineRecord(band ? black : white), 0);
      }
      const auto eop = EncodeEndOfPage();
      EXPECT_EQ(raw ? w.AppendPageData(eop) : w.AppendLineRecord(eop), 0);
      EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.FinishFaxFile("PRINT TEST"), 0);
    // Drops the final 100 bytes of the finished file. PageThatCannotBeUnpacked expects the printer
    // to fail on the result with -ecNotAPFFile.
    if (breakLastPage) fs::resize_file(Path(name), fs::file_size(Path(name)) - 100);
    return Path(name);
  }

  // Sends the next PrintFax to an A4 PDF file. It is called again before each job so every job
  // gets its own output file.
  void ToPdf(TQvFaxPrinter& printer, const std::string& pdf, bool landscape = false) {
    printer.Printer().setOutputFormat(QPrinter::PdfFormat);
    printer.Printer().setOutputFileName(QString::fromStdString(pdf));
    printer.Printer().setPageSize(QPageSize(QPageSize::A4));
    printer.Printer().setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  }

  fs::path dir_;
};

// A tag is "$" plus everything up to the next blank. $P is the current page, $N the total, $F the
// file, $D the date and $T the time, in either case. Unknown tags and a lone "$" become empty:
// "cost $x $ end$" becomes "cost " + "" + " " + "" + " end" + "", which has three spaces.
TEST(PrintTags, Replacement) {
  // Judging by the expected outputs, the fields are file name, total pages (5), current page (2),
  // date and time.
  TPrintTagValues v{QStringLiteral("/faxes/$F.apf"), 5, 2, QStringLiteral("12/12/26"), QStringLiteral("10:11:12")};
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"PAGE: $P of $N", "PAGE: 2 of 5"},
      {"$pages of $n.", "2 of 5"},  // a tag runs to the next blank, letters and all
      {"FILE: $F", "FILE: /faxes/$F.apf"},  // a "$" in a replacement is not a tag
      {"$D $T", "12/12/26 10:11:12"},
      {"cost $x $ end$", "cost   end"},
      {"no tags", "no tags"},
  };
  // The input is streamed with each failure so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(ReplacePrintTags(QString::fromUtf8(c.in), v).toStdString(), c.out) << c.in;
}

TEST(PrintLayout, RectanglesAndSizes) {
  const QRect sheet(0, 0, 1000, 1400);
  // Portrait: 0 upper left, 1 upper right, 2 lower left, 3 lower right.
  EXPECT_EQ(FaxPageRect(sheet, false, false, 3), QRect(QPoint(2, 2), QPoint(997, 1397)));
  // With four per sheet each quarter is 500 × 700, inset by 2 the same way. Slot index 7 wraps to
  // slot 3, the lower right.
  EXPECT_EQ(FaxPageRect(sheet, true, false, 0), QRect(QPoint(2, 2), QPoint(497, 697)));
  EXPECT_EQ(FaxPageRect(sheet, true, false, 1), QRect(QPoint(502, 2), QPoint(997, 697)));
  EXPECT_EQ(FaxPageRect(sheet, true, false, 2), QRect(QPoint(2, 702), QPoint(497, 1397)));
  EXPECT_EQ(FaxPageRect(sheet, true, false, 7), QRect(QPoint(502, 702), QPoint(997, 1397)));
  // Landscape: left, right, left, right, full height.
  EXPECT_EQ(FaxPageRect(sheet, true, true, 2), QRect(QPoint(2, 2), QPoint(497, 1397)));
  EXPECT_EQ(FaxPageRect(sheet, true, true, 3), QRect(QPoint(502, 2), QPoint(997, 1397)));

  const QRect r(10, 20, 1000, 1400);
  // A full 1728-pixel page takes 93 % of the width.
  TFaxImagePlacement p = FaxImagePlacement(r, QSize(1728, 1100), 1728, psFitToPage, 600);
  EXPECT_EQ(p.Target.topLeft(), QPoint(10, 20));
  EXPECT_EQ(p.Target.width(), 930);
  // A page inked only in its left half keeps its scale.
  EXPECT_EQ(FaxImagePlacement(r, QSize(864, 1100), 1728, psFitToPage, 600).Target.width(), 465);
  // Wide and long pages stay inside the rectangle.
  for (QSize s : {QSize(2048, 2300), QSize(1728, 9000), QSize(2048, 30000)}) {
    // Pages wider than 1728 or very long must shrink to stay inside the rectangle while still
    // showing the whole source image.
    p = FaxImagePlacement(r, s, 2048, psFitToPage, 600);
    EXPECT_TRUE(r.contains(p.Target)) << s.width() << "x" << s.height();
    EXPECT_EQ(p.Source, QRect(QPoint(0, 0), s));
  }
  EXPECT_EQ(FaxImagePlacement(r, QSize(2048, 2300), 2048, psFitToPage, 600).Target.width(), 930);
  // psNone: 200 pixels per inch, what does not fit is cut off.
  p = FaxImagePlacement(r, QSize(200, 300), 1728, psNone, 600);
  EXPECT_EQ(p.Target, QRect(10, 20, 600, 900));
  // 1728 × 2200 would need 5184 × 6600 dots. The target is clipped to 1000 × 1400, and the source
  // to the 333 × 466 pixels (1000/3 and 1400/3, rounded down) that fit.
  p = FaxImagePlacement(r, QSize(1728, 2200), 1728, psNone, 600);
  EXPECT_EQ(p.Target, QRect(10, 20, 1000, 1400));
  EXPECT_EQ(p.Source, QRect(0, 0, 333, 466));
}

// Five pages print four per sheet in portrait (2 sheets) or two per sheet in landscape (3 sheets).
// Headers and footers are off so their text adds no dark runs to the columns being counted.
TEST_F(FaxPrint, MultiPagePlacement) {
  const std::string file = MakeBandFile("bands.apf", 5);
  for (const bool landscape : {false, true}) {
    TQvFaxPrinter printer;
    printer.SetFileName(QString::fromStdString(file));
    ASSERT_EQ(printer.FaxPageCount(), 5);
    printer.MultiPage = true;
    printer.FaxHeader.Enabled = printer.FaxFooter.Enabled = false;
    const std::string pdf = Path(landscape ? "land.pdf" : "port.pdf");
    ToPdf(printer, pdf, landscape);
    printer.PrintFax();
    const std::vector<Sheet> sheets = RenderPdf(pdf, Path(landscape ? "land" : "port"));
    ASSERT_EQ(int(sheets.size()), landscape ? 3 : 2);
    ASSERT_EQ(PdfPages(pdf), landscape ? 3 : 2);
    // Count the bands down a column a quarter into each slot.
    auto bands = [&](int sheet, int slot) {
      const Sheet& s = sheets[size_t(sheet)];
      // Page k draws k bands, so the run count in a slot tells which page landed there. Zero means
      // the slot is empty.
      const int col = slot % 2, row = landscape ? 0 : slot / 2;
      const int slotW = s.width / 2, slotH = landscape ? s.height : s.height / 2;
      return s.RunsDown(col * slotW + slotW / 4, row * slotH, (row + 1) * slotH);
    };
    if (!landscape) {
      EXPECT_EQ(bands(0, 0), 1);
      EXPECT_EQ(bands(0, 1), 2);
      EXPECT_EQ(bands(0, 2), 3);
      EXPECT_EQ(bands(0, 3), 4);
      // The fifth page sits alone on the second sheet, leaving its other slots blank.
      EXPECT_EQ(bands(1, 0), 5);
      EXPECT_EQ(bands(1, 1), 0);
      EXPECT_EQ(bands(1, 2), 0);
    } else {
      EXPECT_EQ(bands(0, 0), 1);
      EXPECT_EQ(bands(0, 1), 2);
      EXPECT_EQ(bands(1, 0), 3);
      EXPECT_EQ(bands(1, 1), 4);
      EXPECT_EQ(bands(2, 0), 5);
      EXPECT_EQ(bands(2, 1), 0);
    }
  }
}

TEST_F(FaxPrint, HeaderFooterEventsAndLog) {
  const std::string file = MakeBandFile("five.apf", 5);
  QObject owner;
  // The log and the printer share an owner. The assertion below expects the printer to find the
  // log made before it.
  auto* log = new TQvFaxPrinterLog(&owner);  // FAXPRINT.LOG in the data home
  TQvFaxPrinter printer(&owner);
  ASSERT_EQ(printer.FaxPrinterLog(), log);
  printer.SetFileName(QString::fromStdString(file));
  // Printing pages 2–3 of 5 gives two sheets. The footer keeps its default caption, which the
  // checks expect to read "PAGE: n of 5".
  printer.SetFirstPageToPrint(2);
  printer.SetLastPageToPrint(3);
  printer.FaxHeader.Caption = QStringLiteral("FILE: $F on $d");
  std::vector<std::pair<int, int>> nextPages;
  std::vector<int> logCodes, steps;
  printer.OnNextPage = [&](TQvCustomFaxPrinter&, int cp, int tp) { nextPages.push_back({cp, tp}); };
  printer.OnFaxPrintLog = [&](TQvCustomFaxPrinter&, TFaxPLCode c) { logCodes.push_back(c); };
  printer.OnFaxPrintStatus = [&](TQvCustomFaxPrinter&, TFaxPrintProgress s) { steps.push_back(s); };
  const std::string pdf = Path("hf.pdf");
  ToPdf(printer, pdf);
  printer.PrintFax();
  // The current page returns to 0 once the job ends.
  EXPECT_EQ(printer.CurrentPrintPage(), 0);
  EXPECT_EQ(PdfPages(pdf), 2);
  const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
  // $d expands to the system locale's short date, the same string computed here.
  const std::string today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
  EXPECT_NE(text.find("FILE: " + file + " on " + today), std::string::npos) << text;
  EXPECT_NE(text.find("PAGE: 2 of 5"), std::string::npos) << text;
  EXPECT_NE(text.find("PAGE: 3 of 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("PAGE: 1 of 5"), std::string::npos) << text;
  // OnNextPage reports (current, total) once per printed page.
  EXPECT_EQ(nextPages, (std::vector<std::pair<int, int>>{{2, 5}, {3, 5}}));
  EXPECT_EQ(logCodes, (std::vector<int>{PrintLogStart, PrintLogFinish}));
  // Each page passes through the four steps in this order, and a single Idle follows the last
  // page.
  const std::vector<int> perPage = {PrintStepConverting, PrintStepComposing, PrintStepRendering, PrintStepSubmitting};
  std::vector<int> want = perPage;
  want.insert(want.end(), perPage.begin(), perPage.end());
  want.push_back(PrintStepIdle);
  EXPECT_EQ(steps, want);

  const std::string logText = ReadText(Path("FAXPRINT.LOG"));
  const QString quoted = QRegularExpression::escape(QString::fromStdString(file));
  // \A and \z anchor the whole file: exactly a started line and a finished line, each ending in
  // CRLF, then one empty CRLF line. The file name is escaped because its "." and "/" would
  // otherwise act as pattern characters.
  const QRegularExpression logLines(QStringLiteral("\\APrinting %1 started at [^\r\n]+\r\nPrinting %1 finished at "
                                                   "[^\r\n]+\r\n\r\n\\z")
                                        .arg(quoted));
  EXPECT_TRUE(logLines.match(QString::fromStdString(logText)).hasMatch()) << logText;

  // Headers off: no header text, and the page starts where the header was.
  printer.FaxHeader.Enabled = false;
  printer.FaxFooter.Enabled = false;
  ToPdf(printer, Path("plain.pdf"));
  printer.PrintFax();
  EXPECT_EQ(Shell("pdftotext '" + Path("plain.pdf") + "' -").find("FILE:"), std::string::npos);

  // A file without pages prints and logs nothing.
  std::ofstream(Path("empty.apf")) << "not a fax";
  printer.SetFileName(QString::fromStdString(Path("empty.apf")));
  EXPECT_EQ(printer.FaxPageCount(), 0);
  EXPECT_EQ(printer.FirstPageToPrint(), 0);
  logCodes.clear();
  printer.PrintFax();
  EXPECT_TRUE(logCodes.empty());
}

TEST_F(FaxPrint, AbortFromTheStatusWindow) {
  const std::string file = MakeBandFile("abort.apf", 4);
  QObject owner;
  TQvFaxPrinter printer(&owner);
  // The status window is made after the printer. The assertion below expects it to attach to the
  // printer anyway.
  auto* status = new TQvFaxPrinterStatus(&owner);  // made after the printer: links itself
  auto* log = new TQvFaxPrinterLog(&owner);
  ASSERT_EQ(printer.StatusDisplay(), status);
  ASSERT_EQ(printer.FaxPrinterLog(), log);
  printer.SetFileName(QString::fromStdString(file));
  ToPdf(printer, Path("abort.pdf"));
  std::vector<int> logCodes;
  printer.OnFaxPrintLog = [&](TQvCustomFaxPrinter&, TFaxPLCode c) { logCodes.push_back(c); };
  QString shownFile, shownStatus;
  // This runs inside PrintFax as each page begins. On page 2 it reads the window's labels and
  // presses Abort. The ASSERT inside only leaves the lambda, not the test.
  printer.OnNextPage = [&](TQvCustomFaxPrinter&, int cp, int) {
    ASSERT_TRUE(status->Visible());
    if (cp == 2) {
      TStandardFaxPrinterStatusDisplay* d = status->Display();
      shownFile = d->fFileName->text();
      shownStatus = d->fStatus->text();
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Print Status"));
      EXPECT_EQ(d->fResolution->text(), QStringLiteral("high"));
      EXPECT_EQ(d->fWidth->text(), QStringLiteral("1728"));
      EXPECT_EQ(d->fLastPage->text(), QStringLiteral("4"));
      d->fAbortButton->click();
    }
  };
  printer.PrintFax();
  // The window shows the file's bare name, upper-cased.
  EXPECT_EQ(shownFile, QStringLiteral("ABORT.APF"));
  // When page 2 begins, the label still shows page 1's last step, because it only changes when a
  // step changes.
  EXPECT_EQ(shownStatus, QStringLiteral("Submitting 1 of 4"));  // refreshed at step changes
  // An abort logs Abort in place of Finish. The window closes and the printer is left idle at page
  // 0.
  EXPECT_EQ(logCodes, (std::vector<int>{PrintLogStart, PrintLogAbort}));
  EXPECT_FALSE(status->Visible());
  EXPECT_FALSE(printer.Printing());
  EXPECT_EQ(printer.CurrentPrintPage(), 0);
  const std::string logText = ReadText(Path("FAXPRINT.LOG"));
  EXPECT_NE(logText.find(" aborted at "), std::string::npos);

  // The next job runs whole: the abort does not stick to the unpacker.  A
  // range past the file's pages prints the pages there are.
  logCodes.clear();
  printer.OnNextPage = nullptr;
  // A range of 0 to 9 on a four-page file prints all four pages.
  printer.SetFirstPageToPrint(0);
  printer.SetLastPageToPrint(9);
  ToPdf(printer, Path("again.pdf"));
  printer.PrintFax();
  EXPECT_EQ(logCodes, (std::vector<int>{PrintLogStart, PrintLogFinish}));
  EXPECT_EQ(PdfPages(Path("again.pdf")), 4);
}

TEST_F(FaxPrint, PageThatCannotBeUnpacked) {
  // Two pages, the second written raw and then truncated by MakeBandFile.
  const std::string file = MakeBandFile("broken.apf", 2, true);
  QObject owner;
  auto* status = new TQvFaxPrinterStatus(&owner);
  new TQvFaxPrinterLog(&owner);
  TQvFaxPrinter printer(&owner);
  printer.SetFileName(QString::fromStdString(file));
  ToPdf(printer, Path("broken.pdf"));
  int code = 0;
  // The failure surfaces from PrintFax as an EQvException. The window closes and the log gets a
  // failed line after the started one.
  try {
    printer.PrintFax();
  } catch (const EQvException& e) {
    code = e.ErrorCode();
  }
  EXPECT_EQ(code, -ecNotAPFFile);
  EXPECT_FALSE(status->Visible());
  EXPECT_FALSE(printer.Printing());
  const std::string logText = ReadText(Path("FAXPRINT.LOG"));
  EXPECT_NE(logText.find(" started at "), std::string::npos);
  EXPECT_NE(logText.find(" failed at "), std::string::npos);
}

// A print log that cannot be written at the start, the finish or an abort:
// the job ends, the status window closes and the error reaches the caller
// of PrintFax; the abort itself (run from the window's button, inside the
// event loop) never throws.
TEST_F(FaxPrint, PrintLogFailures) {
  // Throws -ecDeviceWrite for one chosen code and ignores every other code, writing nothing.
  struct TFailingLog : TQvFaxPrinterLog {
    using TQvFaxPrinterLog::TQvFaxPrinterLog;
    TFaxPLCode failOn = PrintLogStart;
    void UpdateLog(TFaxPLCode code, const QString&) override {
      if (code == failOn) RaiseFaxDocError(-ecDeviceWrite);
    }
  };
  const std::string file = MakeBandFile("log.apf", 3);
  for (const TFaxPLCode failOn : {PrintLogStart, PrintLogFinish, PrintLogAbort}) {
    SCOPED_TRACE(failOn);
    QObject owner;
    auto* status = new TQvFaxPrinterStatus(&owner);
    auto* log = new TFailingLog(&owner);
    log->failOn = failOn;
    TQvFaxPrinter printer(&owner);
    printer.SetFileName(QString::fromStdString(file));
    ToPdf(printer, Path("log.pdf"));
    int pages = 0;
    printer.OnNextPage = [&](TQvCustomFaxPrinter&, int cp, int) {
      ++pages;
      if (failOn == PrintLogAbort && cp == 2) {
        // Pressing Abort must not throw even when logging the abort fails. That error is expected
        // to come out of PrintFax instead.
        EXPECT_NO_THROW(status->Display()->fAbortButton->click());
      }
    };
    int code = 0;
    try {
      printer.PrintFax();
    } catch (const EQvException& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, -ecDeviceWrite);
    // A failed start prints no pages, and a failed finish comes after all 3. A failed abort comes
    // after page 2, where Abort was pressed.
    EXPECT_EQ(pages, failOn == PrintLogStart ? 0 : failOn == PrintLogAbort ? 2 : 3);
    EXPECT_FALSE(status->Visible());
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(printer.CurrentPrintPage(), 0);
  }
}

// A file whose first page is damaged still counts its pages: printing fails
// on page 1 with the page's error and a log line, instead of printing
// nothing and saying nothing.  Failures come through the installed raiser.
TEST_F(FaxPrint, DamagedFirstPageFailsWithALogLine) {
  const std::string good = MakeBandFile("first.apf", 2);
  Bytes bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes.resize(64 + 16 + 1000);  // page 1 cut in its line records
  std::ofstream(Path("damaged.apf"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               std::streamsize(bytes.size()));
  // Static, so the captureless lambda passed to SetFaxErrorRaiser can reach it. It is reset here
  // for each run.
  static int raised = 0;
  raised = 0;
  struct TTreeError : EQvException {
    using EQvException::EQvException;
  };
  // The installed raiser throws TTreeError. Catching that type below shows the page error went
  // through this raiser.
  SetFaxErrorRaiser([](int code) {
    ++raised;
    throw TTreeError(code, "tree");
  });
  QObject owner;
  new TQvFaxPrinterLog(&owner);
  TQvFaxPrinter printer(&owner);
  printer.SetFileName(QString::fromStdString(Path("damaged.apf")));
  // Page 1 is damaged, yet the file still reports both pages.
  EXPECT_EQ(printer.FaxPageCount(), 2);
  ToPdf(printer, Path("damaged.pdf"));
  int code = 0;
  try {
    printer.PrintFax();
  } catch (const TTreeError& e) {
    code = e.ErrorCode();
  }
  // Restores the default raiser so the following checks and later tests see the default exception
  // types.
  SetFaxErrorRaiser(nullptr);
  EXPECT_EQ(code, -ecNotAPFFile);
  EXPECT_GE(raised, 1);
  const std::string logText = ReadText(Path("FAXPRINT.LOG"));
  EXPECT_NE(logText.find(" started at "), std::string::npos);
  EXPECT_NE(logText.find(" failed at "), std::string::npos);
  // The unpacker and the bitmap helper raise through the same raiser.
  TQvFaxUnpacker u;
  u.SetInFileName(Path("damaged.apf"));
  // With the default raiser back, a damaged page from UnpackPageToQImage is expected as
  // EQvFaxDocException.
  EXPECT_THROW(UnpackPageToQImage(u, 1), EQvFaxDocException);
}

TEST_F(FaxPrint, PrePrintDialogAndPreferences) {
  TPrePrintForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Print"));
  EXPECT_TRUE(form.OkButton->isDefault());
  EXPECT_EQ(form.FromPage->maximum(), 1000);
  EXPECT_TRUE(form.PrintHeader->isChecked());
  EXPECT_FALSE(form.PrintMultiPage->isChecked());
  form.show();
  // A From page after the To page must keep the dialog open and leave it not accepted.
  form.FromPage->setValue(3);
  form.ToPage->setValue(2);
  form.OkButton->click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(form.result(), QDialog::Accepted);
  // A disabled To Page does not count.
  form.ToPage->setEnabled(false);
  form.OkButton->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());

  // Preferences: defaults without a file, then kept in QV.INI beside the
  // other sections.
  std::ofstream(Path("QV.INI")) << "[Modem]\r\nComPort=2\r\n";
  TPrintPreferences p = LoadPrintPreferences();
  EXPECT_FALSE(p.MultiPage);
  EXPECT_TRUE(p.Header);
  EXPECT_TRUE(p.Footer);
  // The values are MultiPage, Header and Footer, in that order, judging by the checks that follow.
  SavePrintPreferences({true, false, true});
  p = LoadPrintPreferences();
  EXPECT_TRUE(p.MultiPage);
  EXPECT_FALSE(p.Header);
  const std::string ini = ReadText(Path("QV.INI"));
  // rfind at position 0 checks that the existing [Modem] section still opens the file. [Printing]
  // is expected as CRLF lines with 1 or 0 values.
  EXPECT_EQ(ini.rfind("[Modem]\r\nComPort=2\r\n", 0), 0u) << ini;
  EXPECT_NE(ini.find("[Printing]\r\nMultiPage=1\r\nHeader=0\r\nFooter=1\r\n"), std::string::npos) << ini;
}

TEST_F(FaxPrint, ViewerPrintCommands) {
  const std::string file = MakeBandFile("view.apf", 3);
  TQvFaxPrinter printer;
  printer.SetFileName(QString::fromStdString(file));
  // SetPrePrintAnswerer stands in for showing the dialog: the answerer gets the form and returns
  // its result. This guard clears it when the test leaves by any path.
  struct AnswererReset {
    ~AnswererReset() { SetPrePrintAnswerer({}); }
  } reset;

  // Cancel: nothing printed, the check boxes are kept all the same.
  SetPrePrintAnswerer([&](TPrePrintForm& form) {
    EXPECT_TRUE(form.PrintHeader->isChecked());  // defaults without QV.INI
    EXPECT_FALSE(form.PrintMultiPage->isChecked());
    EXPECT_EQ(form.ToPage->maximum(), 3);
    EXPECT_EQ(form.ToPage->value(), 3);
    form.PrintHeader->setChecked(false);
    return int(QDialog::Rejected);
  });
  ToPdf(printer, Path("cancel.pdf"));
  // Cancel returns false and writes no PDF. The check box state is still saved to the preferences.
  EXPECT_FALSE(PrintWithDialog(nullptr, printer, QStringLiteral("Fax from ACME")));
  EXPECT_FALSE(fs::exists(Path("cancel.pdf")));
  EXPECT_FALSE(LoadPrintPreferences().Header);

  // OK: the range and lines chosen; the header caption is the title.
  SetPrePrintAnswerer([&](TPrePrintForm& form) {
    EXPECT_FALSE(form.PrintHeader->isChecked());
    form.PrintHeader->setChecked(true);
    form.FromPage->setValue(2);
    return int(QDialog::Accepted);
  });
  ToPdf(printer, Path("ok.pdf"));
  // From 2 to the default 3 prints two pages. The title becomes the header caption, and the footer
  // here reads "Page:" rather than the "PAGE:" seen in the direct prints.
  EXPECT_TRUE(PrintWithDialog(nullptr, printer, QStringLiteral("Fax from ACME")));
  EXPECT_EQ(PdfPages(Path("ok.pdf")), 2);
  std::string text = Shell("pdftotext '" + Path("ok.pdf") + "' -");
  EXPECT_NE(text.find("Fax from ACME"), std::string::npos) << text;
  EXPECT_NE(text.find("Page: 3 of 3"), std::string::npos) << text;
  EXPECT_TRUE(LoadPrintPreferences().Header);

  // The current page only: fixed range, one page per sheet, and the
  // printer's range back to every page afterwards.
  SavePrintPreferences({true, false, true});
  SetPrePrintAnswerer([&](TPrePrintForm& form) {
    EXPECT_FALSE(form.FromPage->isEnabled());
    EXPECT_FALSE(form.PrintMultiPage->isEnabled());
    EXPECT_EQ(form.FromPage->value(), 3);
    EXPECT_EQ(form.ToPage->value(), 3);
    return int(QDialog::Accepted);
  });
  ToPdf(printer, Path("current.pdf"));
  // The range is fixed to the given page, and multi-page cannot be chosen. Afterwards the printer
  // is one page per sheet again, with its range back at 1 to the last page.
  EXPECT_TRUE(PrintCurrentPageWithDialog(nullptr, printer, QStringLiteral("Fax from ACME"), 3));
  EXPECT_EQ(PdfPages(Path("current.pdf")), 1);
  text = Shell("pdftotext '" + Path("current.pdf") + "' -");
  EXPECT_NE(text.find("Page: 3 of 3"), std::string::npos) << text;
  EXPECT_EQ(text.find("ACME"), std::string::npos) << text;  // header off in the preferences
  EXPECT_FALSE(printer.MultiPage);
  EXPECT_EQ(printer.FirstPageToPrint(), 1);
  EXPECT_EQ(printer.LastPageToPrint(), 3);
}

TEST_F(FaxPrint, QtReadsTheUnpackersBmp) {
  const std::string file = MakeBandFile("qt.apf", 3);
  TQvFaxUnpacker u;
  u.SetInFileName(file);
  // Unpacks page 3 to a QImage, then writes the same page as a BMP, expected at qt.BMP in the test
  // directory.
  const QImage page = UnpackPageToQImage(u, 3);
  ASSERT_EQ(page.size(), QSize(1728, 2000));
  u.UnpackPageToBmp(3);
  const QImage bmp(QString::fromStdString(Path("qt.BMP")));
  ASSERT_EQ(bmp.size(), page.size());
  // Samples every 7th row and every 13th column to compare the two readers.
  for (int y = 0; y < page.height(); y += 7)
    for (int x = 0; x < page.width(); x += 13) ASSERT_EQ(bmp.pixel(x, y), page.pixel(x, y)) << x << "," << y;
  // Row 150 lies in page 3's first band (rows 100–199); row 50 lies above every band.
  EXPECT_EQ(page.pixel(5, 150), qRgb(0, 0, 0));
  EXPECT_EQ(page.pixel(5, 50), qRgb(255, 255, 255));
}

TEST_F(FaxPrint, QvfaxUnpackAndPrint) {
  // qvfax is built beside the test program.
  const char* binDir = std::getenv("QV_BIN_DIR");
  // QV_BIN_DIR, when set, wins. Otherwise the directory of the running test, found through
  // /proc/self/exe.
  const std::string qvfax =
      (binDir ? fs::path(binDir) : fs::read_symlink("/proc/self/exe").parent_path()).string() + "/qvfax";
  const std::string file = MakeBandFile("cli.apf", 3);
  int rc = 0;
  Shell(qvfax + " unpack '" + file + "' --page 2 --pcx '" + Path("p2.pcx") + "' --scale none", &rc);
  EXPECT_EQ(rc, 0);
  // pcxtoppm's header for an unscaled page is "P6\n1728 2000\n", 13 characters. head -c 15 keeps
  // the pipe short.
  EXPECT_EQ(Shell("pcxtoppm '" + Path("p2.pcx") + "' | head -c 15").substr(0, 13), "P6\n1728 2000\n");
  Shell(qvfax + " unpack '" + file + "' --page 4 --bmp '" + Path("p4.bmp") + "'", &rc);
  // Page 4 of a three-page file must fail with a nonzero exit and leave no output file behind.
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(fs::exists(Path("p4.bmp")));

  // Pages 2–3 with the footer on and the log at the given path. The footer is expected to read
  // "PAGE: 3 of 3" and the log to hold a finished line.
  Shell(qvfax + " print '" + file + "' --pdf '" + Path("cli.pdf") + "' --pages 2-3 --footer --log '" +
          Path("cli.log") + "'",
      &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(PdfPages(Path("cli.pdf")), 2);
  EXPECT_NE(Shell("pdftotext '" + Path("cli.pdf") + "' -").find("PAGE: 3 of 3"), std::string::npos);
  EXPECT_NE(ReadText(Path("cli.log")).find(" finished at "), std::string::npos);
}

}  // namespace
}  // namespace qv
