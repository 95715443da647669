// The fax viewer control driven as a user drives it (QTest keys and mouse):
// the keyboard table with the first/last-page rule, marking and copying at
// two scales against the page's own pixels, quarter turns against a turn
// done by QTransform, opening failures, a page that cannot be decoded,
// dropped files, and the bounded number of pages kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTransform>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

#include "faxdoc/apffile.h"
#include "faxdoc/faxraiser.h"
#include "faxdoc/qt/faxviewer.h"
#include "faxdoc/tiff/interchange.h"
#include "faxdoc/unpacker.h"
#include "../../common/qtapp.h"

namespace qv {
namespace {

using test::App;
// Pages are decoded on worker threads; a loaded machine gets 20 s.
bool WaitFor(const std::function<bool()>& done) { return test::WaitFor(done, 20000); }

namespace fs = std::filesystem;

// A fine page of random dots with a solid block marking its number in the
// top left corner, so that pages, turns and offsets tell apart.
TFaxPageImage MakePage(uint32_t width, uint32_t height, uint32_t number) {
  TFaxPageImage page(width, height);
  page.HighRes = true;
  std::mt19937 rng(number);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (rng() % 7 == 0) page.SetPixel(x, y, true);
  for (uint32_t y = 4; y < 4 + 10 * number && y < height; ++y)
    for (uint32_t x = 4; x < 60; ++x) page.SetPixel(x, y, true);
  return page;
}

class FaxViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    dir_ = fs::temp_directory_path() / ("qv_viewer_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // An APF file of `count` fine pages.
  std::string MakeFax(const std::string& name, int count, uint32_t height = 600) {
    std::vector<TFaxPageImage> pages;
    for (int i = 1; i <= count; ++i) pages.push_back(MakePage(1728, height, uint32_t(i)));
    const std::string path = Path(name);
    EXPECT_EQ(WriteApfFromImages(path, pages, true), 0);
    return path;
  }

  // The page as the unpacker gives it (the viewer's default settings).
  static TFaxPageImage Unpacked(const std::string& file, uint32_t n) {
    TUnpackSettings settings;
    settings.Rows.DoubleHeight = true;
    TFaxPageImage page;
    EXPECT_EQ(UnpackPageImage(file, n, settings, page), 0);
    return page;
  }

  // A viewer of the given size showing `file`, its first page ready.
  std::unique_ptr<TQvFaxViewer> Open(const std::string& file, QSize size = QSize(300, 200)) {
    auto viewer = std::make_unique<TQvFaxViewer>();
    viewer->resize(size);
    viewer->show();
    EXPECT_EQ(viewer->qvwViewSetFile(QString::fromStdString(file)), 0);
    EXPECT_TRUE(WaitFor([&] { return viewer->PageReady(); }));
    return viewer;
  }

  fs::path dir_;
};

// Ink of an image pixel, whatever the image's format.
bool Ink(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// Compares an image with a rectangle of a page, pixel by pixel.
::testing::AssertionResult SamePixels(const QImage& image, const TFaxPageImage& page, const QRect& rect) {
  if (image.size() != rect.size())
    return ::testing::AssertionFailure() << "size " << image.width() << "x" << image.height() << ", want "
                                         << rect.width() << "x" << rect.height();
  for (int y = 0; y < rect.height(); ++y)
    for (int x = 0; x < rect.width(); ++x)
      if (Ink(image, x, y) != page.Pixel(uint32_t(rect.x() + x), uint32_t(rect.y() + y)))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
  return ::testing::AssertionSuccess();
}

TEST_F(FaxViewerTest, KeyboardTableAndFirstLastPageRule) {
  const std::string file = MakeFax("five.apf", 5);
  auto viewer = Open(file);
  QScrollBar* h = viewer->horizontalScrollBar();
  QScrollBar* v = viewer->verticalScrollBar();
  ASSERT_GT(h->maximum(), 200);
  ASSERT_GT(v->maximum(), 200);
  constexpr int kMax = -1;  // the scroll bar's maximum
  struct Case {
    const char* name;
    int page;
    QPoint scroll;
    Qt::Key key;
    bool ctrl;
    int wantPage;
    QPoint wantScroll;
  };
  const Case cases[] = {
      {"PgDn next page", 3, {40, 40}, Qt::Key_PageDown, false, 4, {0, 0}},
      {"PgDn on last page does nothing", 5, {40, 40}, Qt::Key_PageDown, false, 5, {40, 40}},
      {"PgUp previous page", 3, {40, 40}, Qt::Key_PageUp, false, 2, {0, 0}},
      {"PgUp on page 1 does nothing", 1, {40, 40}, Qt::Key_PageUp, false, 1, {40, 40}},
      {"Ctrl+PgUp to the top", 3, {40, 40}, Qt::Key_PageUp, true, 3, {40, 0}},
      {"Ctrl+PgDn to the bottom", 3, {40, 40}, Qt::Key_PageDown, true, 3, {40, kMax}},
      {"Home to the left edge", 3, {40, 40}, Qt::Key_Home, false, 3, {0, 40}},
      {"End to the right edge", 3, {40, 40}, Qt::Key_End, false, 3, {kMax, 40}},
      {"Ctrl+Home first page", 3, {40, 40}, Qt::Key_Home, true, 1, {0, 0}},
      {"Ctrl+Home on page 1 to the top left", 1, {40, 40}, Qt::Key_Home, true, 1, {0, 0}},
      {"Ctrl+End last page", 3, {40, 40}, Qt::Key_End, true, 5, {0, 0}},
      {"Ctrl+End on the last page to the top left", 5, {40, 40}, Qt::Key_End, true, 5, {0, 0}},
      {"Left one step", 2, {40, 40}, Qt::Key_Left, false, 2, {32, 40}},
      {"Right one step", 2, {40, 40}, Qt::Key_Right, false, 2, {48, 40}},
      {"Up one step", 2, {40, 40}, Qt::Key_Up, false, 2, {40, 32}},
      {"Down one step", 2, {40, 40}, Qt::Key_Down, false, 2, {40, 48}},
      {"Ctrl+Left ten steps", 2, {100, 100}, Qt::Key_Left, true, 2, {20, 100}},
      {"Ctrl+Right ten steps", 2, {100, 100}, Qt::Key_Right, true, 2, {180, 100}},
      {"Ctrl+Up ten steps", 2, {100, 100}, Qt::Key_Up, true, 2, {100, 20}},
      {"Ctrl+Down ten steps", 2, {100, 100}, Qt::Key_Down, true, 2, {100, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(viewer->qvwViewGotoPage(c.page), 0);
    ASSERT_TRUE(WaitFor([&] { return viewer->PageReady(); }));
    h->setValue(c.scroll.x());
    v->setValue(c.scroll.y());
    QTest::keyClick(viewer.get(), c.key, c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
    ASSERT_TRUE(WaitFor([&] { return viewer->PageReady(); }));
    EXPECT_EQ(viewer->ActivePage(), c.wantPage);
    const QPoint want(c.wantScroll.x() == kMax ? h->maximum() : c.wantScroll.x(),
                      c.wantScroll.y() == kMax ? v->maximum() : c.wantScroll.y());
    EXPECT_EQ(QPoint(h->value(), v->value()), want);
  }
  // The page shown is the page asked for.
  const QImage shown = viewer->qvwViewGetBitmap(viewer->ActivePage());
  EXPECT_TRUE(SamePixels(shown, Unpacked(file, uint32_t(viewer->ActivePage())), QRect(0, 0, 1728, 600)));

  // The page operations: ActivePage outside the file raises 1002, the
  // others stop at the ends; without a file they do nothing.
  try {
    viewer->SetActivePage(6);
    ADD_FAILURE() << "no exception";
  } catch (const EQvException& e) {
    EXPECT_EQ(e.ErrorCode(), -ecBadArgument);
  }
  EXPECT_EQ(viewer->qvwViewGotoPage(0), -ecBadArgument);
  viewer->LastPage();
  viewer->NextPage();
  EXPECT_EQ(viewer->ActivePage(), 5);
  viewer->FirstPage();
  viewer->PrevPage();
  EXPECT_EQ(viewer->ActivePage(), 1);
  ASSERT_EQ(viewer->qvwViewSetFile(QString()), 0);
  viewer->NextPage();
  viewer->LastPage();
  QTest::keyClick(viewer.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(viewer->qvwViewGetCurPage(), 0);
}

TEST_F(FaxViewerTest, MarkedRectangleCopiesThePagePixelsAtFullAndHalfScale) {
  const std::string file = MakeFax("mark.apf", 1);
  const TFaxPageImage page = Unpacked(file, 1);
  auto viewer = Open(file, QSize(400, 200));

  // Without a page: 8050 for every mark command; with a page but no mark: 8051.
  TQvFaxViewer empty;
  EXPECT_EQ(empty.qvwViewSelectAll(), -ecNoImageLoaded);
  EXPECT_EQ(empty.qvwViewSelect(QRect(0, 0, 5, 5)), -ecNoImageLoaded);
  EXPECT_EQ(empty.qvwViewCopy(), -ecNoImageLoaded);
  EXPECT_EQ(viewer->qvwViewCopy(), -ecNoImageBlockMarked);

  QWidget* area = viewer->viewport();
  struct Case {
    uint32_t mult, div;
    QPoint scroll, from, to;  // scroll position, drag in viewport coordinates
    QRect want;               // page pixels
  };
  const Case cases[] = {
      {1, 1, {0, 0}, {10, 12}, {110, 62}, QRect(10, 12, 100, 50)},
      {1, 1, {24, 16}, {110, 62}, {10, 12}, QRect(34, 28, 100, 50)},  // dragged up and left
      {1, 2, {0, 0}, {10, 12}, {110, 62}, QRect(20, 24, 200, 100)},
      {1, 2, {40, 8}, {5, 7}, {150, 90}, QRect(90, 30, 290, 166)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mult << "/" << c.div << " from " << c.from.x() << "," << c.from.y());
    viewer->qvwViewSetScale(c.mult, c.div, c.mult, c.div);
    ASSERT_TRUE(WaitFor([&] { return viewer->PageReady(); }));
    viewer->horizontalScrollBar()->setValue(c.scroll.x());
    viewer->verticalScrollBar()->setValue(c.scroll.y());
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, c.from);
    QTest::mouseMove(area, (c.from + c.to) / 2);
    QTest::mouseMove(area, c.to);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, c.to);
    EXPECT_EQ(viewer->MarkedRect(), c.want);
    QApplication::clipboard()->clear();
    ASSERT_EQ(viewer->qvwViewCopy(), 0);
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_TRUE(SamePixels(copied, page, c.want));
  }

  // Releasing where the button went down leaves no mark.
  QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_TRUE(viewer->MarkedRect().isEmpty());
  EXPECT_EQ(viewer->qvwViewCopy(), -ecNoImageBlockMarked);

  // Select clips to the page; SelectAll marks all of it.
  viewer->qvwViewSetScale(1, 1, 1, 1);
  ASSERT_EQ(viewer->qvwViewSelect(QRect(1700, 590, 100, 100)), 0);
  EXPECT_EQ(viewer->MarkedRect(), QRect(1700, 590, 28, 10));
  ASSERT_EQ(viewer->qvwViewSelectAll(), 0);
  ASSERT_EQ(viewer->qvwViewCopy(), 0);
  EXPECT_TRUE(SamePixels(QApplication::clipboard()->image(), page, QRect(0, 0, 1728, 600)));
}

TEST_F(FaxViewerTest, MarkingOutsideTheWindowScrollsTowardThePointer) {
  const std::string file = MakeFax("auto.apf", 1);
  auto viewer = Open(file, QSize(300, 200));
  QWidget* area = viewer->viewport();
  QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  // Far below the window: two steps every 50 ms, the mark reaching the edge.
  QTest::mouseMove(area, QPoint(100, area->height() + 40));
  ASSERT_TRUE(WaitFor([&] { return viewer->verticalScrollBar()->value() >= 48; }));
  QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(100, area->height() + 40));
  const int scrolled = viewer->verticalScrollBar()->value();
  EXPECT_EQ(scrolled % 16, 0);
  const QRect mark = viewer->MarkedRect();
  EXPECT_EQ(mark.top(), 20);
  EXPECT_EQ(mark.y() + mark.height(), area->height() + scrolled);
  // After the release nothing scrolls any more.
  QTest::qWait(150);
  EXPECT_EQ(viewer->verticalScrollBar()->value(), scrolled);
}

// The page turned clockwise by QTransform, as a reference.
QImage Turned(const TFaxPageImage& page, int quarterTurns) {
  QImage image(int(page.Width()), int(page.Height()), QImage::Format_RGB32);
  for (uint32_t y = 0; y < page.Height(); ++y)
    for (uint32_t x = 0; x < page.Width(); ++x)
      image.setPixel(int(x), int(y), page.Pixel(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  return image.transformed(QTransform().rotate(90.0 * quarterTurns));
}

::testing::AssertionResult SameImage(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "size " << a.width() << "x" << a.height() << " vs " << b.width() << "x"
                                         << b.height();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (Ink(a, x, y) != Ink(b, x, y)) return ::testing::AssertionFailure() << "pixel " << x << "," << y;
  return ::testing::AssertionSuccess();
}

TEST_F(FaxViewerTest, RotationTurnsThePageAndBack) {
  const std::string file = MakeFax("turn.apf", 3, 300);
  const TFaxPageImage page1 = Unpacked(file, 1), page3 = Unpacked(file, 3);
  auto viewer = Open(file);
  auto shown = [&] {
    EXPECT_TRUE(WaitFor([&] { return viewer->PageReady(); }));
    EXPECT_EQ(viewer->qvwViewSelectAll(), 0);
    EXPECT_EQ(viewer->qvwViewCopy(), 0);
    return QApplication::clipboard()->image();
  };
  // 1, then 3 (two more quarters: 270 from the page as it is), 2, back to 0.
  for (int r : {1, 3, 2, 0}) {
    SCOPED_TRACE(r);
    viewer->SetRotation(r);
    EXPECT_EQ(viewer->Rotation(), r);
    EXPECT_TRUE(SameImage(shown(), Turned(page1, r)));
    EXPECT_EQ(viewer->PageExtent(), (r % 2 ? QSize(300, 1728) : QSize(1728, 300)));
  }
  // A page decoded after the turn gets the whole rotation.
  viewer->SetRotation(1);
  ASSERT_EQ(viewer->qvwViewGotoPage(3), 0);
  EXPECT_TRUE(SameImage(shown(), Turned(page3, 1)));
  EXPECT_EQ(viewer->qvwViewGetPageDim(), QRect(0, 0, 300, 1728));
  EXPECT_EQ(viewer->qvwViewSetRotation(4), -ecBadArgument);
  // Opening a file starts unturned.
  viewer->SetFileName(QString::fromStdString(file));
  EXPECT_EQ(viewer->Rotation(), 0);
  EXPECT_TRUE(SameImage(shown(), Turned(page1, 0)));
}

TEST_F(FaxViewerTest, OpeningFailuresAndAPageThatCannotBeDecoded) {
  std::ofstream(Path("note.txt")) << "This is a text file, not a fax.\n";
  const std::string good = MakeFax("good.apf", 2);
  // A fax whose second page is cut short.
  const std::string cut = MakeFax("cut.apf", 2);
  fs::resize_file(cut, fs::file_size(cut) - 2000);

  TQvFaxViewer viewer;
  viewer.resize(300, 200);
  QSignalSpy errors(&viewer, &TQvFaxViewer::OnViewerError);
  struct Case {
    std::string file;
    int want;
  };
  for (const Case& c : {Case{Path("missing.apf"), -ecFileNotFound}, Case{Path("note.txt"), -ecNotAPFFile},
                        Case{dir_.string(), -ecNotAPFFile}}) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(viewer.qvwViewSetFile(QString::fromStdString(c.file)), c.want);
    try {
      viewer.SetFileName(QString::fromStdString(c.file));
      ADD_FAILURE() << "no exception";
    } catch (const EQvException& e) {
      EXPECT_EQ(e.ErrorCode(), c.want);
    }
    EXPECT_EQ(viewer.qvwViewGetCurPage(), 0);
    EXPECT_TRUE(viewer.FileName().isEmpty());
  }
  // A missing file leaves an open one open.
  viewer.SetFileName(QString::fromStdString(good));
  EXPECT_EQ(viewer.qvwViewSetFile(QString::fromStdString(Path("missing.apf"))), -ecFileNotFound);
  EXPECT_EQ(viewer.TotalPages(), 2);

  // Page 2 of the cut file fails when it is shown: reported, file closed.
  ASSERT_EQ(viewer.qvwViewSetFile(QString::fromStdString(cut)), 0);
  ASSERT_EQ(viewer.qvwViewGotoPage(2), 0);
  ASSERT_TRUE(WaitFor([&] { return errors.count() > 0; }));
  EXPECT_EQ(errors.takeFirst().at(0).toInt(), -ecNotAPFFile);
  EXPECT_EQ(viewer.qvwViewGetCurPage(), 0);
  EXPECT_EQ(viewer.qvwViewSelectAll(), -ecNoImageLoaded);
  // With the whole fax loaded the same file does not open at all.
  ASSERT_EQ(viewer.qvwViewSetLoadWholeFax(true), 0);
  EXPECT_EQ(viewer.qvwViewSetFile(QString::fromStdString(cut)), -ecNotAPFFile);
  EXPECT_EQ(viewer.qvwViewGetCurPage(), 0);
}

TEST_F(FaxViewerTest, DroppedFileIsOpened) {
  const std::string one = MakeFax("one.apf", 1), three = MakeFax("three.apf", 3);
  auto viewer = Open(one);
  QSignalSpy drops(viewer.get(), &TQvFaxViewer::OnDropFile);
  QSignalSpy errors(viewer.get(), &TQvFaxViewer::OnViewerError);
  auto drop = [&](const std::string& file) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    // A drop goes to the widget that took the drag when it entered.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer->viewport(), &event);
  };
  drop(three);
  ASSERT_EQ(drops.count(), 1);
  EXPECT_EQ(drops.at(0).at(0).toString(), QString::fromStdString(three));
  EXPECT_EQ(viewer->FileName(), QString::fromStdString(three));
  EXPECT_EQ(viewer->TotalPages(), 3);
  // A file that is not a fax is reported and the open one stays.
  std::ofstream(Path("note.txt")) << "text";
  drop(Path("note.txt"));
  EXPECT_EQ(drops.count(), 1);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toInt(), -ecNotAPFFile);
  EXPECT_EQ(viewer->TotalPages(), 3);
}

TEST_F(FaxViewerTest, PagingKeepsFewPagesUnlessTheWholeFaxIsLoaded) {
  const std::string file = MakeFax("twenty.apf", 20, 200);
  auto viewer = Open(file);
  for (int i = 1; i < 20; ++i) {
    QTest::keyClick(viewer.get(), Qt::Key_PageDown);
    ASSERT_LE(viewer->PagesKept(), TFaxPageLoader::kDefaultKeep);
  }
  ASSERT_TRUE(WaitFor([&] { return viewer->PageReady(); }));
  EXPECT_EQ(viewer->ActivePage(), 20);
  EXPECT_TRUE(SamePixels(viewer->qvwViewGetBitmap(20), Unpacked(file, 20), QRect(0, 0, 1728, 200)));
  viewer->SetLoadWholeFax(true);
  EXPECT_EQ(viewer->PagesKept(), 20u);
  viewer->SetLoadWholeFax(false);
  EXPECT_EQ(viewer->PagesKept(), 1u);
  EXPECT_TRUE(viewer->PageReady());
}

TEST_F(FaxViewerTest, WhitespaceAndAutoScaleReachTheDecoder) {
  // A standard page: double height by default, half width on request.
  TFaxPageImage page(1728, 100);
  for (uint32_t x = 0; x < 1728; ++x) {
    page.SetPixel(x, 0, true);
    page.SetPixel(x, 99, true);
  }
  ASSERT_EQ(WriteApfFromImages(Path("std.apf"), {page}, false), 0);
  auto viewer = Open(Path("std.apf"));
  EXPECT_EQ(viewer->PageExtent(), QSize(1728, 200));
  ASSERT_EQ(viewer->qvwViewSetAutoScale(kViewerAutoScaleHalfWidth), 0);
  EXPECT_EQ(viewer->PageExtent(), QSize(864, 100));
  ASSERT_EQ(viewer->qvwViewSetWhitespace(50, 10), 0);
  EXPECT_EQ(viewer->PageExtent(), QSize(864, 12));
  EXPECT_EQ(viewer->qvwViewSetWhitespace(10, 50), -ecBadArgument);
  EXPECT_EQ(viewer->qvwViewSetWhitespace(0, 5), -ecBadArgument);
  EXPECT_EQ(viewer->qvwViewSetAutoScale(3), -ecBadArgument);
}

TEST(FaxViewerDisplay, ShrunkPagesShowInkCoverageAndEnlargedPagesRepeatPixels) {
  const TFaxPageImage page = MakePage(101, 61, 3);
  struct Case {
    uint32_t hm, hd, vm, vd;
  };
  for (const Case& c : {Case{1, 2, 1, 2}, Case{2, 3, 1, 3}, Case{1, 4, 1, 1}, Case{2, 1, 3, 1}, Case{3, 1, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << c.hm << "/" << c.hd << " x " << c.vm << "/" << c.vd);
    const TViewScale scale = TViewScale::Make(c.hm, c.hd, c.vm, c.vd);
    QImage shown = MakeDisplayImage(page, scale);
    ColourDisplayImage(shown, Qt::black, Qt::white);
    const int w = int(101 * c.hm / c.hd), h = int(61 * c.vm / c.vd);
    ASSERT_EQ(shown.size(), QSize(w, h));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The page pixels displayed pixel (x, y) stands for.
        const int x0 = x * 101 / w, x1 = std::max(x0 + 1, (x + 1) * 101 / w);
        const int y0 = y * 61 / h, y1 = std::max(y0 + 1, (y + 1) * 61 / h);
        int ink = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) ink += page.Pixel(uint32_t(sx), uint32_t(sy));
        const int area = (x1 - x0) * (y1 - y0);
        const int want = 255 - (ink * 255 + area / 2) / area;
        wrong += std::abs(qGray(shown.pixel(x, y)) - want) > 1;
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace qv
