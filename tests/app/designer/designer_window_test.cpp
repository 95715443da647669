// The cover template designer window driven as a user drives it (QTest
// mouse and keys, offscreen), in a fresh data home: a template drawn with
// the tools, saved, closed, reopened and rendered; the save-as name check
// and the proposed names; delete and the recent list; undo and redo; the
// question about unsaved changes; zoom; the default font; the template
// picker; damaged templates; the main window's menu entry.  Modal dialogs
// are answered from a polling timer, message boxes by the answerer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>

#include "../../cover/handle_drag.h"
#include "../app_fixture.h"
#include "app/designer/coverdesigner.h"
#include "app/designer/mrufilelist.h"
#include "app/designer/previewcovers.h"
#include "app/designer/savetemplateas.h"
#include "app/mainscreen.h"
#include "cover/coverobjects.h"
#include "cover/coverrender.h"
#include "cover/handle.h"
#include "cover/objectfiler.h"
#include "cover/templatefiles.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace fs = std::filesystem;
using qvtest::App;
using qvtest::WaitFor;

namespace {

// Tick value handed to the designer through the tick source set in SetUp and to the handle drag
// helper; the paste step in the undo test moves it forward between Ctrl+C and Ctrl+V.
qint64 g_now = 1000;

// Uses the path's string form, so expected names built from covers_ are spelled the same way as
// TemplateFileName and the recent-list entries they are compared with.
QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// What a template keeps of an object: its kind and stored properties.
std::vector<QByteArray> StoredObjects(const qv::TGBasePanel* surface) {
  // Each entry starts with the object's class name, so two objects with the same properties but of
  // different kinds still differ. Entries follow the order of Objects(), so comparing two vectors
  // checks both the order and the properties.
  std::vector<QByteArray> out;
  for (const qv::TGGraphicControl* o : surface->Objects()) {
    QByteArray bytes(o->metaObject()->className());
    bytes += ':';
    qv::TObjectWriter w(bytes);
    o->WriteProperties(w);
    out.push_back(bytes);
  }
  return out;
}

// The page of a cover sheet drawn from a render description with fixed
// values, as it is before it becomes a fax file.
QImage CoverSheetPage(const fs::path& fct) {
  // Every value is fixed, so two renders of the same description can be compared pixel by pixel;
  // page number 1 and two message lines are also passed to the renderer.
  qv::TCoverValues v;
  v.Date = "March 3, 2026";
  v.Time = "10:00:00";
  v.Regarding = "Quarterly figures";
  v.Recipient = "Ann Example";
  v.RecipientFax = "555-0100";
  v.Sender = "Bob Sender";
  v.Urgent = true;
  v.PleaseReply = true;
  QImage page = qv::NewCoverPage(qv::kCoverPageSize);
  QPainter p(&page);
  qv::DrawCoverTemplate(p, fct, v, 1, {"First line of the message", "Second line"});
  p.end();
  return page;
}

// Searches depth first, going into submenus, and returns the first action whose text matches
// exactly, ampersands included, or nullptr. Callers trigger the result directly, so the text they
// pass must exist.
QAction* FindAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* inner = FindAction(a->menu(), text)) return inner;
  }
  return nullptr;
}

// The files of the template folder, upper-cased.
QStringList CoverFiles() {
  // Upper-casing and sorting make the comparison independent of the case on disk and of directory
  // order. For example, a file written as QV0001.bmp is listed as QV0001.BMP.
  QStringList names;
  for (const auto& e : fs::directory_iterator(qv::CoverTemplateFolder()))
    names << QString::fromStdString(e.path().filename().string()).toUpper();
  names.sort();
  return names;
}

