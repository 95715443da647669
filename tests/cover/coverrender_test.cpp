// The cover renderer: positions, pens and the importance line on the page
// and the preview, whole cover sheets converted into fax files with their
// cover data (read back by an OCR engine), damaged and missing templates,
// new cover names and the preview picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <fstream>

#include "cover_fixture.h"
#include "cover/coverobjects.h"
#include "cover/coverpanel.h"
#include "cover/coverrender.h"
#include "cover/templatefiles.h"
#include "faxdoc/qt/faxbitmap.h"
#include "faxdoc/pagedecode.h"
#include "faxdoc/unpacker.h"
#include "platform/paths.h"
#include "ocr.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using test::InkBox;

int InkCount(const QImage& page) {
  const QImage g = page.convertToFormat(QImage::Format_Grayscale8);
  int n = 0;
  for (int y = 0; y < g.height(); ++y)
    for (int x = 0; x < g.width(); ++x) n += g.constScanLine(y)[x] < 128;
  return n;
}

QImage Drawn(const std::vector<TCoverTemplateRecord>& records, int divisor, const TCoverValues& values = {},
             const QStringList& message = {}) {
  QImage page = NewCoverPage(divisor == 1 ? kCoverPageSize : kCoverPreviewSize);
  QPainter p(&page);
  DrawCoverRecords(p, records, values, divisor, message);
  p.end();
  return page;
}

TCoverTemplateRecord Record(qint64 kind, qint64 left, qint64 top, qint64 width, qint64 height,
                            std::array<qint64, 6> params = {-1, -1, -1, -1, -1, -1}) {
  TCoverTemplateRecord r;
  r.Kind = kind;
  r.Left = left, r.Top = top, r.Width = width, r.Height = height;
  r.P = params;
  if (kind != ckShape && kind != ckLine) r.FontName = QStringLiteral("Arial"), r.FontSize2 = 20;
  return r;
}

QImage PageOf(const fs::path& apf, int* pages) {
  TQvFaxUnpacker unpacker;
  unpacker.SetInFileName(apf.string());
  *pages = unpacker.GetPageCount();
  return UnpackPageToQImage(unpacker, 1);
}

using CoverRenderTest = test::DataHomeTest;

TEST_F(CoverRenderTest, RecordsLandAtTheirDividedPositionsPlusTheMargin) {
  struct Case {
    const char* name;
    TCoverTemplateRecord record;
    int divisor;
    QRect ink;  // exact, or only its top-left corner when the size is -1
  };
  const Case cases[] = {
      {"filled rectangle", Record(ckShape, 0, 0, 196, 98, {stRectangle, sftFilledBlack, 0, -1, 25, -1}), 1,
       {98, 98, 196, 98}},
      {"filled rectangle, preview", Record(ckShape, 0, 0, 196, 98, {stRectangle, sftFilledBlack, 0, -1, 25, -1}), 2,
       {98, 98, 98, 49}},
      {"2-point line", Record(ckLine, 196, 196, 392, 0, {-1, -1, 4, stHorizontal, -1, -1}), 1, {294, 292, 392, 4}},
      {"2-point line, preview", Record(ckLine, 196, 196, 392, 0, {-1, -1, 4, stHorizontal, -1, -1}), 2,
       {196, 195, 196, 2}},
      {"vertical line", Record(ckLine, 100, 100, 0, 300, {-1, -1, 2, stVertical, -1, -1}), 1, {197, 198, 2, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InkBox(Drawn({c.record}, c.divisor)), c.ink);
  }
  // A recipient fax field: its text starts at the designed place plus the
  // margin (the glyphs' side bearings and internal leading aside).
  TCoverValues values;
  values.RecipientFax = QStringLiteral("555 0100");
  for (int divisor : {1, 2}) {
    SCOPED_TRACE(divisor);
    const QRect ink = InkBox(Drawn({Record(ckField, 392, 196, 400, 40, {-1, -1, -1, -1, -1, cfRecipientFax})}, divisor, values));
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 392 / divisor + 98);
    EXPECT_LE(ink.left(), 392 / divisor + 98 + 4);
    EXPECT_GE(ink.top(), 196 / divisor + 98);
    EXPECT_LE(ink.top(), 196 / divisor + 98 + 8);
    // A 10-point text is 10 points high on either page: about 13 pixels for the digits' cell.
    EXPECT_GE(ink.height(), 20 / divisor * 96 / 72 / 2);
    EXPECT_LE(ink.height(), 20 / divisor * 96 / 72);
  }
  // A field type out of range draws the record's own, empty, text.
  EXPECT_TRUE(InkBox(Drawn({Record(ckField, 0, 0, 400, 40, {-1, -1, -1, -1, -1, 9})}, 1, values)).isNull());
}

