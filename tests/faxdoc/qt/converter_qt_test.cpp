// The converter's Qt edge: QImage bitmaps (monochrome with either colour
// table, colour, transparent), BMP files written by Qt read by our BMP
// reader, text drawn with a real font, and a quit request while yielding.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "../convtest.h"
#include "faxdoc/qt/faxconvert_qt.h"
#include "faxdoc/faxerrors.h"

namespace qv {
namespace {

using namespace qv::test;

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "qv_test_converter_qt";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

class ConverterQt : public ScratchDir {
 protected:
  void SetUp() override {
    App();
    ScratchDir::SetUp();
  }
};

bool Dark(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c) < 384; }

// A converter that codes images as they are (no margin, no scaling).
TQvFaxConverter PlainConverter(const std::string& out) {
  TQvFaxConverter c;
  c.SetLeftMargin(0);
  c.SetOptions(0);
  c.SetOutFileName(out);
  AttachQt(c);
  return c;
}

TEST_F(ConverterQt, QImagesConvertPixelForPixel) {
  QImage mono(301, 17, QImage::Format_Mono);
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // index 0 white: the opposite of the usual
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 301; ++x) mono.setPixel(x, y, (x * 3 + y) % 7 < 2 ? 1 : 0);
  QImage rgb(120, 40, QImage::Format_RGB32);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x)  // mid-grey squares come out white
      rgb.setPixel(x, y, (x / 10 + y / 10) % 2 ? qRgb(0, 0, 0) : qRgb(128, 128, 128));
  QImage clear(50, 10, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);

  for (const QImage* image : {&mono, &rgb, &clear}) {
    TQvFaxConverter c = PlainConverter(Path("q.apf"));
    ConvertBitmap(c, *image);
    const auto pages = DecodePages(Path("q.apf"));
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].Height(), uint32_t(image->height()));
    for (int y = 0; y < image->height(); ++y)
      for (int x = 0; x < 1728; ++x) {
        bool expect = false;
        if (x < image->width()) {
          const QRgb p = image->pixel(x, y);
          if (image->depth() == 1) {
            expect = Dark(p);
          } else if (qAlpha(p) == 255) {
            const int sum = qRed(p) + qGreen(p) + qBlue(p);
            expect = sum < 10 * DitherThreshold(uint32_t(x) % 32, uint32_t(y) % 32);
          }
        }
        ASSERT_EQ(pages[0].Pixel(uint32_t(x), uint32_t(y)), expect) << image->depth() << " bpp at " << x << "," << y;
      }
  }
  TQvFaxConverter c = PlainConverter(Path("q.apf"));
  try {
    ConvertBitmap(c, QImage());
    ADD_FAILURE();
  } catch (const EFaxConvertError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecBadArgument);
  }
}

TEST_F(ConverterQt, BmpFilesWrittenByQt) {
  QImage base(77, 23, QImage::Format_RGB32);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 77; ++x) base.setPixel(x, y, qRgb(x * 3, y * 11, (x ^ y) * 2));
  struct Case { const char* name; QImage image; };
  const Case cases[] = {
      {"24-bit", base.convertToFormat(QImage::Format_RGB888)},
      {"32-bit", base},
      {"8-bit indexed", base.convertToFormat(QImage::Format_Indexed8)},
      {"1-bit", base.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.image.save(QString::fromStdString(Path("qt.bmp")), "BMP")) << c.name;
    const QImage back(QString::fromStdString(Path("qt.bmp")));  // what Qt stored
    TFaxBitmap bmp;
    ASSERT_EQ(ReadBmpFile(Path("qt.bmp"), bmp), 0) << c.name;
    ASSERT_EQ(bmp.Width, 77u);
    ASSERT_EQ(bmp.Height, 23u);
    EXPECT_EQ(bmp.Monochrome, back.depth() == 1) << c.name;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 77; ++x) {
        const QRgb p = back.pixel(x, y);
        if (bmp.Monochrome) {
          const bool black = (bmp.Bits[size_t(y) * bmp.Stride() + size_t(x) / 8] >> (7 - x % 8)) & 1;
          ASSERT_EQ(black, Dark(p)) << c.name << " at " << x << "," << y;
        } else {
          const uint8_t* q = bmp.Bits.data() + (size_t(y) * 77 + size_t(x)) * 3;
          ASSERT_TRUE(q[0] == qRed(p) && q[1] == qGreen(p) && q[2] == qBlue(p)) << c.name << " at " << x << "," << y;
        }
      }
  }
}