// Each test runs in its own data home. SetUp installs the tick source, the message answerer and
// the polling timer, and the fields below decide how dialogs and message boxes are answered.
class DesignerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    std::string error;
    // On failure the returned path is empty and error says why, so the assert stops the test
    // before any file is touched.
    home_ = qvtest::FreshDataHome("qv_designer", &error);
    ASSERT_FALSE(home_.empty()) << error;
    covers_ = qv::CoverTemplateFolder();
    // Timing seen by the designer then comes only from g_now, which the tests move forward by
    // hand.
    qv::SetTGTickSource([] { return g_now; });
    // Each message box is recorded as "caption: text" in messages_ and is answered with the front
    // of answers_, or Ok once the list is empty. With answers_ = {No}, the first box gets No and
    // any later box gets Ok.
    qv::SetMessageAnswerer([this](QMessageBox::Icon, const QString& caption, const QString& text) {
      messages_ << caption + ": " + text;
      return answers_.isEmpty() ? QMessageBox::Ok : answers_.takeFirst();
    });
    // A modal dialog runs its own event loop, and this timer still fires inside it every 10 ms.
    // That is how Answer reaches dialogs opened by a click that has not yet returned.
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal->isVisible()) Answer(modal);
    });
    poll_.start();
  }
  void TearDown() override {
    // The timer is stopped first so it cannot answer anything while the windows are destroyed; the
    // hooks are reset only after the windows are gone, and the data home is removed last.
    poll_.stop();
    windows_.clear();
    qv::SetMessageAnswerer({});
    qv::SetTGTickSource({});
    fs::remove_all(home_);
  }

  // A designer window shown and through its first activation.
  qv::TCoverDesMainScreen* Start() {
    auto w = std::make_unique<qv::TCoverDesMainScreen>();
    // Beeps are counted rather than sounded. The file chooser ignores its arguments and returns
    // whatever the test put in chosenFile_.
    w->Beep = [this] { ++beeps_; };
    w->ChooseFile = [this](const QString&, const QString&, const QString&) { return chosenFile_; };
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Waits until Loading clears, which is when the first activation (for example reopening the
    // last template) has finished.
    EXPECT_TRUE(WaitFor([&] { return !w->Loading; }));
    // The fixture keeps every window until TearDown, so a pointer returned here stays valid after
    // its window is closed.
    windows_.push_back(std::move(w));
    return windows_.back().get();
  }

  // The person at the screen answering a modal dialog.
  void Answer(QWidget* modal) {
    if (qobject_cast<qv::TCoverDesMainScreen*>(modal)) {
      // The main-window test answers the designer itself through AnswerDialog, so the poller must
      // leave it alone.
      return;  // the window itself, opened modally from the main window
    } else if (auto* d = qobject_cast<qv::TSaveTemplateAs*>(modal)) {
      // With no saveAs_ set, the dialog is rejected as if the user pressed Cancel.
      if (saveAs_) saveAs_(*d);
      else d->reject();
    } else if (auto* d = qobject_cast<qv::TPreviewCovers*>(modal)) {
      if (pick_) pick_(*d);
      else d->reject();
    } else if (modal->objectName() == "GetLabelText") {
      // Typed as a user types: the preset text is replaced.
      QTest::keyClicks(modal->findChild<QLineEdit*>("LabelText"), labelText_);
      modal->findChild<QPushButton*>("OkButton")->click();
    } else if (modal->objectName() == "GetSymbol") {
      auto* list = modal->findChild<QListWidget*>("SymbolList");
      // Picks the row whose UserRole value equals symbolCode_, and the last such row wins. If none
      // matches, row 0 is chosen so OK always has a selection.
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == symbolCode_) list->setCurrentRow(i);
      if (list->currentRow() < 0) list->setCurrentRow(0);
      modal->findChild<QPushButton*>("OkButton")->click();
    } else {
      // Any other modal dialog is closed unanswered.
      modal->close();
    }
  }

  // Save-as answered with the proposed name (or `name`) and `description`.
  void SaveAsWith(const QString& description, const QString& name = {}) {
    // The name and description are captured by value, so later changes to the arguments do not
    // matter. The proposals are recorded before anything is typed. An empty name keeps the
    // proposed one, and OK must be enabled before it is clicked.
    saveAs_ = [=, this](qv::TSaveTemplateAs& d) {
      proposedName_ = d.TemplateName->text();
      proposedDescription_ = d.TemplateDescription->text();
      if (!name.isEmpty()) d.TemplateName->setText(name);
      d.TemplateDescription->setText(description);
      EXPECT_TRUE(d.OkButton->isEnabled());
      d.OkButton->click();
    };
  }

  static void Band(qv::TCoverDesMainScreen* w, QPoint from, QPoint to) {
    QTest::lastMouseTimestamp += 1000;  // never a double click
    QTest::mousePress(w->LabelPanel, Qt::LeftButton, {}, from);
    // Moving through the midpoint before reaching the end point gives the panel at least two move
    // events for the drag; events are processed afterwards so the result is in place when the
    // caller checks it.
    QTest::mouseMove(w->LabelPanel, (from + to) / 2);
    QTest::mouseMove(w->LabelPanel, to);
    QTest::mouseRelease(w->LabelPanel, Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
  }

  // Draws one object with a tool over `r`; the window goes back to the
  // selection tool.
  static qv::TGGraphicControl* Draw(qv::TCoverDesMainScreen* w, QToolButton* tool, QRect r) {
    // The drag ends at topLeft plus the full width and height rather than at QRect::bottomRight(),
    // which is one pixel short. For {60, 40, 300, 30}, the press is at (60, 40) and the release at
    // (360, 70).
    QTest::mouseClick(tool, Qt::LeftButton);
    const size_t before = w->LabelPanel->Objects().size();
    Band(w, r.topLeft(), r.topLeft() + QPoint(r.width(), r.height()));
    EXPECT_EQ(w->LabelPanel->Objects().size(), before + 1);
    EXPECT_TRUE(w->Pointerbutton->isChecked());
    EXPECT_EQ(w->LabelPanel->PanelState(), qv::psPointing);
    // Relies on the new object being appended to the end of Objects(), which the size check above
    // confirms grew by one.
    return w->LabelPanel->Objects().back();
  }

  static void Select(qv::TCoverDesMainScreen* w, QPoint p) {
    QTest::lastMouseTimestamp += 1000;
    // The timestamp jump keeps this click from pairing with an earlier one into a double click;
    // exactly one object must be selected afterwards.
    QTest::mouseClick(w->LabelPanel, Qt::LeftButton, {}, p);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->LabelPanel->SelectionHandle()->SelectedCount(), 1);
  }

  // A left drag on the selection handle from `grip` (handle coordinates).
  static void HandleDrag(qv::TCoverDesMainScreen* w, QPoint grip, QPoint delta) {
    qv::test::HandleDrag(w->LabelPanel->SelectionHandle(), grip, delta, g_now);
  }

  // The page as shown, without grips.
  static QImage Grab(qv::TCoverDesMainScreen* w) {
    // Grabbing also drops the selection, so each undo step selects its object again before acting
    // on it.
    w->LabelPanel->SelectionHandle()->ClearSelection();
    QCoreApplication::processEvents();
    return w->LabelPanel->grab().toImage();
  }

  static void Keys(qv::TCoverDesMainScreen* w, Qt::Key key, Qt::KeyboardModifiers mods) {
    // The window is made active, and the test waits for it, before the key goes to the panel.
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->LabelPanel, key, mods);
    QCoreApplication::processEvents();
  }

  fs::path home_, covers_;
  std::vector<std::unique_ptr<qv::TCoverDesMainScreen>> windows_;
  QStringList messages_;
  // Consumed from the front, one answer per message box; once it is empty, every box gets Ok.
  QList<QMessageBox::StandardButton> answers_;
  QTimer poll_;
  int beeps_ = 0;
  // Returned by the stubbed file chooser, for example the template that Delete should act on.
  QString chosenFile_;
  // Typed into the label text dialog when a label is drawn; the undo test changes it before
  // drawing.
  QString labelText_ = "Acme Fax Cover";
  // Chosen in the symbol dialog; the drawn symbol's caption is the character with this code.
  int symbolCode_ = 0xFC;
  QString proposedName_, proposedDescription_;
  // When empty, the save-as dialog is rejected; SaveAsWith fills it.
  std::function<void(qv::TSaveTemplateAs&)> saveAs_;
  std::function<void(qv::TPreviewCovers&)> pick_;
};