TEST_F(CoverRenderTest, ImportanceLineIsDrawnOnlyWithAFlagSetAndTicksTheFlagsBox) {
  const TCoverTemplateRecord line = Record(ckImportance, 0, 0, 1400, 40);
  EXPECT_TRUE(InkBox(Drawn({line}, 1)).isNull());
  TCoverValues urgent;
  urgent.Urgent = true;
  TCoverValues recycle;
  recycle.PleaseRecycle = true;
  const QImage a = Drawn({line}, 1, urgent), b = Drawn({line}, 1, recycle);
  ASSERT_FALSE(InkBox(a).isNull());
  // The two pages differ only where the two boxes are: near the start for
  // Urgent, near the end for Please Recycle.
  const QImage ga = a.convertToFormat(QImage::Format_Grayscale8), gb = b.convertToFormat(QImage::Format_Grayscale8);
  QRect onlyA, onlyB;
  for (int y = 0; y < ga.height(); ++y)
    for (int x = 0; x < ga.width(); ++x) {
      const bool inkA = ga.constScanLine(y)[x] < 128, inkB = gb.constScanLine(y)[x] < 128;
      if (inkA && !inkB) onlyA = onlyA.united(QRect(x, y, 1, 1));
      if (inkB && !inkA) onlyB = onlyB.united(QRect(x, y, 1, 1));
    }
  ASSERT_FALSE(onlyA.isNull());
  ASSERT_FALSE(onlyB.isNull());
  EXPECT_LT(onlyA.right(), 98 + 40);
  EXPECT_GT(onlyB.left(), InkBox(a).center().x());
}

