// The fax viewer window: opening failures and the viewer's own errors, the
// status line and page buttons, zoom levels and fitting, rotation, and a
// page exported as BMP, PCX and TIFF read back by netpbm; the TIFF import
// of the viewer-only start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>

#include "app/viewer/faxviewerform.h"
#include "app/viewer/viewfile.h"
#include "faxdoc/apffile.h"
#include "faxdoc/pdf/pdfrender.h"
#include "faxdoc/tiff/interchange.h"
#include "faxdoc/unpacker.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "../../common/qtapp.h"

namespace qv {
namespace {

using test::App;
// Pages are decoded on worker threads; a loaded machine gets 20 s.
bool WaitFor(const std::function<bool()>& done) { return test::WaitFor(done, 20000); }

namespace fs = std::filesystem;

TFaxPageImage MakePage(uint32_t width, uint32_t height, uint32_t seed) {
  TFaxPageImage page(width, height);
  page.HighRes = true;
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (rng() % 9 == 0) page.SetPixel(x, y, true);
  return page;
}

// A PBM (P4) or PPM (P6) image read back as ink pixels.
struct Pnm {
  int width = 0, height = 0;
  std::vector<bool> ink;
  bool Ink(int x, int y) const { return ink[size_t(y) * size_t(width) + size_t(x)]; }
};

bool ReadPnm(const std::string& bytes, Pnm& out) {
  // Header tokens: magic, width, height and (P6) maxval, then one blank.
  std::vector<std::string> tokens;
  size_t pos = 0;
  const bool pixmap = bytes.rfind("P6", 0) == 0;
  if (!pixmap && bytes.rfind("P4", 0) != 0) return false;
  while (tokens.size() < (pixmap ? 4u : 3u)) {
    pos = bytes.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string::npos) return false;
    const size_t end = bytes.find_first_of(" \t\r\n", pos);
    if (end == std::string::npos) return false;
    tokens.push_back(bytes.substr(pos, end - pos));
    pos = end;
  }
  ++pos;
  out.width = std::stoi(tokens[1]);
  out.height = std::stoi(tokens[2]);
  out.ink.assign(size_t(out.width) * size_t(out.height), false);
  if (!pixmap) {
    const size_t stride = size_t(out.width + 7) / 8;
    if (bytes.size() < pos + stride * size_t(out.height)) return false;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        out.ink[size_t(y) * size_t(out.width) + size_t(x)] =
            (uint8_t(bytes[pos + size_t(y) * stride + size_t(x) / 8]) >> (7 - x % 8)) & 1;
    return true;
  }
  const int maxval = std::stoi(tokens[3]);
  if (bytes.size() < pos + 3 * out.ink.size()) return false;
  for (size_t i = 0; i < out.ink.size(); ++i) out.ink[i] = uint8_t(bytes[pos + 3 * i]) < (maxval + 1) / 2;
  return true;
}

std::string Shell(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen((cmd + " 2>/dev/null").c_str(), "r"), ::pclose);
  std::string out;
  char buf[65536];
  for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

struct Message {
  QMessageBox::Icon icon;
  QString caption, text;
};

class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    dir_ = fs::temp_directory_path() / ("qv_viewerwin_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetDataHome(dir_);
    SetMessageAnswerer([this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
      messages_.push_back({icon, caption, text});
      return QMessageBox::Ok;
    });
  }
  void TearDown() override {
    SetMessageAnswerer({});
    SetExportNameAnswerer({});
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  QString QPath(const std::string& name) const { return QString::fromStdString(Path(name)); }

  std::string MakeFax(const std::string& name, int count, uint32_t height = 500) {
    std::vector<TFaxPageImage> pages;
    for (int i = 1; i <= count; ++i) pages.push_back(MakePage(1728, height, uint32_t(i)));
    EXPECT_EQ(WriteApfFromImages(Path(name), pages, true), 0);
    return Path(name);
  }

  std::unique_ptr<TFaxViewer> Show(const std::string& file, const QString& description = QString()) {
    auto window = std::make_unique<TFaxViewer>();
    window->FaxFileName = QString::fromStdString(file);
    window->Description = description;
    window->resize(800, 600);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    WaitFor([&] { return window->Viewer->ActivePage() == 0 || window->Viewer->PageReady(); });
    return window;
  }

  fs::path dir_;
  std::vector<Message> messages_;
};

TEST_F(ViewerWindowTest, FilesThatCannotBeOpenedOrShown) {
  std::ofstream(Path("note.txt")) << "Not a fax at all.\n";
  for (const std::string& file : {Path("missing.apf"), Path("note.txt")}) {
    SCOPED_TRACE(file);
    messages_.clear();
    auto window = Show(file);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Error opening fax file");
    EXPECT_EQ(window->StatusLine->text(), "No file loaded");
    EXPECT_TRUE(window->Viewer->FileName().isEmpty());
    EXPECT_FALSE(window->NextPageButton->isVisible());
  }
  // A page that cannot be decoded when the user turns to it.
  const std::string cut = MakeFax("cut.apf", 2);
  fs::resize_file(cut, fs::file_size(cut) - 3000);
  messages_.clear();
  auto window = Show(cut);
  ASSERT_TRUE(messages_.empty());
  QTest::mouseClick(window->NextPageButton, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_[0].text, "Viewer error 8001");
  EXPECT_EQ(messages_[0].icon, QMessageBox::Critical);
  EXPECT_EQ(window->StatusLine->text(), "No file loaded");
}

TEST_F(ViewerWindowTest, StatusLineAndPageButtons) {
  auto single = Show(MakeFax("one.apf", 1));
  EXPECT_EQ(single->StatusLine->text(), "Page 1 of 1");
  EXPECT_FALSE(single->FirstPageButton->isVisible());
  EXPECT_FALSE(single->LastPageButton->isVisible());

  auto window = Show(MakeFax("three.apf", 3), "From Acme");
  EXPECT_EQ(window->StatusLine->text(), "From Acme: Page 1 of 3");
  EXPECT_TRUE(window->NextPageButton->isVisible());
  struct Step {
    QPushButton* button;
    const char* want;
  };
  for (const Step& s : {Step{window->NextPageButton, "From Acme: Page 2 of 3"},
                        Step{window->LastPageButton, "From Acme: Page 3 of 3"},
                        Step{window->NextPageButton, "From Acme: Page 3 of 3"},
                        Step{window->PrevPageButton, "From Acme: Page 2 of 3"},
                        Step{window->FirstPageButton, "From Acme: Page 1 of 3"}}) {
    QTest::mouseClick(s.button, Qt::LeftButton);
    EXPECT_EQ(window->StatusLine->text(), s.want);
  }
  window->Viewer->setFocus();
  QTest::keyClick(window->Viewer, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(window->StatusLine->text(), "From Acme: Page 3 of 3");
}

TEST_F(ViewerWindowTest, ZoomLevelsFitAndRotation) {
  auto window = Show(MakeFax("zoom.apf", 1, 2000));
  TQvFaxViewer* viewer = window->Viewer;
  auto checked = [&] {
    QStringList names;
    for (QAction* a : window->ZoomActions)
      if (a->isChecked()) names << a->text();
    if (window->FitWidthAction->isChecked()) names << "fit width";
    if (window->FitPageAction->isChecked()) names << "fit page";
    return names.join(",");
  };
  EXPECT_EQ(window->ZoomLevel(), 50);
  EXPECT_EQ(checked(), "100%");
  EXPECT_EQ(viewer->DisplayScale(), TViewScale::Make(1, 2, 1, 2));
  struct Step {
    QAction* action;
    int level;
    const char* shown;
    TViewScale scale;
  };
  const Step steps[] = {
      {window->ZoomInAction, 75, "150%", TViewScale::Make(3, 4, 3, 4)},
      {window->ZoomInAction, 100, "200%", TViewScale{}},
      {window->ZoomInAction, 100, "200%", TViewScale{}},  // only beeps
      {window->ZoomOutAction, 75, "150%", TViewScale::Make(3, 4, 3, 4)},
      {window->ZoomActions[0], 25, "50%", TViewScale::Make(1, 4, 1, 4)},
      {window->ZoomOutAction, 25, "50%", TViewScale::Make(1, 4, 1, 4)},  // only beeps
      {window->ZoomActions[1], 50, "100%", TViewScale::Make(1, 2, 1, 2)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action->text().toStdString());
    s.action->trigger();
    EXPECT_EQ(window->ZoomLevel(), s.level);
    EXPECT_EQ(checked(), s.shown);
    EXPECT_EQ(viewer->DisplayScale(), s.scale);
    EXPECT_TRUE(viewer->PageReady());
  }
  // Fit width: the page's width fills the window (a scroll bar beside it);
  // zooming in from there goes to the next level above.  Fit page: all of
  // the page shows (scroll bars settle once the window has laid out).
  window->FitWidthAction->trigger();
  EXPECT_EQ(checked(), "fit width");
  const QSize page = viewer->PageExtent();
  const TViewScale fw = viewer->DisplayScale();
  EXPECT_TRUE(WaitFor([&] { return viewer->horizontalScrollBar()->maximum() == 0; }));
  EXPECT_GE(int(fw.Width(uint32_t(page.width()))), viewer->viewport()->width() - 1);
  ASSERT_LT(fw.HorizMult * 2, fw.HorizDiv);  // below level 50 in an 800-pixel window
  window->ZoomInAction->trigger();
  EXPECT_EQ(checked(), "100%");
  window->FitPageAction->trigger();
  EXPECT_EQ(checked(), "fit page");
  EXPECT_TRUE(WaitFor([&] {
    return viewer->horizontalScrollBar()->maximum() == 0 && viewer->verticalScrollBar()->maximum() == 0;
  }));

  for (int r : {1, 3, 0}) {
    window->RotateActions[size_t(r)]->trigger();
    EXPECT_EQ(viewer->Rotation(), r);
    EXPECT_TRUE(window->RotateActions[size_t(r)]->isChecked());
    EXPECT_EQ(viewer->PageExtent(), r % 2 ? page.transposed() : page);
  }
}

TEST_F(ViewerWindowTest, ExportedPageReadBackByNetpbm) {
  const std::string file = MakeFax("export.apf", 2, 400);
  auto window = Show(file);
  QTest::mouseClick(window->NextPageButton, Qt::LeftButton);
  // The page as the unpacker gives it, and at its full width for TIFF.
  TFaxPageImage page;
  TUnpackSettings settings;
  settings.Rows.DoubleHeight = true;
  ASSERT_EQ(UnpackPageImage(file, 2, settings, page), 0);
  struct Case {
    const char* format;
    std::string command;  // reads the file and writes PNM
  };
  const Case cases[] = {
      {"BMP", "bmptopnm"},
      {"PCX", "pcxtoppm"},
      {"TIFF", "tifftopnm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    QString proposed, filter;
    SetExportNameAnswerer([&](const QString&, const QString& name, const QString& f) {
      proposed = name;
      filter = f;
      return QPath(std::string("page2.") + c.format);
    });
    messages_.clear();
    window->ExportClick(c.format);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(proposed.startsWith("*."));
    EXPECT_TRUE(filter.startsWith(QString(c.format) + " File"));
    Pnm pnm;
    ASSERT_TRUE(ReadPnm(Shell(c.command + " '" + Path(std::string("page2.") + c.format) + "'"), pnm));
    ASSERT_EQ(pnm.width, int(page.Width()));
    ASSERT_EQ(pnm.height, int(page.Height()));
    int differ = 0;
    for (int y = 0; y < pnm.height; ++y)
      for (int x = 0; x < pnm.width; ++x) differ += pnm.Ink(x, y) != page.Pixel(uint32_t(x), uint32_t(y));
    EXPECT_EQ(differ, 0);
  }
  // DCX and PDF: a file of the format appears; a folder that does not exist
  // is reported, not thrown.
  EXPECT_TRUE(window->ExportPage("DCX", QPath("page2.dcx")));
  EXPECT_TRUE(window->ExportPage("PDF", QPath("page2.pdf")));
  std::ifstream pdf(Path("page2.pdf"), std::ios::binary);
  std::string head(5, '\0');
  pdf.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  messages_.clear();
  EXPECT_FALSE(window->ExportPage("BMP", QPath("nowhere/page.bmp")));
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(ViewerWindowTest, ViewArgumentAndTiffImport) {
  EXPECT_EQ(ViewFileArgument({"--home", "/x", "--view", "a.apf"}), "a.apf");
  EXPECT_EQ(ViewFileArgument({"--view=b.tif"}), "b.tif");
  EXPECT_TRUE(ViewFileArgument({"--home", "/x"}).isEmpty());
  const TFaxPageImage page = MakePage(1728, 300, 7);
  ASSERT_EQ(WriteTiffClassF(Path("in.tif"), {page, page}), 0);
  ASSERT_EQ(ImportForViewing(Path("in.tif"), Path("in.apf")), 0);
  TFaxFileHeader header;
  ASSERT_EQ(ReadFaxHeader(Path("in.apf"), header), 0);
  EXPECT_EQ(header.PageCount, 2);
  std::ofstream(Path("note.txt")) << "text";
  EXPECT_NE(ImportForViewing(Path("note.txt"), Path("note.apf")), 0);

  // A PDF given to the viewer is shown at fine resolution.
  InstallPdfRenderer();
  {
    QPdfWriter pdf(QPath("doc.pdf"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&pdf);
    painter.drawText(QPoint(100, 100), "A document");
    pdf.newPage();
  }
  ASSERT_EQ(ImportForViewing(Path("doc.pdf"), Path("doc.apf")), 0);
  // Dropped on the viewer window, it is shown from a copy of its own.
  {
    auto window = Show(Path("doc.apf"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QPath("doc.pdf"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->Viewer->viewport(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->Viewer->viewport(), &drop);
    EXPECT_EQ(window->Viewer->TotalPages(), 2);
    EXPECT_TRUE(window->FaxFileName.endsWith(".apf")) << window->FaxFileName.toStdString();
    EXPECT_EQ(window->StatusLine->text(), "doc.pdf: Page 1 of 2");
  }
  ASSERT_EQ(ReadFaxHeader(Path("doc.apf"), header), 0);
  EXPECT_EQ(header.PageCount, 2);
  std::vector<TFaxPageImage> pages;
  ASSERT_EQ(ReadApfPages(Path("doc.apf"), 1, pages), 0);
  EXPECT_TRUE(pages[0].HighRes);
  EXPECT_EQ(pages[0].Height(), 2292u);
}

}  // namespace
}  // namespace qv