TEST_F(DesignerWindowTest, DesignerTemplateDrawnSavedAndReopenedKeepsItsObjectsAndRendersTheSameCover) {
  auto* w = Start();
  QStringList menu;
  for (QAction* a : w->FileMenu->actions()) menu << a->text();
  // Separators appear in the list as empty texts.
  EXPECT_EQ(menu, QStringList({"&New", "&Open", "&Delete", "", "Save", "Save &As...", "Preview Saved Templates", "",
                               "Default Font: Arial, 10 pt ", "", "E&xit"}));
  EXPECT_EQ(w->windowTitle(), "Cover Sheet Template Designer");
  EXPECT_FALSE(w->SaveButton->isVisible());
  EXPECT_FALSE(w->mnuSave->isEnabled());
  EXPECT_EQ(w->Pointerbutton->toolTip(), "Selection tool -  use this tool to select existing items\non the cover sheet");

  auto* label = qobject_cast<qv::TFaxCoverLabel*>(Draw(w, w->DrawLabelButton, {60, 40, 300, 30}));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Caption(), "Acme Fax Cover");
  auto* field = qobject_cast<qv::TFaxCoverField*>(Draw(w, w->FieldBoxButton, {60, 120, 200, 25}));
  ASSERT_NE(field, nullptr);
  // The field's menu gets aboutToShow before the lookup, as it would when shown, and its entries
  // are searched only after that.
  field->PropertyMenu()->aboutToShow();
  FindAction(field->PropertyMenu(), "Recipient Fax")->trigger();
  EXPECT_EQ(field->Caption(), "[Recipient Fax]");
  auto* line = qobject_cast<qv::TFaxCoverLine*>(Draw(w, w->DrawLinebutton, {40, 200, 600, 30}));
  ASSERT_NE(line, nullptr);
  FindAction(line->PropertyMenu(), "Horizontal")->trigger();
  FindAction(line->PropertyMenu(), "3 Point")->trigger();
  auto* message = qobject_cast<qv::TFaxCoverMessage*>(Draw(w, w->DrawMessageButton, {60, 300, 500, 200}));
  ASSERT_NE(message, nullptr);
  auto* symbol = qobject_cast<qv::TFaxCoverSymbol*>(Draw(w, w->DrawSymbolButton, {600, 40, 10, 10}));
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->Caption(), QString(QChar(symbolCode_)));
  auto* box = qobject_cast<qv::TFaxCoverShapes*>(Draw(w, w->DrawRoundrectbutton, {40, 560, 300, 120}));
  ASSERT_NE(box, nullptr);
  FindAction(box->PropertyMenu(), "Filled - Black")->trigger();
  Draw(w, w->DrawImportanceButton, {60, 720, 100, 20});
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->ChangesMade);
  EXPECT_TRUE(w->SaveButton->isVisible());
  EXPECT_EQ(w->SaveButton->text(), "&Save As");
  // A snapshot of the seven objects, compared with the page after the template is reopened.
  const std::vector<QByteArray> drawn = StoredObjects(w->LabelPanel);
  ASSERT_EQ(drawn.size(), 7u);

  SaveAsWith("Round trip");
  w->SaveButton->click();
  // In an empty folder the first proposed name is QV0001.FCS, with the placeholder description.
  EXPECT_EQ(proposedName_, "QV0001.FCS");
  EXPECT_EQ(proposedDescription_, "[Description]");
  EXPECT_FALSE(w->ChangesMade);
  EXPECT_FALSE(w->SaveButton->isVisible());
  EXPECT_EQ(w->windowTitle(), "Cover Sheet Template Designer - Round trip");
  EXPECT_EQ(w->TemplateFileName, Q(covers_ / "QV0001.FCS"));
  // A saved template is four files sharing one base name: the preview BMP, the description DES,
  // the design FCS and the render description FCT.
  EXPECT_EQ(CoverFiles(), QStringList({"QV0001.BMP", "QV0001.DES", "QV0001.FCS", "QV0001.FCT"}));
  {
    std::ifstream des(covers_ / "QV0001.DES", std::ios::binary);
    // The DES file holds only the description, ended by CR LF.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(des), {}), "Round trip\r\n");
    const QImage preview(Q(covers_ / "QV0001.bmp"));
    EXPECT_EQ(preview.size(), qv::kCoverPreviewSize);
    EXPECT_EQ(preview.depth(), 1);
  }
  // Both renders are taken now, so the copy saved under another name can be compared with them
  // later.
  const QImage sheet = CoverSheetPage(covers_ / "QV0001.FCT");
  const QImage preview = qv::CoverPreviewPage(covers_ / "QV0001.FCT");

  w->CloseButton->click();
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
  // The recent list lives in section CDMRU of QV.INI, and entry F0 holds the full path of the
  // template saved last.
  EXPECT_EQ(qv::IniFile(qv::DataFile("QV.INI")).ReadString("CDMRU", "F0", ""), (covers_ / "QV0001.FCS").string());

  // Opened again, the designer reopens the template edited last.
  auto* again = Start();
  EXPECT_EQ(again->TemplateFileName, Q(covers_ / "QV0001.FCS"));
  EXPECT_EQ(again->windowTitle(), "Cover Sheet Template Designer - Round trip");
  EXPECT_FALSE(again->ChangesMade);
  EXPECT_EQ(StoredObjects(again->LabelPanel), drawn);
  EXPECT_NE(again->RecentFiles->EntryFor(Q(covers_ / "QV0001.FCS")), nullptr);

  // Saved under another name it gives the same render description, cover
  // sheet and preview.
  SaveAsWith("Round trip", "QV0002.FCS");
  // Save As on an open template proposes its own name and description; here the name is replaced
  // with QV0002.FCS.
  again->mnuSaveAs->trigger();
  EXPECT_EQ(proposedName_, "QV0001.FCS");
  EXPECT_EQ(proposedDescription_, "Round trip");
  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The two render descriptions must match byte for byte, not only in how they look.
  EXPECT_EQ(bytes(covers_ / "QV0002.FCT"), bytes(covers_ / "QV0001.FCT"));
  const QImage sheetAgain = CoverSheetPage(covers_ / "QV0002.FCT");
  EXPECT_TRUE(sheetAgain == sheet);
  EXPECT_TRUE(qv::CoverPreviewPage(covers_ / "QV0002.FCT") == preview);
  // The page is not blank: the black box and the fields are on it.
  EXPECT_EQ(sheet.pixelColor(98 + 40 * 196 / 96 + 100, 98 + 560 * 196 / 96 + 100), QColor(Qt::black));
  EXPECT_EQ(sheet.pixelColor(5, 5), QColor(Qt::white));
}