TEST_F(CoverRenderTest, MissingOrDamagedTemplateStillGivesAFullLengthPage) {
  // A damaged template keeps the records before the fault.
  const TCoverTemplateRecord box = Record(ckShape, 0, 0, 196, 98, {stRectangle, sftFilledBlack, 0, -1, 25, -1});
  const QByteArray good = CoverTemplateBytes({box, box});
  const fs::path damaged = CoverTemplateFolder() / "damaged.fct";
  std::ofstream(damaged, std::ios::binary).write(good.constData(), good.size() - 5);
  struct Case {
    const char* name;
    fs::path fct;
    int ink;  // the first box, or nothing
  };
  const Case cases[] = {
      {"missing", CoverTemplateFolder() / "gone.fct", 0},
      {"damaged", damaged, 196 * 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path apf = CreateCoverFax({}, c.fct, {}, {});
    EXPECT_EQ(apf.parent_path(), home_ / "SEND");
    int pages = 0;
    const QImage page = PageOf(apf, &pages);
    EXPECT_EQ(pages, 1);
    // The page keeps its full length and width through its corner pixel.
    ASSERT_EQ(page.size(), kCoverPageSize);
    EXPECT_EQ(InkCount(page), c.ink + 1);
  }
}

// The fax file holds the page pixel for pixel: the lone black corner pixel
// that keeps the length, all 2156 lines, and drawings at their designed
// place plus the 98-pixel margin, not moved right by a converter margin.
TEST_F(CoverRenderTest, CoverFaxFileHoldsThePageWithItsBlackCornerPixel) {
  const TCoverTemplateRecord box = Record(ckShape, 1000, 0, 196, 98, {stRectangle, sftFilledBlack, 0, -1, 25, -1});
  const TCoverTemplateRecord edge = Record(ckShape, 1500, 400, 600, 20, {stRectangle, sftFilledBlack, 0, -1, 25, -1});
  const QByteArray bytes = CoverTemplateBytes({box, edge});
  const fs::path fct = CoverTemplateFolder() / "corner.fct";
  std::ofstream(fct, std::ios::binary).write(bytes.constData(), bytes.size());
  for (const fs::path& templ : {fct, CoverTemplateFolder() / "gone.fct"}) {
    SCOPED_TRACE(templ.filename().string());
    const fs::path apf = CreateCoverFax({}, templ, {}, {});
    TFaxPageImage page;
    TPageDecodeResult result;
    ASSERT_EQ(DecodeApfPageImage(apf.string(), 1, page, {}, &result), 0);
    EXPECT_TRUE(page.HighRes);
    EXPECT_EQ(result.InvalidCodes, 0u);
    ASSERT_EQ(page.Width(), uint32_t(kCoverPageSize.width()));
    ASSERT_EQ(page.Height(), uint32_t(kCoverPageSize.height()));
    EXPECT_TRUE(page.Pixel(1727, 2155));
    EXPECT_FALSE(page.Pixel(1726, 2155));
    EXPECT_FALSE(page.Pixel(1727, 2154));
    if (templ != fct) continue;
    // The box at 1000 + 98 and the bar that runs off the right edge up to
    // its last column.
    for (uint32_t x : {1097u, 1098u, 1293u, 1294u})
      EXPECT_EQ(page.Pixel(x, 98), x >= 1098 && x <= 1293) << x;
    EXPECT_TRUE(page.Pixel(1727, 400 + 98));
  }
}

TEST_F(CoverRenderTest, NewCoverNamesTakeTheFirstFreeNumberInAnyCase) {
  EXPECT_EQ(NewCoverFaxName(), home_ / "SEND" / "COV00000.APF");
  for (const char* name : {"COV00000.APF", "cov00001.apf", "COV00003.APF", "COV00002.FCD"})
    std::ofstream(home_ / "SEND" / name) << "x";
  EXPECT_EQ(NewCoverFaxName(), home_ / "SEND" / "COV00002.APF");
}

// A whole cover: a template designed on the surface, saved, rendered with
// one fax's values into SEND/ and read back from the fax file by tesseract.
TEST_F(CoverRenderTest, RenderedCoverReadsBackWithAnOcrEngine) {
  ASSERT_FALSE(test::TesseractPath().isEmpty()) << "tesseract-ocr is not installed (scripts/setup installs it)";
  TFaxCoverPanel panel;
  panel.resize(768, 960);
  auto place = [&panel](TGGraphicControl* o, QRect r) {
    o->Loaded();
    panel.PlaceObject(o, r);
  };
  auto* title = new TFaxCoverLabel(&panel);
  place(title, {40, 20, 300, 40});
  title->SetCaption(QStringLiteral("FAX COVER SHEET"));
  TGFont big = title->Font();
  big.Size = 20;
  big.Bold = true;
  title->SetFont(big);
  int y = 100;
  for (TCoverFieldType t : {cfRecipient, cfRecipientFax, cfRegarding}) {
    auto* f = new TFaxCoverField(&panel);
    place(f, {40, y, 400, 25});
    f->SetCoverFieldType(t);
    TGFont font = f->Font();
    font.Size = 14;
    f->SetFont(font);
    y += 40;
  }
  auto* message = new TFaxCoverMessage(&panel);
  place(message, {40, 260, 600, 200});
  TGFont font = message->Font();
  font.Size = 14;
  message->SetFont(font);
  auto* line = new TFaxCoverLine(&panel);
  place(line, {40, 240, 600, 20});
  const fs::path fct = CoverTemplateFolder() / "QV0001.FCT";
  QString err;
  ASSERT_TRUE(WriteCoverTemplate(&panel, fct, &err)) << err.toStdString();

  TCoverValues values;
  values.Recipient = QStringLiteral("Margaret Holloway");
  values.RecipientFax = QStringLiteral("555 0142 7788");
  values.Regarding = QStringLiteral("Quarterly inventory report");
  values.Urgent = true;
  values.PleaseReply = true;
  const QStringList text = {QStringLiteral("Please find the signed contract attached."), QStringLiteral("Regards")};
  // An older data file of another case is replaced, not left beside the new one.
  std::ofstream(home_ / "SEND" / "COV00007.fcd") << "old.fct\r\n     \r\n";
  const fs::path apf = CreateCoverSheet(home_ / "SEND" / "COV00007.APF", home_ / "Covers" / "qv0001.fct", values, text);
  EXPECT_EQ(apf, home_ / "SEND" / "COV00007.APF");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(home_ / "SEND")) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"COV00007.APF", "COV00007.fcd"}));
  TCoverData data;
  ASSERT_TRUE(ReadCoverData(home_ / "SEND" / "COV00007.FCD", &data, &err)) << err.toStdString();
  EXPECT_EQ(data, (TCoverData{QStringLiteral("qv0001.fct"), {true, false, false, true, false}, text}));

  int pages = 0;
  const QImage page = PageOf(apf, &pages);
  ASSERT_EQ(pages, 1);
  ASSERT_EQ(page.height(), kCoverPageSize.height());
  const QString read = test::OcrText(page, dir_.path());
  for (const QString& expected : {QStringLiteral("FAX COVER SHEET"), values.Recipient, values.RecipientFax,
                                  values.Regarding, text.first()})
    EXPECT_TRUE(read.contains(expected)) << expected.toStdString() << " not in: " << read.toStdString();
}

