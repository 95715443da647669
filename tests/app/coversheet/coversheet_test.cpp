// Quick faxes: the cover sheet editor's checks and messages, the template
// picker, and the main window's New, Add Cover and Edit with the cover files
// and rows they leave, damaged cover data, vanished templates and covers
// that cannot be made.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <set>

#include "../app_fixture.h"
#include "app/mainscreen.h"
#include "app/preferences/getsenderinfo.h"
#include "app/coversheet/createeditcoversheet.h"
#include "app/coversheet/templatepicker.h"
#include "app/send/faxjob.h"
#include "app/settings/settings.h"
#include "cover/coverobjects.h"
#include "cover/coverrender.h"
#include "cover/templatefiles.h"
#include "faxdoc/apffile.h"
#include "faxdoc/pagedecode.h"
#include "platform/qt/dialogs.h"
#include "tables/faxtables.h"

namespace fs = std::filesystem;
using qvtest::AnswerDialog;
using qvtest::App;
using qvtest::WaitFor;

namespace {

// Reads the whole file as bytes. Binary mode keeps the "\r\n" pairs that the cover data
// comparisons check. A file that cannot be opened gives an empty array.
QByteArray Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Every entry name directly in `dir`, folders included. Set comparisons are exact and do not
// depend on order, so an extra file, or a folder left in place of a file, makes them fail.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// One template record with Arial at FontSize2 24. P holds -1 in its first five slots and `field`
// in the last one, which stays -1 unless a field is given. For example, Record(qv::ckMessage, 100,
// 400, 1400, 800) gets all six slots at -1.
qv::TCoverTemplateRecord Record(qint64 kind, qint64 left, qint64 top, qint64 width, qint64 height, qint64 field = -1) {
  qv::TCoverTemplateRecord r;
  r.Kind = kind;
  r.Left = left, r.Top = top, r.Width = width, r.Height = height;
  r.P = {-1, -1, -1, -1, -1, field};
  r.FontName = QStringLiteral("Arial");
  r.FontSize2 = 24;
  return r;
}

// A template with the recipient, the subject, the importance line and a
// message area.
void WriteTemplate(const fs::path& fct) {
  // The records are passed in this order: recipient field, subject field, importance line, message
  // area.
  const QByteArray bytes = qv::CoverTemplateBytes({Record(qv::ckField, 100, 100, 1200, 60, qv::cfRecipient),
                                                   Record(qv::ckField, 100, 200, 1200, 60, qv::cfRegarding),
                                                   Record(qv::ckImportance, 100, 300, 1500, 60),
                                                   Record(qv::ckMessage, 100, 400, 1400, 800)});
  // The temporary stream closes at the end of the statement, so the template is complete on disk
  // before anything opens it.
  std::ofstream(fct, std::ios::binary).write(bytes.constData(), bytes.size());
}

// Black pixels of a cover's only page, which must be a fine page of 2156
// lines with its black corner pixel.
int CoverInk(const fs::path& apf) {
  // The EXPECTs report a failure and go on. The size check below returns -1 so the pixel loop
  // never runs over a page of the wrong size.
  qv::TFaxFileHeader header;
  EXPECT_EQ(qv::ReadFaxHeader(apf.string(), header), 0);
  EXPECT_EQ(header.PageCount, 1);
  qv::TFaxPageImage page;
  // Page numbers start at 1, so this decodes the only page.
  EXPECT_EQ(qv::DecodeApfPageImage(apf.string(), 1, page), 0);
  EXPECT_TRUE(page.HighRes);
  EXPECT_EQ(page.Height(), 2156u);
  if (page.Height() != 2156u || page.Width() != 1728u) return -1;
  // The bottom-right pixel is black even on an empty cover, so a blank page counts 1 and a filled
  // one counts far more.
  EXPECT_TRUE(page.Pixel(1727, 2155));
  int ink = 0;
  for (uint32_t y = 0; y < page.Height(); ++y)
    for (uint32_t x = 0; x < page.Width(); ++x) ink += page.Pixel(x, y);
  return ink;
}

class QuickFaxTest : public ::testing::Test {
 protected:
  // App() comes first so that a QApplication exists before any widget is made. The data home and
  // its config folder are in place before LoadSettings reads them. The four sender strings set
  // below are the ones the editor's hint joins with newlines.
  void SetUp() override {
    App();
    std::string error;
    home_ = qvtest::FreshDataHome("qv_coversheet", &error);
    ASSERT_FALSE(home_.empty()) << error;
    qv::LoadSettings();
    qv::Settings().Name = "Rita Stone";
    qv::Settings().Company = "Stone & Sons";
    qv::Settings().Fax = "555 0100";
    qv::Settings().Voice = "555 0101";
    // This is the template the editor starts with when no other one is chosen.
    WriteTemplate(qv::CoverTemplateFolder() / "qv0001.fct");
    // `messages_` is built with the fixture, before SetUp, and already answers Yes. Clearing it
    // here keeps anything said during set-up out of the tests.
    messages_.clear();
  }
  void TearDown() override {
    // This also removes the configuration folder, which FreshDataHome placed inside the home.
    fs::remove_all(home_);
  }