TEST_F(DesignerWindowTest, DesignerSaveAsChecksTheNameAndProposesTheNextFreeOne) {
  struct Case {
    const char* name;
    const char* description;
    bool ok;
  };
  // By these cases, a name is accepted when its base is one to eight letters, digits or
  // underscores not starting with a digit, its extension is .FCS in any case, and the description
  // is not empty.
  const Case cases[] = {
      {"My_Cover.fcs", "mine", true},      {"1COVER.FCS", "x", false},     {"MY COVER.FCS", "x", false},
      {"ABCDEFGHI.FCS", "x", false},       {"ABCDEFGH.FCS", "x", true},    {"_x.Fcs", "x", true},
      {"My_Cover.fcs", "", false},         {"cover.fct", "x", false},      {".FCS", "x", false},
      {"a-b.FCS", "x", false},             {"\xC3\x9C" "ber.FCS", "x", false}, {"*.fcs", "x", false},
  };
  {
    qv::TSaveTemplateAs d;
    // The dialog opens with the wildcard name, and OK is disabled until a valid name and
    // description are given.
    EXPECT_EQ(d.TemplateName->text(), "*.fcs");
    EXPECT_FALSE(d.OkButton->isEnabled());
    for (const Case& c : cases) {
      d.TemplateName->setText(QString::fromUtf8(c.name));
      d.TemplateDescription->setText(c.description);
      EXPECT_EQ(d.OkButton->isEnabled(), c.ok) << c.name << " / " << c.description;
    }
  }

  auto* w = Start();
  Draw(w, w->DrawRectanglebutton, {100, 100, 200, 100});
  SaveAsWith("first");
  w->SaveButton->click();
  EXPECT_EQ(proposedName_, "QV0001.FCS");
  // A stray lower-case qv0002.fcs occupies the next name, so the proposal must skip it regardless
  // of case.
  std::ofstream(covers_ / "qv0002.fcs") << "taken";
  w->mnuNew->trigger();
  Draw(w, w->DrawEllipseButton, {100, 100, 200, 100});
  saveAs_ = [&](qv::TSaveTemplateAs& d) {
    proposedName_ = d.TemplateName->text();
    QStringList listed;
    for (int i = 0; i < d.FileListBox1->count(); ++i) listed << d.FileListBox1->item(i)->text();
    // Only QV0001.FCT is listed; the stray .fcs file has no FCT beside it.
    EXPECT_EQ(listed, QStringList({"QV0001.FCT"}));
    // Choosing an existing template proposes overwriting it, with its description.
    d.FileListBox1->setCurrentRow(0);
    EXPECT_EQ(d.TemplateName->text(), "QV0001.FCS");
    EXPECT_EQ(d.TemplateDescription->text(), "first");
    // Typed in another case it is still that template.
    d.TemplateName->setText("qv0001.fcs");
    d.TemplateDescription->setText("second");
    d.OkButton->click();
  };
  w->mnuSaveAs->trigger();
  // QV0001 and the taken QV0002 are skipped, so QV0003 is proposed. The user still chose to
  // overwrite QV0001, so the stray file stays and QV0001 now holds the single ellipse.
  EXPECT_EQ(proposedName_, "QV0003.FCS");
  EXPECT_EQ(CoverFiles(), QStringList({"QV0001.BMP", "QV0001.DES", "QV0001.FCS", "QV0001.FCT", "QV0002.FCS"}));
  EXPECT_EQ(w->TemplateFileName, Q(covers_ / "QV0001.FCS"));
  EXPECT_EQ(qv::ReadCoverDescription(covers_ / "QV0001.FCS"), "second");
  std::vector<qv::TCoverTemplateRecord> records;
  ASSERT_TRUE(qv::ReadCoverTemplate(covers_ / "QV0001.FCT", &records, nullptr));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].P[0], qv::stEllipse);
}

