// Cover template files on disk: the designer file through the object stream,
// the render description byte for byte, the description, the cover data
// file, the proposed names and case-blind lookups, and damaged files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>

#include "cover_fixture.h"
#include "cover/coverobjects.h"
#include "cover/coverpanel.h"
#include "cover/objectfiler.h"
#include "cover/templatefiles.h"
#include "platform/paths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

QByteArray Hex(const char* hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }

void Touch(const fs::path& p, const QByteArray& bytes = "x") {
  std::ofstream(p, std::ios::binary).write(bytes.constData(), bytes.size());
}

QByteArray Slurp(const fs::path& p) {
  QFile f(QString::fromStdString(p.string()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CoverTemplateTest : public test::DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    if (HasFatalFailure()) return;
    panel_ = std::make_unique<TFaxCoverPanel>();
    panel_->resize(768, 960);
  }

  template <typename T>
  T* Place(QRect r) {
    auto* o = new T(panel_.get());
    o->Loaded();
    panel_->PlaceObject(o, r);
    return o;
  }

  // One object of every kind, each with properties away from their defaults.
  void PlaceEveryKind() {
    auto* text = Place<TFaxCoverLabel>({96, 48, 100, 20});
    text->SetCaption(QStringLiteral("Hello"));
    TGFont f = text->Font();
    f.Bold = f.Italic = f.Underline = f.StrikeOut = true;
    f.Size = 14;
    f.Name = QStringLiteral("Courier New");
    f.Color = Qt::white;
    text->SetFont(f);
    text->Tag = 7;
    text->Hint = QStringLiteral("greeting");
    text->SetLocked(true);
    auto* symbol = Place<TFaxCoverSymbol>({20, 300, 40, 40});
    symbol->SetCaption(QStringLiteral("("));
    auto* shape = Place<TFaxCoverShapes>({200, 200, 150, 90});
    shape->SetShape(stRoundRect);
    shape->SetShapeFilltype(sftFilledBlack);
    shape->SetRoundPerc(40);
    shape->SetPenWidth(3);
    auto* line = Place<TFaxCoverLine>({10, 500, 700, 20});
    line->SetLineStyle(stAngleSlopingDown);
    line->SetPenWidth(2);
    line->SetUnselectable(true);
    Place<TFaxCoverImportance>({30, 560, 600, 20});
    auto* field = Place<TFaxCoverField>({30, 600, 200, 20});
    field->SetCoverFieldType(cfRecipientFax);
    auto* message = Place<TFaxCoverMessage>({30, 650, 500, 200});
    message->SetCaption(QString(300, QLatin1Char('m')));
  }

  std::unique_ptr<TFaxCoverPanel> panel_;
};

TEST_F(CoverTemplateTest, RenderDescriptionOfTheBoldHelloTextIsTheDocumentedBytes) {
  auto* text = Place<TFaxCoverLabel>({96, 48, 100, 20});
  text->SetCaption(QStringLiteral("Hello"));
  TGFont f = text->Font();
  f.Bold = true;
  text->SetFont(f);
  const fs::path fct = home_ / "Covers" / "T.FCT";
  QString err;
  ASSERT_TRUE(WriteCoverTemplate(panel_.get(), fct, &err)) << err.toStdString();
  const QByteArray expected = Hex(
      "01 02 00 03 C4 00 02 62 03 CC 00 02 28 06 05 48 65 6C 6C 6F 06 05 41 72 69 61 6C 02 14 09 08 08 "
      "02 FF 02 FF 02 FF 02 FF 02 FF 02 FF 00");
  EXPECT_EQ(Slurp(fct).toHex(' '), expected.toHex(' '));
  std::vector<TCoverTemplateRecord> back;
  ASSERT_TRUE(ReadCoverTemplate(fct, &back, &err)) << err.toStdString();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Left, 196);
  EXPECT_EQ(back[0].Height, 40);
  EXPECT_EQ(back[0].FontSize2, 20);
  EXPECT_TRUE(back[0].Bold);
}