  fs::path home_;
  qvtest::MessageLog messages_;
};

// ---- the editor on its own ----

using QuickFaxEditorTest = QuickFaxTest;

// Each case gets a new editor. The checks run in order, recipient then fax number then subject or
// message, so case two fails on the recipient even though everything else is filled. A subject
// alone or a message alone is enough to save.
TEST_F(QuickFaxEditorTest, SaveChecksRecipientNumberAndSubjectOrMessageInThatOrder) {
  struct Case {
    const char* recipient;
    const char* fax;
    const char* regarding;
    const char* message;
    const char* said;  // nullptr: the editor closes with OK
    const char* focus;
  };
  const Case cases[] = {
      {"", "", "", "", "Information: Please enter a recipient", "Recipient"},
      {"", "5550199", "Offer", "text", "Information: Please enter a recipient", "Recipient"},
      {"Ann", "", "Offer", "", "Information: Please enter a recipient fax number", "RecipientFax"},
      {"Ann", "5550199", "", "",
       "Information: Please enter text for the \"regarding\" field\nand/or enter a message", "Regarding"},
      {"Ann", "5550199", "", "only a message", nullptr, nullptr},
      {"Ann", "5550199", "Offer", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The trace joins the four inputs with '/', so the empty fields of a failing case can be seen.
    SCOPED_TRACE(std::string(c.recipient) + "/" + c.fax + "/" + c.regarding + "/" + c.message);
    qv::TCreateEditQuickFax editor;
    editor.show();
    // The window must be exposed and active, or no widget would have focus and the focus check at
    // the end would compare an empty name.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.activateWindow();
    editor.Recipient->setText(c.recipient);
    editor.RecipientFax->setText(c.fax);
    editor.Regarding->setText(c.regarding);
    editor.FaxMessage->setPlainText(c.message);
    messages_.clear();
    // Only what this click says is counted, because the log was cleared just before it.
    QTest::mouseClick(editor.OkButton, Qt::LeftButton);
    if (!c.said) {
      EXPECT_TRUE(messages_.empty());
      EXPECT_EQ(editor.result(), QDialog::Accepted);
      EXPECT_FALSE(editor.isVisible());
      continue;
    }
    // A fatal assert here stops the whole test, not just this case.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], c.said);
    EXPECT_TRUE(editor.isVisible());
    // The focused widget is compared by objectName, which must equal the name of the field that
    // was found wanting.
    EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), c.focus);
  }
}