TEST_F(DesignerWindowTest, DesignerDeleteRemovesTheFourFilesAndTheRecentListDropsMissingTemplates) {
  auto* w = Start();
  Draw(w, w->DrawRectanglebutton, {100, 100, 200, 100});
  SaveAsWith("first");
  w->SaveButton->click();
  w->mnuNew->trigger();
  Draw(w, w->DrawEllipseButton, {100, 100, 200, 100});
  SaveAsWith("second");
  w->SaveButton->click();
  const QString first = Q(covers_ / "QV0001.FCS"), second = Q(covers_ / "QV0002.FCS");
  ASSERT_EQ(w->RecentFiles->Items(), QStringList({second, first}));

  chosenFile_ = Q(covers_ / "QV0001.FCT");
  w->mnuDelete->trigger();
  // Choosing the FCT instead of the FCS is refused with a message, and nothing is asked or
  // deleted.
  EXPECT_EQ(messages_.takeLast(), "Information: Must be a FCS (Fax Cover Template) file");
  chosenFile_ = first;
  answers_ = {QMessageBox::No};
  w->mnuDelete->trigger();
  EXPECT_EQ(messages_.takeLast(), "CONFIRM: Delete " + first + "?");
  // Answering No keeps all eight files, four for each template.
  EXPECT_EQ(CoverFiles().size(), 8);
  answers_ = {QMessageBox::Yes};
  w->mnuDelete->trigger();
  EXPECT_EQ(messages_.takeLast(), "CONFIRM: Delete " + first + "?");
  EXPECT_EQ(CoverFiles(), QStringList({"QV0002.BMP", "QV0002.DES", "QV0002.FCS", "QV0002.FCT"}));
  // After Yes, the deleted template leaves both the recent list and its CDMRU entry in QV.INI.
  EXPECT_EQ(w->RecentFiles->Items(), QStringList({second}));
  EXPECT_EQ(qv::IniFile(qv::DataFile("QV.INI")).ReadSection("CDMRU").size(), 1u);

  // The second template goes behind the designer's back: its entry says so
  // and leaves the list; the design on the page stays.
  ASSERT_TRUE(qv::DeleteCoverTemplate(covers_ / "QV0002.FCS"));
  QAction* entry = w->RecentFiles->EntryFor(second);
  ASSERT_NE(entry, nullptr);
  // Recent entries are numbered with an accelerator, starting at &1.
  EXPECT_EQ(entry->text(), "&1 " + second);
  entry->trigger();
  EXPECT_EQ(messages_.takeLast(), "Information: " + second + " no longer exists");
  // Triggering an entry whose file is gone reports it and removes it from the list and from the
  // settings, while the objects already on the page are kept.
  EXPECT_TRUE(w->RecentFiles->Items().isEmpty());
  EXPECT_TRUE(qv::IniFile(qv::DataFile("QV.INI")).ReadSection("CDMRU").empty());
  EXPECT_EQ(w->LabelPanel->Objects().size(), 1u);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

TEST_F(DesignerWindowTest, DesignerUndoAndRedoRestoreThePageExactly) {
  auto* w = Start();
  labelText_ = "Undo me";
  Draw(w, w->DrawRectanglebutton, {60, 60, 200, 100});
  Draw(w, w->DrawEllipseButton, {300, 200, 150, 120});
  Draw(w, w->DrawLabelButton, {80, 400, 200, 30});
  Draw(w, w->DrawLinebutton, {500, 100, 30, 300});
  SaveAsWith("saved state");
  w->SaveButton->click();
  ASSERT_FALSE(w->ChangesMade);
  const QImage saved = Grab(w);

  struct Step {
    const char* name;
    std::function<void()> act;
  };
  // The same selection handle serves every step, so its size is read when the step runs, after the
  // object has been selected.
  qv::TGHandle* h = w->LabelPanel->SelectionHandle();
  const Step steps[] = {
      {"move", [&] {
         // Each point lies inside one object drawn above: (150, 110) in the rectangle, (375, 260)
         // in the ellipse, (100, 415) in the label and (510, 200) in the line.
         Select(w, {150, 110});
         // Grabbing the middle of the handle moves the object, and grabbing two pixels in from the
         // bottom-right corner resizes it.
         HandleDrag(w, QPoint(h->width() / 2, h->height() / 2), {40, 30});
       }},
      {"resize", [&] {
         Select(w, {375, 260});
         HandleDrag(w, QPoint(h->width() - 2, h->height() - 2), {25, -20});
       }},
      {"delete", [&] {
         Select(w, {100, 415});
         QTest::keyClick(h, Qt::Key_Delete);
       }},
      {"paste", [&] {
         Select(w, {510, 200});
         QTest::keyClick(h, Qt::Key_C, Qt::ControlModifier);
         g_now += 2000;
         QTest::keyClick(h, Qt::Key_V, Qt::ControlModifier);
       }},
  };
  // For each step, undo must restore both the exact image and the earlier ChangesMade value, and
  // redo must restore the changed image.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const QImage before = Grab(w);
    const bool changedBefore = w->ChangesMade;
    s.act();
    QCoreApplication::processEvents();
    const QImage after = Grab(w);
    ASSERT_TRUE(after != before) << "the step changes the page";
    ASSERT_TRUE(w->ChangesMade);
    Keys(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Grab(w) == before);
    EXPECT_EQ(w->ChangesMade, changedBefore);
    Keys(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Grab(w) == after);
    EXPECT_TRUE(w->ChangesMade);
  }
  // Back through all four: the saved page, and nothing left to save.
  for (int i = 0; i < 4; ++i) w->mnuUndo->trigger();
  EXPECT_TRUE(Grab(w) == saved);
  EXPECT_FALSE(w->ChangesMade);
  EXPECT_FALSE(w->SaveButton->isVisible());
  // Further back is before the save: unsaved again.
  w->mnuUndo->trigger();
  EXPECT_TRUE(w->ChangesMade);
  w->mnuRedo->trigger();
  EXPECT_FALSE(w->ChangesMade);

  // A step undone at another zoom puts the objects back at that zoom.
  Select(w, {150, 110});
  HandleDrag(w, QPoint(h->width() / 2, h->height() / 2), {40, 30});
  w->ZoomUpButton->click();
  w->ZoomUpButton->click();
  w->mnuUndo->trigger();
  // The move was made at 100% and undone at 120%, so the rectangle 60, 60, 200, 100 comes back
  // scaled: 60 × 1.2 = 72, 200 × 1.2 = 240 and 100 × 1.2 = 120.
  EXPECT_EQ(w->LabelPanel->Objects().front()->BoundsRect(), QRect(72, 72, 240, 120));
  w->ZoomDownButton->click();
  w->ZoomDownButton->click();
  EXPECT_TRUE(Grab(w) == saved);
}