TEST_F(CoverTemplateTest, EveryKindGivesItsRecordAndReadsBackUnchanged) {
  PlaceEveryKind();
  const auto records = CoverTemplateRecords(panel_->Objects(), 96);
  ASSERT_EQ(records.size(), 7u);
  struct Expect {
    qint64 kind;
    bool hasText, hasFont;
    std::array<qint64, 6> p;
  };
  const Expect expect[] = {
      {ckText, true, true, {-1, -1, -1, -1, -1, -1}},
      {ckSymbol, true, true, {-1, -1, -1, -1, -1, -1}},
      {ckShape, false, false, {stRoundRect, sftFilledBlack, 6, -1, 40, -1}},
      {ckLine, false, false, {-1, -1, 4, stAngleSlopingDown, -1, -1}},
      {ckImportance, false, true, {-1, -1, -1, -1, -1, -1}},
      {ckField, false, true, {-1, -1, -1, -1, -1, cfRecipientFax}},
      {ckMessage, false, true, {-1, -1, -1, -1, -1, -1}},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const TCoverTemplateRecord& r = records[i];
    EXPECT_EQ(r.Kind, expect[i].kind);
    EXPECT_EQ(r.P, expect[i].p);
    EXPECT_EQ(!r.Text.isEmpty(), expect[i].hasText);
    EXPECT_EQ(!r.FontName.isEmpty(), expect[i].hasFont);
    EXPECT_EQ(r.FontSize2 == -1, !expect[i].hasFont);
    const TGGraphicControl* o = panel_->Objects()[i];
    EXPECT_EQ(r.Left, o->Left() * 196 / 96);
    EXPECT_EQ(r.Width, o->Width() * 196 / 96);
  }
  EXPECT_EQ(records[0].FontSize2, 28);
  EXPECT_TRUE(records[0].Bold && records[0].Italic && records[0].Underline);
  std::vector<TCoverTemplateRecord> back;
  QString err;
  ASSERT_TRUE(ParseCoverTemplate(CoverTemplateBytes(records), &back, &err)) << err.toStdString();
  EXPECT_EQ(back, records);
}

TEST_F(CoverTemplateTest, ValuesTakeTheSmallestTagThatHoldsThem) {
  struct Case {
    int leftPixels;
    char leftTag;
    int captionLength;
    char captionTag;
  };
  const Case cases[] = {{62, 0x02, 5, 0x06}, {63, 0x03, 255, 0x06}, {20000, 0x04, 256, 0x0C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftPixels);
    TFaxCoverLabel label;
    label.SetBounds(c.leftPixels, 0, 100, 20);
    label.SetCaption(QString(c.captionLength, QLatin1Char('a')));
    TCoverTemplateRecord r;
    ASSERT_TRUE(CoverRecordOf(&label, 96, &r));
    const QByteArray bytes = CoverTemplateBytes({r});
    EXPECT_EQ(bytes[3], c.leftTag);  // after list begin and the one-byte Kind
    const qsizetype leftSize = c.leftTag == 0x02 ? 1 : c.leftTag == 0x03 ? 2 : 4;
    // Top, Width, Height: 0, 204, 40 as 02 00, 03 CC 00, 02 28.
    EXPECT_EQ(bytes[4 + leftSize + 7], c.captionTag);
    std::vector<TCoverTemplateRecord> back;
    ASSERT_TRUE(ParseCoverTemplate(bytes, &back, nullptr));
    EXPECT_EQ(back.at(0), r);
  }
}

TEST_F(CoverTemplateTest, EmptyTemplateIsListBeginAndEndAndAnEmptyRenderDescription) {
  const fs::path fcs = home_ / "Covers" / "E.FCS", fct = home_ / "Covers" / "E.FCT";
  QString err;
  ASSERT_TRUE(WriteCoverDesign(panel_.get(), fcs, &err));
  ASSERT_TRUE(WriteCoverTemplate(panel_.get(), fct, &err));
  EXPECT_EQ(Slurp(fcs), Hex("01 00"));
  EXPECT_TRUE(fs::exists(fct));
  EXPECT_EQ(fs::file_size(fct), 0u);
}