// The missing template is reported when the editor is shown, not when SetCoverData is called, so
// the test waits for the message.
TEST_F(QuickFaxEditorTest, MissingTemplateIsSaidOnShowAndSavingABlankCoverIsAsked) {
  qv::TCreateEditQuickFax editor;
  editor.SetCoverData({"gone.fct", {}, {}});
  editor.Recipient->setText("Ann");
  editor.RecipientFax->setText("5550199");
  editor.Regarding->setText("Offer");
  editor.show();
  ASSERT_TRUE(WaitFor([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_, std::vector<QString>{"Information: " + qv::MissingTemplateText("gone.fct")});
  // The message names the template folder, so a user knows where the file was looked for.
  EXPECT_TRUE(messages_[0].contains(QString::fromStdString(qv::CoverTemplateFolder().string())));
  EXPECT_EQ(editor.CurrentQFileLabel->text(), "gone.fct");
  // No: the editor stays open with the template button focused.
  messages_.clear();
  messages_.answer = QMessageBox::No;
  // The save question appears only because the template is missing. A No answer keeps the editor
  // open.
  QTest::mouseClick(editor.OkButton, Qt::LeftButton);
  EXPECT_EQ(messages_, std::vector<QString>{"Save: " + qv::SaveWithoutTemplateQuestion("gone.fct")});
  EXPECT_TRUE(editor.isVisible());
  // Yes: saved as asked.
  messages_.answer = QMessageBox::Yes;
  QTest::mouseClick(editor.OkButton, Qt::LeftButton);
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  // A template found in another case is there: nothing is said.
  messages_.clear();
  qv::TCreateEditQuickFax other;
  // The file on disk is "qv0001.fct", so this shows that a template is found whatever the case of
  // its name.
  other.SetCoverData({"QV0001.FCT", {}, {}});
  other.show();
  // The predicate is never true. This only runs the event loop for a while so that a message, if
  // one were coming, would be logged.
  WaitFor([] { return false; }, 100);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(other.TemplateExists());
}

TEST_F(QuickFaxEditorTest, SenderHintTemplatePickerAndEnterKey) {
  qv::TCreateEditQuickFax editor;
  editor.show();
  // The hint is the four sender strings from SetUp, joined with newlines.
  EXPECT_EQ(editor.ChangeSenderInfoButton->toolTip(), "Rita Stone\nStone & Sons\n555 0100\n555 0101");
  EXPECT_EQ(editor.CurrentQFileLabel->text(), "qv0001.fct");
  // Change Sender Info stores the new strings and the hint follows.
  EXPECT_TRUE(AnswerDialog<qv::TGetSenderInfo>([&] { QTest::mouseClick(editor.ChangeSenderInfoButton, Qt::LeftButton); },
                                               [](qv::TGetSenderInfo& d) {
                                                 // All four fields are cleared before Accept. The
                                                 // hint then falls back to kNoSenderInfo, and the
                                                 // settings hold the empty name.
                                                 for (QLineEdit* e : {d.Name, d.Company, d.FaxNumber, d.Voicenumber})
                                                   e->clear();
                                                 QTest::mouseClick(d.AcceptButton, Qt::LeftButton);
                                               }));
  EXPECT_EQ(editor.ChangeSenderInfoButton->toolTip(), qv::kNoSenderInfo);
  EXPECT_EQ(qv::Settings().Name, "");

  // The picker lists the render descriptions and hands the choice back.
  WriteTemplate(qv::CoverTemplateFolder() / "Memo.FCT");
  EXPECT_TRUE(AnswerDialog<qv::TPreviewQuickFaxForms>(
      [&] { QTest::mouseClick(editor.ExplorerButton1, Qt::LeftButton); },
      [](qv::TPreviewQuickFaxForms& picker) {
        // The picker opens on the editor's current template, then row 0 (Memo.FCT) is chosen.
        EXPECT_EQ(picker.FileListBox1->currentItem()->text(), "qv0001.fct");
        picker.FileListBox1->setCurrentRow(0);
        QTest::mouseClick(picker.OkButton, Qt::LeftButton);
      }));
  EXPECT_EQ(editor.TemplateName, "Memo.FCT");
  EXPECT_EQ(editor.CurrentQFileLabel->text(), "Memo.FCT");

  // Enter moves on from an edit; Notes and Codes keep to their lengths.
  editor.activateWindow();
  // Key clicks depend on focus, so the editor must be the active window first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  editor.Recipient->setFocus();
  QTest::keyClick(editor.Recipient, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), editor.RecipientFax);
  // Return only moves focus to the fax number; the dialog has not been finished, so its result is
  // still 0.
  EXPECT_EQ(editor.result(), 0);
  EXPECT_EQ(editor.Notes->maxLength(), 50);
  EXPECT_EQ(editor.Codes->maxLength(), 25);
}

// ---- the template picker ----

using QuickFaxPreviewTest = QuickFaxTest;

// Only names ending in .fct, in any case, are listed, even ones that are not valid templates. The
// list is in case-insensitive order: plain byte order would put "Formal.FCT" before "broken.fct".
TEST_F(QuickFaxPreviewTest, ListsRenderDescriptionsWithPictureAndDescription) {
  const fs::path covers = qv::CoverTemplateFolder();
  WriteTemplate(covers / "Formal.FCT");
  // The description file ends in CRLF, and the panel shows the text without it.
  std::ofstream(covers / "Formal.des", std::ios::binary) << "Formal, with company block\r\n";
  std::ofstream(covers / "Design.FCS") << "not listed";
  std::ofstream(covers / "broken.fct") << "not a template";
  std::ofstream(covers / "broken.bmp") << "not a picture";
  qv::TPreviewQuickFaxForms picker(covers);
  EXPECT_EQ(picker.windowTitle(), "Select  Fax Cover Template");
  // The name is given in another case. On show it takes the file's own spelling and its row
  // becomes current.
  picker.SelectedName = "FORMAL.fct";
  picker.show();
  ASSERT_EQ(picker.FileListBox1->count(), 3);
  EXPECT_EQ(picker.FileListBox1->item(0)->text(), "broken.fct");
  EXPECT_EQ(picker.FileListBox1->item(1)->text(), "Formal.FCT");
  EXPECT_EQ(picker.FileListBox1->item(2)->text(), "qv0001.fct");
  // The preselected entry (any case); its picture was missing and is drawn.
  EXPECT_EQ(picker.FileListBox1->currentRow(), 1);
  EXPECT_EQ(picker.SelectedName, "Formal.FCT");
  EXPECT_EQ(picker.DescriptionPanel->text(), "Formal, with company block");
  // Formal.bmp did not exist; selecting the entry drew it at kCoverPreviewSize.
  EXPECT_TRUE(fs::exists(covers / "Formal.bmp"));
  EXPECT_EQ(QImage(QString::fromStdString((covers / "Formal.bmp").string())).size(), qv::kCoverPreviewSize);
  EXPECT_FALSE(picker.Image1->pixmap().isNull());
  // The focus check also passes when the window manager has not made the picker active.
  EXPECT_TRUE(QApplication::focusWidget() == picker.FileListBox1 || !picker.isActiveWindow());
  // A damaged picture is drawn again from its template; no description is empty.
  picker.FileListBox1->setCurrentRow(0);
  EXPECT_EQ(picker.SelectedName, "broken.fct");
  EXPECT_FALSE(picker.Image1->pixmap().isNull());
  EXPECT_EQ(picker.DescriptionPanel->text(), "");
  EXPECT_EQ(QImage(QString::fromStdString((covers / "broken.bmp").string())).size(), qv::kCoverPreviewSize);
  picker.reject();

  // An empty folder: Ok does nothing.
  const fs::path empty = home_ / "empty";
  fs::create_directories(empty);
  qv::TPreviewQuickFaxForms none(empty);
  none.show();
  // With nothing listed, Ok leaves the picker open.
  QTest::mouseClick(none.OkButton, Qt::LeftButton);
  EXPECT_TRUE(none.isVisible());
}

// ---- the main window ----

class QuickFaxMainWindowTest : public QuickFaxTest {
 protected:
  // Waits until the window has handled its first activation. A failed wait is reported, but the
  // window is still returned.
  std::unique_ptr<qv::TMainScreen> Start() {
    auto w = std::make_unique<qv::TMainScreen>();
    w->show();
    EXPECT_TRUE(WaitFor([&] { return !w->IsFirstActivation; }));
    return w;
  }
  // One outgoing row with a body file (and a cover when given).
  void WriteRow(const char* body, const char* cover = "") {
    // The row goes in through the outgoing log and is closed before the window starts, which then
    // reads it. Only the body file is written here; the tests make any cover file themselves.
    qv::TXbTable table;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenOutgoingLog(table, link, ""));
    table.Append();
    table.SetAsString("RECIPIENT", "Bob Marsh");
    table.SetAsString("PHONE", "5550142");
    table.SetAsString("SUBJECT", "Contract");
    table.SetAsString("NOTES", "call first");
    table.SetAsString("FAXDOC", body);
    table.SetAsString("FAXCOVER", cover);
    ASSERT_EQ(table.Post(), 0);
    table.Close();
    // `*body` is false for "", so a cover-only row gets no body file.
    if (*body) std::ofstream(qv::SendFolder() / body) << "body";
  }
  // Presses `button` and answers the editor with `fill`, then Save.
  bool Edit(QPushButton* button, const std::function<void(qv::TCreateEditQuickFax&)>& fill, bool save = true) {
    // AnswerDialog answers only the first editor it sees, so the final click must close it. When
    // `fill` leaves the editor open on purpose, save=false makes that click Cancel.
    return AnswerDialog<qv::TCreateEditQuickFax>([&] { QTest::mouseClick(button, Qt::LeftButton); },
                                                 [&](qv::TCreateEditQuickFax& e) {
                                                   fill(e);
                                                   QTest::mouseClick(save ? e.OkButton : e.Cancelbutton,
                                                                     Qt::LeftButton);
                                                 });
  }
};