TEST_F(DesignerWindowTest, DesignerAsksAboutUnsavedChangesBeforeClosingAndStartingAnother) {
  auto* w = Start();
  Draw(w, w->DrawRectanglebutton, {100, 100, 200, 100});
  ASSERT_TRUE(w->ChangesMade);
  EXPECT_EQ(w->SaveButton->text(), "&Save As");
  EXPECT_FALSE(w->mnuSave->isEnabled());
  EXPECT_FALSE(w->mnuSaveClick()) << "no template open to save to";
  EXPECT_EQ(beeps_, 1);

  answers_ = {QMessageBox::Cancel};
  w->CloseButton->click();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(messages_.takeLast(), "Save: Save changes?");
  answers_ = {QMessageBox::Cancel};
  w->mnuNew->trigger();
  EXPECT_EQ(messages_.takeLast(), "Save: Save changes?");
  EXPECT_EQ(w->LabelPanel->Objects().size(), 1u);
  // Save, but the save-as dialog is cancelled: nothing written, still open.
  answers_ = {QMessageBox::Save};
  saveAs_ = {};
  w->close();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(CoverFiles().isEmpty());
  answers_ = {QMessageBox::Discard};
  w->close();
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(CoverFiles().isEmpty());

  // Save writes the template through save-as, then the window closes.
  auto* second = Start();
  Draw(second, second->DrawEllipseButton, {100, 100, 200, 100});
  answers_ = {QMessageBox::Save};
  SaveAsWith("kept");
  second->close();
  EXPECT_FALSE(second->isVisible());
  EXPECT_EQ(CoverFiles(), QStringList({"QV0001.BMP", "QV0001.DES", "QV0001.FCS", "QV0001.FCT"}));

  // An open template with changes is saved in place before New.
  auto* third = Start();
  ASSERT_EQ(third->TemplateFileName, Q(covers_ / "QV0001.FCS"));
  Draw(third, third->DrawLinebutton, {400, 100, 30, 200});
  answers_ = {QMessageBox::Save};
  third->mnuNew->trigger();
  EXPECT_TRUE(third->LabelPanel->Objects().empty());
  std::vector<qv::TCoverTemplateRecord> records;
  ASSERT_TRUE(qv::ReadCoverTemplate(covers_ / "QV0001.FCT", &records, nullptr));
  EXPECT_EQ(records.size(), 2u);
}