TEST_F(CoverTemplateTest, DesignFileOfEveryKindReadsBackIntoTheSurfaceAndWritesTheSameBytes) {
  PlaceEveryKind();
  const fs::path fcs = home_ / "Covers" / "QV0001.FCS";
  QString err;
  ASSERT_TRUE(WriteCoverDesign(panel_.get(), fcs, &err)) << err.toStdString();
  TFaxCoverPanel other;
  other.resize(768, 960);
  ASSERT_TRUE(ReadCoverDesign(&other, home_ / "Covers" / "qv0001.fcs", &err))
      << err.toStdString();
  ASSERT_EQ(other.Objects().size(), panel_->Objects().size());
  // Names are made anew on reading; apart from them the stream is the same.
  for (size_t i = 0; i < other.Objects().size(); ++i)
    panel_->Objects()[i]->setObjectName(other.Objects()[i]->objectName());
  EXPECT_EQ(TGLabelObjectFiler::StreamObjects(other.Objects()), TGLabelObjectFiler::StreamObjects(panel_->Objects()));
  for (size_t i = 0; i < other.Objects().size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(other.Objects()[i]->BoundsRect(), panel_->Objects()[i]->BoundsRect());
    EXPECT_EQ(other.Objects()[i]->metaObject(), panel_->Objects()[i]->metaObject());
  }
  auto* text = qobject_cast<TFaxCoverLabel*>(other.Objects()[0]);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Font(), qobject_cast<TFaxCoverLabel*>(panel_->Objects()[0])->Font());
  EXPECT_EQ(text->Tag, 7);
  EXPECT_EQ(text->Hint, QStringLiteral("greeting"));
  EXPECT_TRUE(text->Locked());
  auto* shape = qobject_cast<TFaxCoverShapes*>(other.Objects()[2]);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Shape(), stRoundRect);
  EXPECT_EQ(shape->RoundPerc(), 40);
  EXPECT_EQ(shape->Pen.Width, 3);
  auto* field = qobject_cast<TFaxCoverField*>(other.Objects()[5]);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->CoverFieldType(), cfRecipientFax);
  // The render description is the same from either surface.
  EXPECT_EQ(CoverTemplateBytes(CoverTemplateRecords(other.Objects(), 96)),
            CoverTemplateBytes(CoverTemplateRecords(panel_->Objects(), 96)));
}

TEST_F(CoverTemplateTest, DamagedFilesGiveAnErrorAndKeepWhatCameBefore) {
  PlaceEveryKind();
  const auto records = CoverTemplateRecords(panel_->Objects(), 96);
  const QByteArray good = CoverTemplateBytes(records);
  // Every truncation: the records wholly present are kept; a cut inside a
  // record is an error.
  std::vector<qsizetype> ends;
  for (size_t i = 1; i <= records.size(); ++i)
    ends.push_back(CoverTemplateBytes({records.begin(), records.begin() + i}).size());
  for (qsizetype n = 0; n < good.size(); ++n) {
    std::vector<TCoverTemplateRecord> back;
    QString err;
    const bool ok = ParseCoverTemplate(good.left(n), &back, &err);
    const size_t whole = std::count_if(ends.begin(), ends.end(), [n](qsizetype e) { return e <= n; });
    const bool atBoundary = n == 0 || std::find(ends.begin(), ends.end(), n) != ends.end();
    ASSERT_EQ(ok, atBoundary) << n;
    ASSERT_EQ(back.size(), whole) << n;
    if (!ok) {
      EXPECT_TRUE(err.startsWith(QStringLiteral("record %1:").arg(whole + 1))) << err.toStdString();
    }
  }
  struct Case {
    const char* name;
    QByteArray bytes;
    size_t kept;
  };
  const QByteArray first = CoverTemplateBytes({records[0]});
  const Case garbage[] = {
      {"text", QByteArray("Hello, this is no template"), 0},
      {"unknown tag", first + Hex("01 05"), 1},
      {"string where a number belongs", Hex("01 06 01 41"), 0},
      {"record without its end", QByteArray(first).replace(first.size() - 1, 1, "\x07"), 0},
      {"huge long string length", Hex("01 02 00 02 00 02 00 02 00 02 00 0C FF FF FF 7F"), 0},
  };
  for (const Case& c : garbage) {
    SCOPED_TRACE(c.name);
    std::vector<TCoverTemplateRecord> back;
    QString err;
    EXPECT_FALSE(ParseCoverTemplate(c.bytes, &back, &err));
    EXPECT_EQ(back.size(), c.kept);
    EXPECT_FALSE(err.isEmpty());
  }
  // Through the file readers the message names the file.
  const fs::path fct = home_ / "Covers" / "BAD.FCT", fcs = home_ / "Covers" / "BAD.FCS";
  Touch(fct, good.left(good.size() / 2));
  Touch(fcs, "TPF0 garbage");
  std::vector<TCoverTemplateRecord> back;
  QString err;
  EXPECT_FALSE(ReadCoverTemplate(fct, &back, &err));
  EXPECT_TRUE(err.contains(QStringLiteral("BAD.FCT"))) << err.toStdString();
  EXPECT_FALSE(ReadCoverDesign(panel_.get(), fcs, &err));
  EXPECT_TRUE(err.contains(QStringLiteral("BAD.FCS"))) << err.toStdString();
  EXPECT_FALSE(ReadCoverTemplate(home_ / "Covers" / "MISSING.FCT", &back, &err));
}