// A new quick fax becomes a row with a cover and no body. Numbering starts at COV00000, and the
// grid's calculated column says "(Cover only)".
TEST_F(QuickFaxMainWindowTest, NewQuickFaxBecomesACoverOnlyRowWithItsFiles) {
  auto w = Start();
  ASSERT_EQ(w->FaxModel->rowCount(), 0);
  ASSERT_TRUE(w->Newbutton->isEnabled());
  ASSERT_TRUE(Edit(w->Newbutton, [](qv::TCreateEditQuickFax& e) {
    EXPECT_EQ(e.windowTitle(), "Fax Cover Sheet Editor");
    EXPECT_EQ(e.Recipient->text(), "");
    e.Recipient->setText("Margaret Holloway");
    e.RecipientFax->setText("555 0142 7788");
    e.Regarding->setText("Quarterly report");
    e.FaxMessage->setPlainText("First line\n\nThird line");
    e.Notes->setText("sent twice");
    e.Codes->setText("Q3");
    e.cUrgent->setChecked(true);
    e.cPleaseReply->setChecked(true);
  }));
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_EQ(w->FaxTable.AsString("FAXCOVER"), "COV00000.APF");
  EXPECT_EQ(w->FaxTable.AsString("FAXDOC"), "");
  EXPECT_EQ(w->FaxTable.AsString("RECIPIENT"), "Margaret Holloway");
  EXPECT_EQ(w->FaxTable.AsString("PHONE"), "555 0142 7788");
  EXPECT_EQ(w->FaxTable.AsString("SUBJECT"), "Quarterly report");
  EXPECT_EQ(w->FaxTable.AsString("NOTES"), "sent twice");
  EXPECT_EQ(w->FaxTable.AsString("CODES"), "Q3");
  EXPECT_EQ(qvtest::Cell(w->FaxModel, 0, "CALCFAXFILE"), "(Cover only)");
  EXPECT_EQ(FilesIn(qv::SendFolder()), (std::set<std::string>{"COV00000.APF", "COV00000.FCD"}));
  // Layout of the data file: the template name, then a five-character flag line, then the message
  // lines, each ended by CRLF. Here Urgent and Please Reply give X in columns 1 and 4, and the
  // empty second message line is kept.
  EXPECT_EQ(Slurp(qv::SendFolder() / "COV00000.FCD"), "qv0001.fct\r\nX  X \r\nFirst line\r\n\r\nThird line\r\n");
  // More than 2000 black pixels shows the fields were drawn, not a blank page.
  EXPECT_GT(CoverInk(qv::SendFolder() / "COV00000.APF"), 2000);
  // Cancel leaves everything as it was.
  ASSERT_TRUE(Edit(w->Newbutton, [](qv::TCreateEditQuickFax&) {}, false));
  EXPECT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_EQ(FilesIn(qv::SendFolder()).size(), 2u);
}