TEST_F(DesignerWindowTest, DesignerZoomStepsStopAt50And150AndSavesAt100) {
  auto* w = Start();
  QStringList down;
  for (int i = 0; i < 7; ++i) {
    // Each keypad minus release lowers the zoom by ten points. After 50% the caption no longer
    // changes, while Zoom() is checked to be below 0.5.
    QTest::keyRelease(w->LabelPanel, Qt::Key_Minus, Qt::KeypadModifier);
    down << w->ZoomCaption->text();
  }
  EXPECT_EQ(down, QStringList({"90%", "80%", "70%", "60%", "50%", "50%", "50%"}));
  EXPECT_LT(w->Zoom(), 0.5f);

  auto* z = Start();
  // The second window is put into the pointing state before drawing.
  z->LabelPanel->SetPanelState(qv::psPointing);
  Draw(z, z->DrawRectanglebutton, {60, 60, 200, 100});
  // Of the three small rectangles, only the one at left 758 is expected to survive zooming. The
  // one at 760 and the one at top 951 are beyond the page edges, which leaves two objects.
  Draw(z, z->DrawRectanglebutton, {758, 300, 5, 5});   // stays: Left 758
  Draw(z, z->DrawRectanglebutton, {760, 400, 5, 5});   // beyond the right edge
  Draw(z, z->DrawRectanglebutton, {100, 951, 5, 5});   // beyond the bottom edge
  QStringList up;
  for (int i = 0; i < 4; ++i) {
    z->ZoomUpButton->click();
    up << z->ZoomCaption->text();
  }
  QTest::keyRelease(z->LabelPanel, Qt::Key_Plus, Qt::KeypadModifier);
  up << z->ZoomCaption->text();
  for (int i = 0; i < 2; ++i) {
    z->ZoomUpButton->click();
    up << z->ZoomCaption->text();
  }
  EXPECT_EQ(up, QStringList({"110%", "120%", "130%", "140%", "150%", "150%", "150%"}));
  EXPECT_GT(z->Zoom(), 1.5f);
  z->ZoomDownButton->click();
  EXPECT_EQ(z->ZoomCaption->text(), "140%");
  // The panel is sized for 140%, and saving leaves both the zoom and the panel size as they were.
  EXPECT_EQ(z->LabelPanel->size(), QSize(1075, 1344));

  SaveAsWith("zoomed");
  z->SaveButton->click();
  EXPECT_EQ(z->ZoomCaption->text(), "140%");
  EXPECT_EQ(z->LabelPanel->size(), QSize(1075, 1344));
  ASSERT_EQ(z->LabelPanel->Objects().size(), 2u);
  // On screen the first rectangle is at 140%: 60 × 1.4 = 84, 200 × 1.4 = 280 and 100 × 1.4 = 140.
  // The file stores it at 100%.
  EXPECT_EQ(z->LabelPanel->Objects().front()->BoundsRect(), QRect(84, 84, 280, 140));
  qv::TFaxCoverPanel stored;
  ASSERT_TRUE(qv::ReadCoverDesign(&stored, covers_ / "QV0001.FCS", nullptr));
  ASSERT_EQ(stored.Objects().size(), 2u);
  EXPECT_EQ(stored.Objects()[0]->BoundsRect(), QRect(60, 60, 200, 100));
  EXPECT_EQ(stored.Objects()[1]->BoundsRect(), QRect(758, 300, 50, 15));
}

TEST_F(DesignerWindowTest, DesignerDefaultFontIsKeptInTheSettingsAndGivenToNewText) {
  auto* w = Start();
  EXPECT_EQ(w->mnuDefaultFont->text(), "Default Font: Arial, 10 pt ");
  // Stands in for the font dialog by setting the chosen font and returning true as if OK were
  // pressed.
  w->ChooseFont = [](qv::TGFont* f) {
    f->Name = "Courier New";
    f->Size = 14;
    f->Bold = true;
    f->Italic = true;
    return true;
  };
  w->mnuDefaultFont->trigger();
  // The menu text lists the name and size, then bold and italic only when they are set.
  EXPECT_EQ(w->mnuDefaultFont->text(), "Default Font: Courier New, 14 pt , bold, italic");
  {
    const qv::IniFile ini(qv::DataFile("QV.INI"));
    EXPECT_EQ(ini.ReadString("CD Default Font", "Name", ""), "Courier New");
    EXPECT_EQ(ini.ReadString("CD Default Font", "Size", ""), "14");
    EXPECT_EQ(ini.ReadString("CD Default Font", "Bold", ""), "1");
    EXPECT_EQ(ini.ReadString("CD Default Font", "Italic", ""), "1");
    // Flags are written to QV.INI as 1 or 0, and so is underline when it is off.
    EXPECT_EQ(ini.ReadString("CD Default Font", "Underline", ""), "0");
  }
  auto* field = qobject_cast<qv::TFaxCoverField*>(Draw(w, w->FieldBoxButton, {100, 100, 200, 25}));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Font().Name, "Courier New");
  EXPECT_EQ(field->Font().Size, 14);
  EXPECT_TRUE(field->Font().Bold && field->Font().Italic && !field->Font().Underline);
  answers_ = {QMessageBox::Discard};
  w->close();

  auto* again = Start();
  // A new window reads the same default font back from QV.INI.
  EXPECT_EQ(again->LabelPanel->Font, w->LabelPanel->Font);
  EXPECT_EQ(again->mnuDefaultFont->text(), "Default Font: Courier New, 14 pt , bold, italic");
  // A size no font has is a damaged entry: the default size.
  qv::IniFile ini(qv::DataFile("QV.INI"));
  // A size of -3 is written directly to QV.INI, and the next window must fall back to size 10.
  ini.WriteString("CD Default Font", "Size", "-3");
  ini.Save();
  EXPECT_EQ(Start()->LabelPanel->Font.Size, 10);
}

