// The default cover templates as the program carries them: each renders a
// cover an OCR engine reads back, stays inside the page's margins, opens in
// the designer unchanged and has a preview with the sample values; the copy
// into Covers/ fills what is missing and leaves the user's files alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "cover_fixture.h"
#include "cover/coverobjects.h"
#include "cover/coverpanel.h"
#include "cover/coverrender.h"
#include "cover/defaultcovers.h"
#include "cover/defaulttemplates.h"
#include "cover/templatefiles.h"
#include "faxdoc/qt/faxbitmap.h"
#include "faxdoc/unpacker.h"
#include "ocr.h"
#include "platform/paths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Names in a folder, upper-cased, as many times as they occur.
QStringList UpperNames(const fs::path& dir) {
  QStringList names;
  for (const auto& e : fs::directory_iterator(dir))
    names << QString::fromStdString(e.path().filename().string()).toUpper();
  names.sort();
  return names;
}

class CoverDefaults : public test::DataHomeTest {
 protected:
  void Install() {
    QString err;
    ASSERT_EQ(InstallDefaultCoverTemplates(CoverTemplateFolder(), &err), 4 * int(DefaultCoverTemplates().size()))
        << err.toStdString();
  }
  fs::path Fct(const TDefaultCoverTemplate& t) { return CoverTemplateFolder() / (std::string(t.Name) + ".FCT"); }
};