// The editor reads each data file, yet the row's own fields always come from the table. A flag
// line of four or six characters sets no flag, while the message after it is still read. A file
// with no line break gives the template name only. Unreadable data or a name with folders is
// reported once, and the editor falls back to qv0001.fct.
TEST_F(QuickFaxMainWindowTest, CoverDataFileIsReadBackIntoTheEditor) {
  struct Case {
    const char* name;
    QByteArray fcd;  // empty: no file
    const char* templateName;
    std::array<bool, 5> flags;
    const char* message;
    bool complaint;
  };
  const Case cases[] = {
      {"flags X X", "qv0001.fct\r\nX X  \r\nHello\r\nagain\r\n", "qv0001.fct", {true, false, true, false, false},
       "Hello\nagain", false},
      {"flags of four", "qv0001.fct\r\nXXXX\r\nHello\r\n", "qv0001.fct", {}, "Hello", false},
      {"flags of six", "qv0001.fct\r\nXXXXXX\r\n", "qv0001.fct", {}, "", false},
      {"cut after the name", "Memo.fct", "Memo.fct", {}, "", false},
      {"no file", "", "qv0001.fct", {}, "", false},
      {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), "qv0001.fct", {}, "", true},
      {"a folder for a name", "../../etc/x.fct\r\nXXXXX\r\n", "qv0001.fct", {}, "", true},
  };
  WriteTemplate(qv::CoverTemplateFolder() / "Memo.fct");
  WriteRow("FAX00001.APF", "COV00004.APF");
  // The cover holds plain text, not a fax. The last check shows that no cancelled edit rewrote it.
  std::ofstream(qv::SendFolder() / "COV00004.APF") << "cover";
  auto w = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // fs::remove on a missing file returns false without throwing, so each case starts with no
    // data file.
    fs::remove(qv::SendFolder() / "COV00004.FCD");
    if (!c.fcd.isEmpty()) std::ofstream(qv::SendFolder() / "COV00004.FCD", std::ios::binary) << c.fcd.toStdString();
    messages_.clear();
    ASSERT_TRUE(Edit(w->EditButton, [&](qv::TCreateEditQuickFax& e) {
      EXPECT_EQ(e.TemplateName, c.templateName);
      EXPECT_EQ(e.CurrentQFileLabel->text(), c.templateName);
      EXPECT_EQ(e.Flags(), c.flags);
      EXPECT_EQ(e.FaxMessage->toPlainText(), c.message);
      EXPECT_EQ(e.Recipient->text(), "Bob Marsh");
      EXPECT_EQ(e.RecipientFax->text(), "5550142");
      EXPECT_EQ(e.Regarding->text(), "Contract");
      EXPECT_EQ(e.Notes->text(), "call first");
    }, false));
    // A complaint must name both the data file and the template used instead.
    ASSERT_EQ(messages_.size(), c.complaint ? 1u : 0u);
    if (c.complaint) {
      EXPECT_TRUE(messages_[0].contains("COV00004.FCD")) << messages_[0].toStdString();
      EXPECT_TRUE(messages_[0].contains("qv0001.fct")) << messages_[0].toStdString();
    }
  }
  EXPECT_EQ(Slurp(qv::SendFolder() / "COV00004.APF"), "cover");
}