TEST_F(DesignerWindowTest, DesignerOpenPicksATemplateWithItsPreviewAndDescription) {
  auto* w = Start();
  Draw(w, w->DrawRectanglebutton, {100, 100, 200, 100});
  SaveAsWith("First");
  w->SaveButton->click();
  w->mnuNew->trigger();
  Draw(w, w->DrawEllipseButton, {100, 100, 200, 100});
  SaveAsWith("Second");
  w->SaveButton->click();
  // Removing the first template's preview picture checks the picker when a picture is missing.
  fs::remove(covers_ / "QV0001.bmp");

  QStringList listed;
  QString title, shownFirst, description;
  bool picture = false, noPicture = false;
  pick_ = [&](qv::TPreviewCovers& d) {
    title = d.windowTitle();
    for (int i = 0; i < d.FileListBox1->count(); ++i) listed << d.FileListBox1->item(i)->text();
    shownFirst = d.FileListBox1->currentItem() ? d.FileListBox1->currentItem()->text() : "";
    description = d.DescriptionPanel->text();
    picture = !d.Image1->pixmap().isNull();
    // With nothing selected, OK must leave the dialog open; row 0 is then the template without a
    // picture.
    d.FileListBox1->setCurrentRow(-1);
    d.OkButton->click();  // nothing chosen: the window stays
    EXPECT_TRUE(d.isVisible());
    d.FileListBox1->setCurrentRow(0);
    noPicture = d.Image1->pixmap().isNull() && d.Image1->text() == "Image not available";
    d.OkButton->click();
  };
  w->mnuOpen->trigger();
  EXPECT_EQ(title, "Select  Fax Cover Template");
  EXPECT_EQ(listed, QStringList({"QV0001.FCS", "QV0002.FCS"}));
  // The picker opens on the template that is open in the designer, with its description and
  // picture shown.
  EXPECT_EQ(shownFirst, "QV0002.FCS") << "the open template is preselected";
  EXPECT_EQ(description, "Second");
  EXPECT_TRUE(picture);
  EXPECT_TRUE(noPicture);
  // Accepting row 0 opens QV0001, so the title and the rectangle come from it.
  EXPECT_EQ(w->TemplateFileName, Q(covers_ / "QV0001.FCS"));
  EXPECT_EQ(w->windowTitle(), "Cover Sheet Template Designer - First");
  ASSERT_EQ(w->LabelPanel->Objects().size(), 1u);
  EXPECT_EQ(qobject_cast<qv::TFaxCoverShapes*>(w->LabelPanel->Objects()[0])->Shape(), qv::stRectangle);

  // Preview only: no Cancel, and nothing is opened.
  bool cancelShown = true;
  pick_ = [&](qv::TPreviewCovers& d) {
    title = d.windowTitle();
    cancelShown = d.CancelButton->isVisible();
    // In preview mode, choosing row 1 and pressing OK must not change the open template.
    d.FileListBox1->setCurrentRow(1);
    d.OkButton->click();
  };
  w->mnuPreview->trigger();
  EXPECT_EQ(title, "Preview Fax Cover Templates");
  EXPECT_FALSE(cancelShown);
  EXPECT_EQ(w->TemplateFileName, Q(covers_ / "QV0001.FCS"));
}

TEST_F(DesignerWindowTest, DesignerDamagedTemplatesAreReportedAndKeepWhatCouldBeRead) {
  auto* w = Start();
  Draw(w, w->DrawRectanglebutton, {100, 100, 200, 100});
  Draw(w, w->DrawEllipseButton, {100, 300, 200, 100});
  SaveAsWith("two objects");
  w->SaveButton->click();
  std::string fcs;
  {
    std::ifstream in(covers_ / "QV0001.FCS", std::ios::binary);
    fcs.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cut in the second object: the first stays, the file stays open.
  std::ofstream(covers_ / "CUT.FCS", std::ios::binary) << fcs.substr(0, fcs.size() - 12);
  w->mnuNew->trigger();
  const QString cut = Q(covers_ / "CUT.FCS");
  // A partly readable file still opens. It keeps the objects read before the damage, becomes the
  // open template and is reported as damaged.
  EXPECT_TRUE(w->OpenLabelFile(cut));
  EXPECT_EQ(w->LabelPanel->Objects().size(), 1u);
  EXPECT_EQ(w->TemplateFileName, cut);
  ASSERT_FALSE(messages_.isEmpty());
  EXPECT_TRUE(messages_.takeLast().startsWith("Information: " + cut + " is damaged"));
  // Nothing readable: not opened.
  std::ofstream(covers_ / "JUNK.FCS", std::ios::binary) << "this is no template";
  const QString junk = Q(covers_ / "JUNK.FCS");
  // A file with nothing readable is refused. The page is left empty and no template is open.
  EXPECT_FALSE(w->OpenLabelFile(junk));
  EXPECT_EQ(messages_.takeLast(),
            "Information: Unable to open " + junk + ". Possibly corrupted, posibly not a Vellumark file");
  EXPECT_TRUE(w->LabelPanel->Objects().empty());
  EXPECT_TRUE(w->TemplateFileName.isEmpty());
  // The refused file is not added to the recent list, so the damaged one opened before is still
  // first.
  EXPECT_EQ(w->RecentFiles->Items().first(), cut);
}

TEST_F(DesignerWindowTest, DesignerOpensModallyFromTheMainWindowsFileMenu) {
  {
    qv::IniFile ini(qv::DataFile("QV.INI"));
    // The modem port setting is written and saved before the main window is created.
    ini.WriteInteger("Modem", "ComPort", 0);
    ini.Save();
  }
  auto main = std::make_unique<qv::TMainScreen>();
  main->show();
  ASSERT_TRUE(WaitFor([&] { return !main->IsFirstActivation; }));
  // The poller leaves the designer alone, so this callback answers it, confirming that it is modal
  // and then closing it with its own button.
  const bool seen = qvtest::AnswerDialog<qv::TCoverDesMainScreen>(
      [&] { main->mnuCoverDesigner->trigger(); },
      [](qv::TCoverDesMainScreen& d) {
        EXPECT_TRUE(d.isModal());
        EXPECT_EQ(d.windowTitle(), "Cover Sheet Template Designer");
        d.CloseButton->click();
      });
  EXPECT_TRUE(seen);
}

}  // namespace