// Run-length coded BMP files (4 and 8 bits per pixel) read as Qt's own
// BMP reader reads them (encoded runs, literal groups with their padding),
// and moves, runs past the end of a row and data without its end mark.
TEST_F(ConverterQt, RunLengthBmpFilesReadAsQtReadsThem) {
  const uint32_t w = 61, h = 19;
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) rows[y][x] = uint8_t(x < 20 ? (y % 3) * 5 : x < 40 ? (x * 7 + y * 3) % 16 : 15);
  // Hand-coded 8-bit data, bottom row first: a move two right and one up,
  // a run of 40 that runs past the row's 10 pixels, a literal group of three
  // and no end mark.
  const Bytes moves = {3, 200, 0, 2, 2, 1, 2, 90, 0, 0, 40, 255, 0, 0, 0, 3, 1, 2, 3, 0};
  // What it draws, top row first.  Qt leaves the pixels the data never
  // reaches undefined and lets a long run spill over into other rows; here
  // they are index 0 and a run stops at the end of its row, so this file is
  // checked against the table alone.
  const std::vector<std::vector<uint8_t>> drawn = {{1, 2, 3, 0, 0, 0, 0, 0, 0, 0},
                                                   std::vector<uint8_t>(10, 255),
                                                   {0, 0, 0, 0, 0, 90, 90, 0, 0, 0},
                                                   {200, 200, 200, 0, 0, 0, 0, 0, 0, 0}};
  struct Case {
    const char* name;
    Bytes file;
    uint32_t width, height;
    const std::vector<std::vector<uint8_t>>* expected;
  };
  const Case cases[] = {
      {"RLE8", MakeRleBmp(8, w, h, RleCode(8, rows)), w, h, nullptr},
      {"RLE4", MakeRleBmp(4, w, h, RleCode(4, rows)), w, h, nullptr},
      {"RLE8 moves", MakeRleBmp(8, 10, 4, moves), 10, 4, &drawn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("rle.bmp"), c.file);
    const QImage qt(QString::fromStdString(Path("rle.bmp")));
    ASSERT_FALSE(qt.isNull());
    TFaxBitmap bmp;
    ASSERT_EQ(ReadBmpFile(Path("rle.bmp"), bmp), 0);
    ASSERT_EQ(bmp.Width, c.width);
    ASSERT_EQ(bmp.Height, c.height);
    ASSERT_FALSE(bmp.Monochrome);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t* q = bmp.Bits.data() + (size_t(y) * c.width + x) * 3;
        if (c.expected) {
          const uint8_t grey = (*c.expected)[y][x];
          ASSERT_TRUE(q[0] == grey && q[1] == grey && q[2] == grey) << x << "," << y << ": " << int(q[0]);
          continue;
        }
        const QRgb p = qt.pixel(int(x), int(y));
        ASSERT_TRUE(q[0] == qRed(p) && q[1] == qGreen(p) && q[2] == qBlue(p))
            << x << "," << y << ": " << int(q[0]) << " vs " << qRed(p);
      }
  }
  // And converted: on the top row the black left band (index 0) comes out
  // nearly all black through the dither, the white right band (15) white.
  TQvFaxConverter c = PlainConverter(Path("rle.apf"));
  WriteFile(Path("rle.bmp"), MakeRleBmp(4, w, h, RleCode(4, rows)));
  c.SetInputDocumentType(TFaxInputDocumentType::idBmp);
  c.SetDocumentFile(Path("rle.bmp"));
  c.SetOutFileName(Path("rle.apf"));
  c.ConvertToFile();
  const auto pages = DecodePages(Path("rle.apf"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Height(), h);
  int left = 0, right = 0;
  for (uint32_t x = 0; x < 20; ++x) left += pages[0].Pixel(x, 0);
  for (uint32_t x = 40; x < w; ++x) right += pages[0].Pixel(x, 0);
  EXPECT_GE(left, 18);
  EXPECT_EQ(right, 0);
}