// Add Cover keeps the body and adds COV00000. With a cover in place, both the button and the menu
// entry are disabled.
TEST_F(QuickFaxMainWindowTest, AddCoverThenEditKeepsOneCoverRewrittenInPlace) {
  WriteRow("FAX00001.APF");
  auto w = Start();
  ASSERT_TRUE(w->AddCoverButton->isEnabled());
  ASSERT_TRUE(Edit(w->AddCoverButton, [](qv::TCreateEditQuickFax& e) {
    EXPECT_EQ(e.Recipient->text(), "Bob Marsh");
    EXPECT_EQ(e.TemplateName, "qv0001.fct");
    e.FaxMessage->setPlainText("Signed copy attached");
    e.cForReview->setChecked(true);
  }));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(w->FaxTable.AsString("FAXDOC"), "FAX00001.APF");
  EXPECT_EQ(w->FaxTable.AsString("FAXCOVER"), "COV00000.APF");
  EXPECT_FALSE(w->AddCoverButton->isEnabled());
  EXPECT_FALSE(w->mnuAddCover->isEnabled());
  EXPECT_EQ(FilesIn(qv::SendFolder()), (std::set<std::string>{"FAX00001.APF", "COV00000.APF", "COV00000.FCD"}));
  const QByteArray first = Slurp(qv::SendFolder() / "COV00000.APF");
  EXPECT_GT(CoverInk(qv::SendFolder() / "COV00000.APF"), 2000);

  // The data file was renamed by hand in another case: Edit reads it and
  // rewrites that one file, and the same cover sheet.
  fs::rename(qv::SendFolder() / "COV00000.FCD", qv::SendFolder() / "cov00000.fcd");
  ASSERT_TRUE(Edit(w->EditButton, [](qv::TCreateEditQuickFax& e) {
    EXPECT_EQ(e.FaxMessage->toPlainText(), "Signed copy attached");
    EXPECT_TRUE(e.cForReview->isChecked());
    e.FaxMessage->setPlainText("Signed copy attached\nPlease return one copy to us by the end of the month");
    e.cForReview->setChecked(false);
    e.Regarding->setText("Contract, signed");
  }));
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_EQ(w->FaxTable.AsString("FAXCOVER"), "COV00000.APF");
  EXPECT_EQ(w->FaxTable.AsString("SUBJECT"), "Contract, signed");
  EXPECT_EQ(FilesIn(qv::SendFolder()), (std::set<std::string>{"FAX00001.APF", "COV00000.APF", "cov00000.fcd"}));
  // Clearing For Review leaves the flag line as five blanks. The long message line is written as
  // one line.
  EXPECT_EQ(Slurp(qv::SendFolder() / "cov00000.fcd"),
            "qv0001.fct\r\n     \r\nSigned copy attached\r\nPlease return one copy to us by the end of the month\r\n");
  // The cover keeps its name but is drawn again, so its bytes differ from the first one.
  EXPECT_NE(Slurp(qv::SendFolder() / "COV00000.APF"), first);
  EXPECT_GT(CoverInk(qv::SendFolder() / "COV00000.APF"), 2000);
  // Edit of that row still goes to the cover sheet editor, not the fax information editor.
  EXPECT_TRUE(Edit(w->EditButton, [](qv::TCreateEditQuickFax&) {}, false));
}