TEST_F(CoverRenderTest, PreviewIsAHalfScaleOneBitBitmapWithTheSampleValues) {
  const TCoverTemplateRecord recipient = Record(ckField, 196, 196, 600, 40, {-1, -1, -1, -1, -1, cfRecipient});
  const TCoverTemplateRecord importance = Record(ckImportance, 196, 392, 1400, 40);
  const QByteArray bytes = CoverTemplateBytes({recipient, importance});
  const fs::path fct = CoverTemplateFolder() / "Memo.FCT";
  std::ofstream(fct, std::ios::binary).write(bytes.constData(), bytes.size());
  std::ofstream(CoverTemplateFolder() / "memo.BMP") << "stale";
  QString err;
  ASSERT_TRUE(CreateCoverPreview(fct, &err)) << err.toStdString();
  const fs::path bmp = CoverTemplateFolder() / "memo.BMP";  // the existing file, rewritten
  EXPECT_FALSE(fs::exists(CoverTemplateFolder() / "Memo.bmp"));
  QFile f(QString::fromStdString(bmp.string()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray head = f.read(30);
  ASSERT_EQ(head.left(2), QByteArray("BM"));
  EXPECT_EQ(head[28], 1);  // bits per pixel
  const QImage preview(QString::fromStdString(bmp.string()));
  ASSERT_EQ(preview.size(), kCoverPreviewSize);
  // The sample values are drawn where the half-size template puts them.
  const QRect name = InkBox(preview.copy(0, 98 + 98 - 4, 816, 30));
  ASSERT_FALSE(name.isNull());
  EXPECT_NEAR(name.left(), 98 + 98, 4);
  EXPECT_EQ(preview.convertToFormat(QImage::Format_Grayscale8),
            Drawn({recipient, importance}, 2, SampleCoverValues()).convertToFormat(QImage::Format_Grayscale8));
  EXPECT_FALSE(InkBox(preview.copy(0, 98 + 196 - 4, 816, 30)).isNull());  // the Urgent line
}

}  // namespace
}  // namespace qv