TEST_F(ConverterQt, EnhancedTextDrawsWithARealFont) {
  WriteFile(Path("t.txt"), "Hello, fax\r\n\r\nWorld\fNext page\r\n");
  uint32_t standardRows = 0;
  for (bool fine : {false, true}) {
    TQvFaxConverter c;
    AttachQt(c);
    c.SetInputDocumentType(TFaxInputDocumentType::idTextEx);
    c.SetEnhFont({"Liberation Mono", 12, false, false});
    c.SetResolution(fine ? TFaxResolution::frHigh : TFaxResolution::frNormal);
    c.SetDocumentFile(Path("t.txt"));
    c.ConvertToFile();
    const auto pages = DecodePages(Path("t.APF"));
    ASSERT_EQ(pages.size(), 2u);
    const uint32_t band = pages[1].Height();  // one text line
    ASSERT_GT(band, 8u);
    EXPECT_EQ(pages[0].Height(), 3 * band);
    if (!fine) {
      standardRows = band;
    } else {
      EXPECT_NEAR(double(band), 2.0 * standardRows, 2.0) << "fine doubles the font size";
    }
    auto ink = [&](const TFaxPageImage& p, uint32_t from, uint32_t to) {
      int n = 0;
      for (uint32_t y = from; y < to; ++y)
        for (uint32_t x = 0; x < 1728; ++x) n += p.Pixel(x, y);
      return n;
    };
    EXPECT_GT(ink(pages[0], 0, band), 50) << "line 1 has ink";
    EXPECT_EQ(ink(pages[0], band, 2 * band), 0) << "the empty line is white";
    EXPECT_GT(ink(pages[0], 2 * band, 3 * band), 50) << "line 3 has ink";
    for (uint32_t y = 0; y < pages[0].Height(); ++y)
      for (uint32_t x = 0; x < 50; ++x) ASSERT_FALSE(pages[0].Pixel(x, y)) << "ink in the left margin";
    if (!fine) {
      // Standard resolution draws every pixel twice across: coded pixels
      // come in pairs after the 50-pixel margin.
      for (uint32_t y = 0; y < pages[0].Height(); ++y)
        for (uint32_t x = 50; x + 1 < 1728; x += 2)
          ASSERT_EQ(pages[0].Pixel(x, y), pages[0].Pixel(x + 1, y)) << x << "," << y;
    }
  }

  // A font whose line bitmap would exceed 64 KB.
  TQvFaxConverter c;
  AttachQt(c);
  c.SetInputDocumentType(TFaxInputDocumentType::idTextEx);
  c.SetEnhFont({"Liberation Mono", 300, false, false});
  c.SetDocumentFile(Path("t.txt"));
  fs::remove(Path("t.APF"));
  try {
    c.ConvertToFile();
    ADD_FAILURE();
  } catch (const EFaxConvertError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecEnhFontTooBig);
    EXPECT_STREQ(e.what(), "Font selected for enhanced text converter too large");
  }
  EXPECT_FALSE(fs::exists(Path("t.APF")));
}

// Watches for a quit request reaching the application.
class QuitSeen : public QObject {
 public:
  bool seen = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Quit) seen = true;
    return false;
  }
};

TEST_F(ConverterQt, QuitRequestEndsTheConversionAndStaysPending) {
  QImage img(64, 64, QImage::Format_Mono);
  img.fill(0);
  TQvFaxConverter c = PlainConverter(Path("quit.apf"));
  c.SetOptions(coYield);
  QCoreApplication::postEvent(&App(), new QEvent(QEvent::Quit));
  try {
    ConvertBitmap(c, img);
    ADD_FAILURE();
  } catch (const EFaxConvertError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecGotQuitMsg);
  }
  EXPECT_FALSE(fs::exists(Path("quit.apf")));
  QuitSeen watch;
  App().installEventFilter(&watch);
  QCoreApplication::processEvents();
  App().removeEventFilter(&watch);
  EXPECT_TRUE(watch.seen) << "the quit request was put back";
  // Without a pending quit the same conversion succeeds.
  ConvertBitmap(c, img);
  EXPECT_TRUE(fs::exists(Path("quit.apf")));
}

}  // namespace
}  // namespace qv