TEST_F(CoverTemplateTest, ProposedNamesSkipTakenOnesInAnyCase) {
  const fs::path covers = CoverTemplateFolder();
  EXPECT_EQ(covers, home_ / "Covers");
  EXPECT_EQ(CoverSheetFolder(), home_ / "SEND");
  EXPECT_EQ(NewCoverTemplateName(covers), QStringLiteral("QV0001.FCS"));
  Touch(covers / "qv0001.fcs");
  Touch(covers / "QV0002.FCT");  // another file of that name does not take it
  EXPECT_EQ(NewCoverTemplateName(covers), QStringLiteral("QV0002.FCS"));
  for (int n = 2; n <= 9999; ++n) Touch(covers / QStringLiteral("QV%1.FCS").arg(n, 4, 10, QLatin1Char('0')).toStdString());
  EXPECT_EQ(NewCoverTemplateName(covers), QStringLiteral("QV0000.FCS"));
  Touch(covers / "QV0000.FCS");
  EXPECT_EQ(NewCoverTemplateName(covers), QString());
  EXPECT_EQ(NewCoverTemplateName(home_ / "no such folder"), QString());
}

TEST_F(CoverTemplateTest, CompanionsAreFoundInAnyCaseAndDeletedTogether) {
  const fs::path covers = CoverTemplateFolder();
  for (const char* name : {"Memo.fcs", "MEMO.fct", "memo.Des", "Memo.BMP", "Other.FCT"}) Touch(covers / name);
  const fs::path fcs = covers / "Memo.fcs";
  EXPECT_EQ(CoverTemplateCompanion(fcs, ".FCT"), covers / "MEMO.fct");
  EXPECT_EQ(CoverTemplateCompanion(fcs, ".DES"), covers / "memo.Des");
  EXPECT_EQ(CoverTemplateCompanion(fcs, ".bmp"), covers / "Memo.BMP");
  EXPECT_EQ(CoverTemplateCompanion(covers / "New.FCS", ".bmp"), covers / "New.bmp");
  EXPECT_TRUE(DeleteCoverTemplate(covers / "MEMO.FCT"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(covers)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Other.FCT"});
  EXPECT_EQ(CoverDataFileOf(home_ / "SEND" / "COV00004.APF"), home_ / "SEND" / "COV00004.FCD");
  Touch(home_ / "SEND" / "COV00004.fcd");
  EXPECT_EQ(CoverDataFileOf(home_ / "SEND" / "COV00004.APF"), home_ / "SEND" / "COV00004.fcd");
}

TEST_F(CoverTemplateTest, DescriptionIsOneLineEndedByCrLf) {
  const fs::path fcs = CoverTemplateFolder() / "QV0003.FCS";
  EXPECT_EQ(ReadCoverDescription(fcs), QString());
  QString err;
  ASSERT_TRUE(WriteCoverDescription(fcs, QStringLiteral("Formal, with company block"), &err));
  EXPECT_EQ(Slurp(CoverTemplateFolder() / "QV0003.DES"), QByteArray("Formal, with company block\r\n"));
  EXPECT_EQ(ReadCoverDescription(CoverTemplateFolder() / "qv0003.fct"), QStringLiteral("Formal, with company block"));
  Touch(CoverTemplateFolder() / "old.des", "Caf\xe9 menu\r\nsecond line\r\n");  // Latin-1 from an older program
  EXPECT_EQ(ReadCoverDescription(CoverTemplateFolder() / "OLD.FCS"), QStringLiteral("Caf\u00e9 menu"));
}

TEST_F(CoverTemplateTest, CoverDataIsWrittenAsDocumentedAndReadBack) {
  struct Case {
    const char* name;
    TCoverData data;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"flags and two lines", {QStringLiteral("qv0001.fct"), {true, false, true, false, false},
                                {QStringLiteral("Hello"), QStringLiteral("second line")}},
       "qv0001.fct\r\nX X  \r\nHello\r\nsecond line\r\n"},
      {"no message", {QStringLiteral("Memo.FCT"), {false, false, false, false, true}, {}}, "Memo.FCT\r\n    X\r\n"},
      {"empty lines kept", {QStringLiteral("m.fct"), {}, {QString(), QStringLiteral("x"), QString()}},
       "m.fct\r\n     \r\n\r\nx\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CoverDataBytes(c.data), c.bytes);
    TCoverData back;
    QString err;
    ASSERT_TRUE(ParseCoverData(c.bytes, &back, &err)) << err.toStdString();
    EXPECT_EQ(back, c.data);
  }
  const fs::path fcd = CoverSheetFolder() / "COV00000.FCD";
  QString err;
  ASSERT_TRUE(WriteCoverData(fcd, cases[0].data, &err));
  TCoverData back;
  ASSERT_TRUE(ReadCoverData(CoverSheetFolder() / "cov00000.fcd", &back, &err)) << err.toStdString();
  EXPECT_EQ(back, cases[0].data);
}

TEST_F(CoverTemplateTest, CoverDataFlagsLineOfAnotherLengthClearsAllFlagsAndBadFilesAreRefused) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool ok;
    std::array<bool, 5> flags;
  };
  const Case cases[] = {
      {"four characters", "t.fct\r\nXXXX\r\n", true, {}},
      {"six characters", "t.fct\r\nXXXXXX\r\nmsg\r\n", true, {}},
      {"line feeds only", "t.fct\nX   X\n", true, {true, false, false, false, true}},
      {"only the template line", "t.fct", true, {}},
      {"empty", "", false, {}},
      {"binary", QByteArray("t.fct\r\nXXXXX\r\n\0\x01\x02", 16), false, {}},
      {"no template name", "\r\nXXXXX\r\n", false, {}},
      {"name with a folder", "../../etc/passwd\r\nXXXXX\r\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCoverData data;
    QString err;
    EXPECT_EQ(ParseCoverData(c.bytes, &data, &err), c.ok);
    EXPECT_EQ(err.isEmpty(), c.ok);
    EXPECT_EQ(data.Flags, c.flags);
  }
  Touch(CoverSheetFolder() / "COV00001.FCD", QByteArray("\0\0", 2));
  TCoverData data;
  QString err;
  EXPECT_FALSE(ReadCoverData(CoverSheetFolder() / "COV00001.FCD", &data, &err));
  EXPECT_TRUE(err.contains(QStringLiteral("COV00001.FCD"))) << err.toStdString();
}

}  // namespace
}  // namespace qv