TEST_F(QuickFaxMainWindowTest, VanishedTemplateKeepsTheCoverSendableUntilABlankOneIsChosen) {
  // The cover is made directly, before the window starts, and `made` keeps its bytes for later
  // comparison.
  WriteRow("", "COV00002.APF");
  const fs::path cover = qv::SendFolder() / "COV00002.APF";
  qv::TCoverValues values;
  values.Recipient = "Bob Marsh";
  qv::CreateCoverSheet(cover, qv::CoverTemplateFolder() / "qv0001.fct", values, {"Made before"});
  const QByteArray made = Slurp(cover);
  auto w = Start();
  // Gone after the start, which puts back missing default templates.
  fs::remove(qv::CoverTemplateFolder() / "qv0001.fct");
  // The cover is still there to send.
  const qv::TPreparedFax prepared = qv::PrepareFaxFile(w->FaxTable);
  // PrepareFaxFile still succeeds from the existing cover, even though the template is gone. Its
  // output is removed so that the final file check sees only the cover files.
  EXPECT_TRUE(prepared.error.isEmpty()) << prepared.error.toStdString();
  ASSERT_FALSE(prepared.file.empty());
  fs::remove(prepared.file);

  // The editor says the template is missing; refusing the blank page keeps the cover.
  messages_.answer = QMessageBox::No;
  ASSERT_TRUE(Edit(w->EditButton, [&](qv::TCreateEditQuickFax& e) {
    // OK is clicked only after the missing-template message, so the save question comes second. No
    // keeps the editor open, and Cancel then closes it.
    EXPECT_TRUE(WaitFor([&] { return !messages_.empty(); }));
    QTest::mouseClick(e.OkButton, Qt::LeftButton);
    EXPECT_TRUE(e.isVisible());
  }, false));
  EXPECT_EQ(messages_, (std::vector<QString>{"Information: " + qv::MissingTemplateText("qv0001.fct"),
                                             "Save: " + qv::SaveWithoutTemplateQuestion("qv0001.fct")}));
  // The refused save left the cover exactly as it was.
  EXPECT_EQ(Slurp(cover), made);
  // Saving anyway gives a blank page (only the corner pixel) under the same name.
  messages_.answer = QMessageBox::Yes;
  messages_.clear();
  // Waiting inside `fill` makes Edit's OK come after the information message. The Yes answer then
  // saves a blank cover.
  ASSERT_TRUE(Edit(w->EditButton, [&](qv::TCreateEditQuickFax&) { WaitFor([&] { return !messages_.empty(); }); }));
  EXPECT_EQ(messages_.size(), 2u);
  EXPECT_EQ(w->FaxTable.AsString("FAXCOVER"), "COV00002.APF");
  // Only the corner pixel is black, so no template content was drawn.
  EXPECT_EQ(CoverInk(cover), 1);
  EXPECT_EQ(FilesIn(qv::SendFolder()), (std::set<std::string>{"COV00002.APF", "COV00002.FCD"}));
}