TEST_F(CoverDefaults, EachTemplateRendersACoverThatReadsBack) {
  ASSERT_FALSE(test::TesseractPath().isEmpty()) << "tesseract-ocr is not installed (scripts/setup installs it)";
  Install();
  TCoverValues values;
  values.Date = QStringLiteral("March 3, 2025");
  values.Time = QStringLiteral("10:42:07");
  values.Recipient = QStringLiteral("Margaret Holloway");
  values.RecipientFax = QStringLiteral("555 0142 7788");
  values.Regarding = QStringLiteral("Revised delivery schedule");
  values.Sender = QStringLiteral("Daniel Okafor");
  values.SenderCompany = QStringLiteral("Brightwater Logistics");
  values.SenderFax = QStringLiteral("555 0199 3210");
  values.SenderVoice = QStringLiteral("555 0199 3200");
  values.Urgent = values.PleaseReply = true;
  const QStringList message = {QStringLiteral("Please find the signed contract attached."),
                               QStringLiteral("The second copy follows by post."), {}, QStringLiteral("Regards")};
  for (const TDefaultCoverTemplate& t : DefaultCoverTemplates()) {
    SCOPED_TRACE(t.Name);
    const fs::path apf = CreateCoverFax(home_ / "SEND" / (std::string(t.Name) + ".APF"), Fct(t), values, message);
    TQvFaxUnpacker unpacker;
    unpacker.SetInFileName(apf.string());
    ASSERT_EQ(unpacker.GetPageCount(), 1u);
    EXPECT_TRUE(unpacker.PageIsHighRes());
    const QImage page = UnpackPageToQImage(unpacker, 1);
    ASSERT_EQ(page.height(), kCoverPageSize.height());
    // Everything drawn (the corner pixel that keeps the length aside) stays
    // inside the half-inch margins of the fine page; pens of frames drawn
    // on the margin lie across it by half their width.
    const QRect ink = test::InkBox(page.copy(0, 0, page.width(), page.height() - 1));
    EXPECT_TRUE(QRect(kCoverMargin, kCoverMargin, kCoverPageSize.width() - 2 * kCoverMargin,
                      kCoverPageSize.height() - 2 * kCoverMargin)
                    .adjusted(-2, -2, 2, 2)
                    .contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    const QString read = test::OcrText(page, dir_.path(), QStringLiteral("%1.png").arg(t.Name));
    for (const QString& expected :
         {values.Recipient, values.RecipientFax, values.Regarding, values.Sender, message.first()})
      EXPECT_TRUE(read.contains(expected)) << expected.toStdString() << " not in: " << read.toStdString();
  }
}

// What each design must hold, read from its render description; the
// designer file opens into the same objects.
TEST_F(CoverDefaults, TemplatesHoldTheirPartsAndOpenInTheDesignerUnchanged) {
  Install();
  const QSet<qint64> everyone = {cfDate, cfRegarding, cfRecipient, cfRecipientFax, cfSender};
  const QSet<qint64> company = {cfSenderCompany, cfSenderFax, cfSenderVoice};
  EXPECT_EQ(ResolveFile(CoverTemplateFolder(), kDefaultCoverTemplate), CoverTemplateFolder() / "qv0001.FCT");
  for (const TDefaultCoverTemplate& t : DefaultCoverTemplates()) {
    SCOPED_TRACE(t.Name);
    std::vector<TCoverTemplateRecord> records;
    QString err;
    ASSERT_TRUE(ReadCoverTemplate(Fct(t), &records, &err)) << err.toStdString();
    QSet<qint64> kinds, fields;
    int largestText = 0;
    for (const TCoverTemplateRecord& r : records) {
      kinds << r.Kind;
      if (r.Kind == ckField) fields << r.P[5];
      if (r.Kind == ckText) largestText = std::max<int>(largestText, r.FontSize2 / 2);
    }
    for (qint64 kind : {ckText, ckLine, ckImportance, ckField, ckMessage}) EXPECT_TRUE(kinds.contains(kind)) << kind;
    EXPECT_TRUE(fields.contains(everyone));
    if (std::string(t.Name) == "formal") {
      EXPECT_TRUE(fields.contains(company));
    }
    EXPECT_GE(largestText, 28) << "a large title";
    EXPECT_EQ(ReadCoverDescription(Fct(t)), QString::fromLatin1(t.Description));

    TFaxCoverPanel surface;
    surface.resize(768, 960);
    ASSERT_TRUE(ReadCoverDesign(&surface, CoverTemplateCompanion(Fct(t), ".FCS"), &err)) << err.toStdString();
    EXPECT_EQ(CoverTemplateRecords(surface.Objects(), kCoverDesignDpi), records);
    for (const TGGraphicControl* o : surface.Objects())
      EXPECT_TRUE(QRect(0, 0, 768, 960).contains(o->BoundsRect())) << o->objectName().toStdString();
  }
}

TEST_F(CoverDefaults, PreviewsAreHalfScaleAndShowTheSampleValues) {
  ASSERT_FALSE(test::TesseractPath().isEmpty()) << "tesseract-ocr is not installed (scripts/setup installs it)";
  Install();
  for (const TDefaultCoverTemplate& t : DefaultCoverTemplates()) {
    SCOPED_TRACE(t.Name);
    const fs::path bmp = CoverTemplateCompanion(Fct(t), ".bmp");
    const std::string bytes = FileText(bmp);
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(bytes[28], 1) << "bits per pixel";
    const QImage preview(QString::fromStdString(bmp.string()));
    ASSERT_EQ(preview.size(), kCoverPreviewSize);
    // The half-size design keeps clear of the preview's right and bottom edges.
    const QRect ink = test::InkBox(preview);
    EXPECT_GE(ink.left(), kCoverMargin - 2);
    EXPECT_LT(ink.right(), kCoverPreviewSize.width() - 8);
    EXPECT_LT(ink.bottom(), kCoverPreviewSize.height() - 8);
    const QString read = test::OcrText(preview, dir_.path(), QStringLiteral("%1-preview.png").arg(t.Name));
    for (const QString& expected : {QStringLiteral("Recipient Name"), QStringLiteral("Your Name")})
      EXPECT_TRUE(read.contains(expected)) << expected.toStdString() << " not in: " << read.toStdString();
  }
}

TEST_F(CoverDefaults, CopyFillsWhatIsMissingAndKeepsTheUsersFiles) {
  const fs::path covers = CoverTemplateFolder();
  // The user changed the default template (saved under another letter case)
  // and the formal one's description.
  std::ofstream(covers / "QV0001.fct", std::ios::binary) << "my own design";
  std::ofstream(covers / "formal.des", std::ios::binary) << "Mine\r\n";
  QString err;
  const int all = 4 * int(DefaultCoverTemplates().size());
  EXPECT_EQ(InstallDefaultCoverTemplates(covers, &err), all - 2) << err.toStdString();
  EXPECT_EQ(FileText(covers / "QV0001.fct"), "my own design");
  EXPECT_EQ(FileText(covers / "formal.des"), "Mine\r\n");
  // One file of each name, whatever its case.
  const QStringList names = UpperNames(covers);
  EXPECT_EQ(names.size(), all);
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), all);
  // The copies are the program's files, byte for byte.
  QFile builtIn(QStringLiteral(":/covers/compact.FCT"));
  ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
  EXPECT_EQ(QByteArray::fromStdString(FileText(covers / "compact.FCT")), builtIn.readAll());
  // Nothing missing: nothing copied.
  EXPECT_EQ(InstallDefaultCoverTemplates(covers, &err), 0);
  // A folder that is not there: an error naming it, not a crash.
  err.clear();
  EXPECT_EQ(InstallDefaultCoverTemplates(home_ / "gone", &err), -1);
  EXPECT_TRUE(err.contains(QStringLiteral("gone"))) << err.toStdString();
}

}  // namespace
}  // namespace qv