TEST_F(QuickFaxMainWindowTest, CoverThatCannotBeMadeLeavesNoRowAndNoFile) {
  WriteRow("FAX00001.APF");
  auto w = Start();
  auto fill = [](qv::TCreateEditQuickFax& e) {
    e.Recipient->setText("Ann");
    e.RecipientFax->setText("5550199");
    e.Regarding->setText("Offer");
  };
  // The cover data file cannot be written (a folder stands in its place):
  // the new cover sheet goes again and the row gets no cover.
  fs::create_directory(qv::SendFolder() / "COV00000.FCD");
  ASSERT_TRUE(Edit(w->AddCoverButton, fill));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith("Information: The fax cover sheet could not be saved")) << messages_[0].toStdString();
  EXPECT_EQ(w->FaxTable.AsString("FAXCOVER"), "");
  // The row still has no cover, so Add Cover stays enabled.
  EXPECT_TRUE(w->AddCoverButton->isEnabled());
  EXPECT_EQ(FilesIn(qv::SendFolder()), (std::set<std::string>{"FAX00001.APF", "COV00000.FCD"}));
  fs::remove(qv::SendFolder() / "COV00000.FCD");

  // The send folder is gone (a file in its place): no cover, no new row.
  fs::rename(qv::SendFolder(), home_ / "SEND.away");
  // A regular file now takes the send folder's path, so the cover cannot be created there at all.
  std::ofstream(qv::SendFolder()) << "not a folder";
  messages_.clear();
  ASSERT_TRUE(Edit(w->Newbutton, fill));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith("Information: The fax cover sheet could not be created")) << messages_[0].toStdString();
  // No new row was added, and the current row still has no cover.
  EXPECT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_EQ(w->FaxTable.AsString("FAXCOVER"), "");
  // The send folder is put back before the window is destroyed at the end of the test.
  fs::remove(qv::SendFolder());
  fs::rename(home_ / "SEND.away", qv::SendFolder());
}

}  // namespace
