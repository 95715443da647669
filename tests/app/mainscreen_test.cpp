// The main window against real tables in a fresh data home: first run,
// import of the print-to-fax tool's faxes, index recreation, column layout,
// fatal table failures, the enabling rule, archived rows and the rebuild.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "app/faxeditor.h"
#include "app/mainscreen.h"
#include "app/handover/printerdriver.h"
#include "app/settings/settings.h"
#include "app/grid/tablemodel.h"
#include "app_fixture.h"
#include "platform/qt/dialogs.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "tables/faxtables.h"

namespace fs = std::filesystem;
using qvtest::AnswerDialog;
using qvtest::App;
using qvtest::Cell;
using qvtest::FreshDir;
using qvtest::WaitFor;

namespace {

struct OutRow {
  const char* subject;
  qv::DateTime sent;  // year 0: not sent
  const char* time;
  const char* doc;
  bool archived;
};

class MainScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    std::string error;
    home_ = qvtest::FreshDataHome("qv_main", &error);
    ASSERT_FALSE(home_.empty()) << error;
    messages_.clear();
  }
  void TearDown() override {
    fs::remove_all(home_);
  }

  // A main window shown and through its first activation.
  std::unique_ptr<qv::TMainScreen> Start() {
    auto w = std::make_unique<qv::TMainScreen>();
    w->show();
    EXPECT_TRUE(WaitFor([&] { return !w->IsFirstActivation; }));
    return w;
  }

  void WriteOutgoing(const std::vector<OutRow>& rows) {
    qv::TXbTable table;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenOutgoingLog(table, link, ""));
    for (const OutRow& r : rows) {
      table.Append();
      table.SetAsString("SUBJECT", r.subject);
      if (r.sent.year) table.SetAsDate("DATESENT", r.sent);
      table.SetAsString("TIMESENT", r.time);
      table.SetAsString("FAXDOC", r.doc);
      table.SetAsBoolean("ARCHIVED", r.archived);
      ASSERT_EQ(table.Post(), 0);
    }
    table.Close();
  }


  fs::path home_;
  qvtest::MessageLog messages_;
};

TEST_F(MainScreenTest, FirstRunWithoutSettingsFileThenNormalStart) {
  int wizard = 0;
  {
    auto w = std::make_unique<qv::TMainScreen>();
    w->OnFirstRun = [&] { ++wizard; };
    w->show();
    ASSERT_TRUE(WaitFor([&] { return !w->IsFirstActivation; }));
    EXPECT_TRUE(w->FirstRun());
    EXPECT_EQ(qv::Settings().ComPort, 0);
    EXPECT_EQ(wizard, 1);
    EXPECT_EQ(w->windowTitle(), "Quovaline");
    EXPECT_EQ(w->ArchiveFilter(), ".not. archived");
    // The print-to-fax tool learns where to drop its faxes.
    qv::IniFile handOver(home_ / "cfg" / "Quovaline" / "QVPD.INI");
    EXPECT_EQ(handOver.ReadString("Location", "QVOutPath", ""), qv::SendFolder().string() + "/");
    EXPECT_FALSE(handOver.ReadString("Location", "QVExecutable", "").empty());
    EXPECT_TRUE(w->close());
  }
  EXPECT_TRUE(messages_.empty());
  qv::IniFile ini(home_ / "QV.INI");
  EXPECT_EQ(ini.ReadInteger("Modem", "ComPort", -1), 0);
  EXPECT_TRUE(ini.SectionExists("TMainScreen_Placement") || ini.SectionExists("TMainScreen_Placement120"));
  for (const char* f : {"QVOUT.DBF", "QVOUT.CDX", "QVREC.DBF", "QVREC.CDX"}) EXPECT_TRUE(fs::exists(home_ / f)) << f;

  auto again = Start();
  EXPECT_FALSE(again->FirstRun());
  EXPECT_EQ(wizard, 1);
}

TEST_F(MainScreenTest, PrinterDriverFaxesAreImportedAtEveryActivation) {
  const fs::path send = qv::SendFolder();
  std::ofstream(send / "FAX00007.APF") << "apf";
  std::ofstream(send / "FAX00007.qfd") << "555-0100\r\nEarly Bird\r\nBefore start\r\n";
  auto w = Start();
  ASSERT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_FALSE(fs::exists(send / "FAX00007.qfd"));

  // Dropped while the program runs: listed at the next activation.
  std::ofstream(send / "PAIR1.APF") << "apf";
  std::ofstream(send / "PAIR1.qfd") << "555-1234\nAnn Smith\nQuarterly report\n";
  std::ofstream(send / "SHORT.apf") << "apf";
  std::ofstream(send / "SHORT.QFD") << "555-9\n";  // fewer than three lines, written a while ago
  fs::last_write_time(send / "SHORT.QFD", fs::file_time_type::clock::now() - std::chrono::seconds(10));
  std::ofstream(send / "ORPHAN.qfd") << "1\n2\n3\n";  // its APF is missing
  std::ofstream(send / "LONGNAME123456.APF") << "long";
  std::ofstream(send / "LONGNAME123456.qfd") << "7\nLong\nName\n";
  EXPECT_EQ(w->FaxModel->rowCount(), 1);
  w->FormActivate();
  ASSERT_EQ(w->FaxModel->rowCount(), 4);
  for (const char* gone : {"PAIR1.qfd", "SHORT.QFD", "LONGNAME123456.qfd"}) EXPECT_FALSE(fs::exists(send / gone));
  EXPECT_TRUE(fs::exists(send / "PAIR1.APF"));
  EXPECT_TRUE(fs::exists(send / "ORPHAN.qfd"));

  std::map<std::string, int> byPhone;
  for (int r = 0; r < 4; ++r) byPhone[Cell(w->FaxModel, r, "PHONE").toStdString()] = r;
  ASSERT_EQ(byPhone.size(), 4u);
  const int ann = byPhone["555-1234"];
  EXPECT_EQ(Cell(w->FaxModel, ann, "RECIPIENT"), "Ann Smith");
  EXPECT_EQ(Cell(w->FaxModel, ann, "SUBJECT"), "Quarterly report");
  EXPECT_EQ(Cell(w->FaxModel, ann, "CALCFAXFILE"), QString::fromStdString((send / "PAIR1.APF").string()));
  EXPECT_EQ(Cell(w->FaxModel, byPhone["555-9"], "RECIPIENT"), "");
  // A name too long for the row's file field was given a free FAX name.
  const QString longPath = Cell(w->FaxModel, byPhone["7"], "CALCFAXFILE");
  EXPECT_EQ(longPath, QString::fromStdString((send / "FAX00000.APF").string()));
  EXPECT_TRUE(fs::exists(send / "FAX00000.APF"));
  EXPECT_FALSE(fs::exists(send / "LONGNAME123456.APF"));
  EXPECT_TRUE(w->SendButton->isEnabled());
}

TEST_F(MainScreenTest, MissingIndexIsRebuiltWithNewestFirst) {
  WriteOutgoing({{"middle", {2026, 3, 2}, "10:00", "A.APF", false},
                 {"newest", {2026, 3, 2}, "11:30", "B.APF", false},
                 {"oldest", {2025, 12, 31}, "23:59", "", false}});
  fs::remove(home_ / "QVOUT.CDX");
  auto w = Start();
  EXPECT_TRUE(fs::exists(home_ / "QVOUT.CDX"));
  for (const char* tag : {"DATESENT", "SUBJECT", "RECIPIENT", "CODES", "ARCHIVED"}) {
    EXPECT_GT(w->FaxXb.TagArea(tag), 0) << tag;
  }
  ASSERT_EQ(w->FaxModel->rowCount(), 3);
  EXPECT_EQ(Cell(w->FaxModel, 0, "SUBJECT"), "newest");
  EXPECT_EQ(Cell(w->FaxModel, 1, "SUBJECT"), "middle");
  EXPECT_EQ(Cell(w->FaxModel, 2, "SUBJECT"), "oldest");
  EXPECT_EQ(Cell(w->FaxModel, 2, "CALCFAXFILE"), "(Cover only)");
  EXPECT_EQ(w->FaxTable.AsString("SUBJECT"), "newest") << "the newest row is current";
  // Another xBase reader (libdbd-xbase-perl) finds the five tags in the new file.
  const std::string command = "/usr/bin/perl -MXBase::Index -e 'my $i = XBase::Index->new(shift, type => \"C\") "
                              "or die; print join(\" \", sort $i->tags), \"\\n\"' " +
                              (home_ / "QVOUT.CDX").string() + " 2>&1";
  EXPECT_EQ(qvtest::RunAndRead(command), "ARCHIVED CODES DATESENT RECIPIENT SUBJECT\n");
}

TEST_F(MainScreenTest, GridColumnsLabelsAndWidths) {
  auto w = Start();
  std::vector<QString> labels;
  for (int c = 0; c < w->FaxModel->columnCount(); ++c) labels.push_back(w->FaxModel->headerData(c, Qt::Horizontal).toString());
  EXPECT_EQ(labels, (std::vector<QString>{"Date Sent", "Time Sent", "Fax#", "Recipient", "Subject", "Last Attempt",
                                          "Notes", "Codes", "Fax File"}));
  labels.clear();
  for (int c = 0; c < w->RecModel->columnCount(); ++c) labels.push_back(w->RecModel->headerData(c, Qt::Horizontal).toString());
  EXPECT_EQ(labels, (std::vector<QString>{"Date Rec'd", "Time Rec'd", "From", "Pages", "Notes", "Fax File"}));
  // Display widths are in characters: Fax File (50) is wider than Fax# (15).
  EXPECT_GT(w->FaxGrid->columnWidth(8), 3 * w->FaxGrid->columnWidth(2));
}

TEST_F(MainScreenTest, ColumnOrderSurvivesRestartAndStaleNamesAreSkipped) {
  {
    auto w = Start();
    QHeaderView* header = w->FaxGrid->horizontalHeader();
    // Drag "Subject" (column 4) to the front.
    header->moveSection(header->visualIndex(4), 0);
    ASSERT_TRUE(WaitFor([&] { return w->FaxModel->FieldAt(0) == "SUBJECT"; }));
    w->FaxGrid->setColumnWidth(0, 222);
    EXPECT_TRUE(w->close());
  }
  std::vector<std::string> lines;
  {
    std::ifstream in(home_ / "Out.gco");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "SUBJECT\r");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CALCFAXFILE\r"), 0);
  // A field that no longer exists, and a name listed twice, change nothing.
  {
    std::ofstream out(home_ / "Out.gco");
    out << "OLDFIELD\r\n";
    for (const auto& l : lines) out << l << "\n";
    out << "SUBJECT\r\n";
  }
  auto w = Start();
  EXPECT_EQ(w->FaxModel->FieldAt(0), "SUBJECT");
  EXPECT_EQ(w->FaxModel->FieldAt(1), "DATESENT");
  EXPECT_EQ(w->FaxModel->columnCount(), 9);
  EXPECT_EQ(w->FaxGrid->columnWidth(0), 222);
  // Reopening the table (as imports do) keeps the order.
  w->FaxTableCloseAndOpen();
  EXPECT_EQ(w->FaxModel->FieldAt(0), "SUBJECT");
}

TEST_F(MainScreenTest, TableThatCannotBeOpenedClosesTheProgram) {
  struct Case {
    const char* file;
    const char* message;
  };
  for (const Case& c : {Case{"QVOUT.DBF", "Information: Unable to open/create the FAX datafile - closing program"},
                        Case{"QVREC.DBF", "Information: Unable to open/create the FAX RECEIVE datafile - closing program"}}) {
    SCOPED_TRACE(c.file);
    for (const char* f : {"QVOUT.DBF", "QVOUT.CDX", "QVREC.DBF", "QVREC.CDX"}) fs::remove(home_ / f);
    fs::create_directory(home_ / c.file);  // a folder where the table should be
    const std::string ini = "[Modem]\nComPort=3\n[TMainScreen_Placement]\nLeft=7\nTop=8\nRight=500\nBottom=400\n";
    std::ofstream(home_ / "QV.INI") << ini;
    messages_.clear();
    qv::TMainScreen w;
    w.show();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], c.message);
    EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    std::ifstream saved(home_ / "QV.INI", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), ini)
        << "the user's settings and window placement stay";
    fs::remove_all(home_ / c.file);
  }
}

TEST_F(MainScreenTest, ArchivedRowsEnablingRuleAndTabSwitch) {
  WriteOutgoing({{"visible", {2026, 1, 5}, "08:00", "V.APF", false}, {"archived", {2026, 1, 6}, "09:00", "A.APF", true}});
  auto w = Start();
  ASSERT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_FALSE(w->FaxModel->ArchivedAt(0));
  EXPECT_TRUE(w->CloneButton->isVisible());
  EXPECT_FALSE(w->ForwardButton->isVisible());
  for (QPushButton* b : {w->SendButton, w->EditButton, w->DeleteButton, w->ButtonviewPrint, w->Archivebutton,
                         w->AddCoverButton, w->Newbutton}) {
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  }
  EXPECT_EQ(w->Archivebutton->text(), "&Archive");

  w->mnuShowArchives->trigger();
  EXPECT_EQ(w->ArchiveFilter(), "");
  ASSERT_EQ(w->FaxModel->rowCount(), 2);
  EXPECT_TRUE(w->FaxModel->ArchivedAt(0)) << "newest first";
  EXPECT_EQ(w->FaxModel->data(w->FaxModel->index(0, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
  w->FaxGrid->selectRow(0);
  EXPECT_EQ(w->FaxTable.AsString("SUBJECT"), "archived");
  EXPECT_EQ(w->Archivebutton->text(), "Un&Archive");
  EXPECT_EQ(w->mnuArchive->text(), "Un&Archive");
  w->FaxGrid->selectRow(1);
  EXPECT_EQ(w->Archivebutton->text(), "&Archive");
  w->mnuShowArchives->trigger();
  EXPECT_EQ(w->ArchiveFilter(), ".not. ARCHIVED");
  EXPECT_EQ(w->FaxModel->rowCount(), 1);

  // Ctrl+Tab flips to the empty incoming list and its button set.
  QTest::keyClick(w->FaxGrid, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(w->CurrentTab(), 1);
  EXPECT_FALSE(w->CloneButton->isVisible());
  EXPECT_TRUE(w->ForwardButton->isVisible());
  for (QPushButton* b : {w->SendButton, w->Newbutton, w->AddCoverButton, w->EditButton, w->DeleteButton,
                         w->ForwardButton, w->Archivebutton}) {
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  }
  EXPECT_FALSE(w->RecFaxGrid->isEnabled());
  EXPECT_TRUE(w->OrderButton->isEnabled());
  QTest::keyClick(w.get(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(w->CurrentTab(), 0);

  // Sort by subject, then back by date.
  w->sortSubject->trigger();
  EXPECT_EQ(w->FaxXb.IndexOrd(), w->FaxXb.TagArea("SUBJECT"));
  EXPECT_TRUE(w->sortSubject->isChecked());
  EXPECT_FALSE(w->sortDateSent->isChecked());
}

TEST_F(MainScreenTest, ClosingWhileAFaxArrivesAsksFirst) {
  auto w = Start();
  w->IsReceivingFax = true;
  messages_.answer = QMessageBox::No;
  EXPECT_FALSE(w->close());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "ALERT!: You are recieving a fax. Close the program?");
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->FaxTable.Active()) << "everything keeps running";
  EXPECT_FALSE(fs::exists(home_ / "Out.gco"));
  messages_.answer = QMessageBox::Yes;
  EXPECT_TRUE(w->close());
  EXPECT_FALSE(w->FaxTable.Active());
  EXPECT_TRUE(fs::exists(home_ / "Out.gco"));
  EXPECT_TRUE(fs::exists(home_ / "QV.INI"));
}

TEST_F(MainScreenTest, ShowHintsIsStoredAtOnceAndSilencesHints) {
  auto w = Start();
  ASSERT_TRUE(w->mnuShowHints->isChecked());
  w->mnuShowHints->trigger();
  EXPECT_FALSE(qv::Settings().HintsOn);
  EXPECT_FALSE(qv::IniFile(home_ / "QV.INI").ReadBool("Hints", "On", true)) << "saved without waiting for the close";
  QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), w->SendButton->mapToGlobal(QPoint(2, 2)));
  EXPECT_TRUE(w->eventFilter(w->SendButton, &tip)) << "hints are swallowed";
  w->mnuShowHints->trigger();
  EXPECT_TRUE(qv::Settings().HintsOn);
  EXPECT_FALSE(w->eventFilter(w->SendButton, &tip));
  w->close();
  auto again = Start();
  EXPECT_TRUE(again->mnuShowHints->isChecked());
}

TEST_F(MainScreenTest, RebuildIndexesPacksAllThreeTables) {
  WriteOutgoing({{"keep", {2026, 1, 5}, "08:00", "K.APF", false}, {"drop", {2026, 1, 6}, "09:00", "D.APF", false}});
  {
    qv::TXbTable phone;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenPhoneBook(phone, link, true));
    for (const char* name : {"zed", "Ann"}) {
      phone.Append();
      phone.SetAsString("NAME", name);
      ASSERT_EQ(phone.Post(), 0);
    }
    phone.First();
    ASSERT_EQ(phone.AsString("NAME"), "Ann");
    phone.Delete();
    phone.Close();
  }
  auto w = Start();
  w->sortSubject->trigger();
  ASSERT_EQ(w->FaxTable.AsString("SUBJECT"), "drop");
  w->FaxTable.Delete();
  w->mnuRebuildIndexes->trigger();
  EXPECT_EQ(w->FaxXb.RecCount(), 1);
  EXPECT_EQ(w->FaxXb.IndexOrd(), w->FaxXb.TagArea("SUBJECT")) << "the order stays";
  EXPECT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_FALSE(w->PhoneTable.Active());
  qv::TXbTable phone;
  qv::TXbCompanion link;
  ASSERT_TRUE(qv::OpenPhoneBook(phone, link, false));
  EXPECT_EQ(link.RecCount(), 1);
  EXPECT_EQ(phone.AsString("NAME"), "zed");
}

// A running program notices a drop by itself: no activation is needed.
TEST_F(MainScreenTest, FaxDroppedWhileRunningIsListedWithinASecond) {
  auto w = Start();
  const fs::path send = qv::SendFolder();
  const auto drop = [&](const std::string& subject) {
    const auto pages = [](const std::string& path) {
      std::ofstream(path) << "apf";
      return 0;
    };
    fs::path apf;
    EXPECT_EQ(qv::WriteDriverFax(send, pages, "555-0142", "Watcher", subject, &apf), 0);
  };
  QElapsedTimer timer;
  timer.start();
  drop("Noticed at once");
  ASSERT_TRUE(WaitFor([&] { return w->FaxModel->rowCount() == 1; }, 5000));
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_EQ(Cell(w->FaxModel, 0, "SUBJECT"), "Noticed at once");
  EXPECT_FALSE(fs::exists(send / "PRN00000.qfd"));

  // Under a modal dialog the outgoing table stays as it is; the fax is
  // listed once the dialog has closed.
  QDialog dialog(w.get());
  int rowsWhileOpen = -1;
  QTimer::singleShot(0, [&] {
    drop("After the dialog");
    WaitFor([] { return false; }, 1500);
    rowsWhileOpen = w->FaxModel->rowCount();
    dialog.accept();
  });
  dialog.exec();
  EXPECT_EQ(rowsWhileOpen, 1);
  ASSERT_TRUE(WaitFor([&] { return w->FaxModel->rowCount() == 2; }, 3000));
}

TEST_F(MainScreenTest, FaxDroppedWhileRebuildIndexesPacksIsImportedAfterwards) {
  WriteOutgoing({{"keep", {2026, 1, 5}, "08:00", "K.APF", false}, {"drop", {2026, 1, 6}, "09:00", "D.APF", false}});
  auto w = Start();
  w->sortSubject->trigger();
  ASSERT_EQ(w->FaxTable.AsString("SUBJECT"), "drop");
  w->FaxTable.Delete();
  // While the outgoing table is packed, the print-to-fax tool drops a pair
  // and the window is activated (the rebuild lets events run).
  const fs::path send = qv::SendFolder();
  bool dropped = false, importedDuringRebuild = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    auto* label = dialog ? dialog->findChild<QLabel*>("Label") : nullptr;
    if (dropped || !label || !label->text().startsWith("Removing FAX")) return;
    dropped = true;
    std::ofstream(send / "LATE.APF") << "apf";
    std::ofstream(send / "LATE.qfd") << "555-0199\nLate Comer\nDuring the rebuild\n";
    w->FormActivate();
    importedDuringRebuild = !fs::exists(send / "LATE.qfd");
  });
  watch.start(0);
  w->mnuRebuildIndexes->trigger();
  watch.stop();
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(importedDuringRebuild) << "no row may be added while the table is packed";
  EXPECT_FALSE(fs::exists(send / "LATE.qfd"));
  ASSERT_EQ(w->FaxXb.RecCount(), 2) << "the kept row and the late fax, nothing lost";
  ASSERT_EQ(w->FaxModel->rowCount(), 2);
  std::set<QString> subjects{Cell(w->FaxModel, 0, "SUBJECT"), Cell(w->FaxModel, 1, "SUBJECT")};
  EXPECT_EQ(subjects, (std::set<QString>{"keep", "During the rebuild"}));
}

}  // namespace

namespace {

TEST_F(MainScreenTest, RowCommandsKeepRowsAndFilesTogether) {
  const fs::path send = qv::SendFolder();
  for (const char* f : {"FAX00001.APF", "COV00001.APF", "COV00001.FCD"}) std::ofstream(send / f) << f;
  WriteOutgoing({{"both", {2026, 1, 5}, "08:00", "FAX00001.APF", false}});
  {
    qv::TXbTable table;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenOutgoingLog(table, link, ""));
    table.First();
    table.Edit();
    table.SetAsString("FAXCOVER", "COV00001.APF");
    table.SetAsString("RECIPIENT", "Ann");
    ASSERT_EQ(table.Post(), 0);
    table.Close();
  }
  auto w = Start();
  ASSERT_EQ(w->FaxModel->rowCount(), 1);

  // Clone: the files are copied, the subject marked.
  QTest::mouseClick(w->CloneButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Delete: Clone the current fax?\r\n(subject: \"both\")");
  ASSERT_EQ(w->FaxModel->rowCount(), 2);
  EXPECT_TRUE(fs::exists(send / "FAX00000.APF"));
  EXPECT_TRUE(fs::exists(send / "COV00000.APF"));
  EXPECT_TRUE(fs::exists(send / "COV00000.FCD"));

  // Edit: the fax information editor stores its five fields.
  w->FaxTable.First();
  while (w->FaxTable.AsString("SUBJECT") != "[clone]both") w->FaxTable.Next();
  {
    // A row with a cover goes to the cover sheet editor; take the cover away first.
    w->FaxTable.Edit();
    w->FaxTable.SetAsString("FAXCOVER", "");
    ASSERT_EQ(w->FaxTable.Post(), 0);
  }
  EXPECT_TRUE(AnswerDialog<qv::TFaxEditor>([&] { QTest::mouseClick(w->EditButton, Qt::LeftButton); },
                                           [](qv::TFaxEditor& e) {
                                             EXPECT_EQ(e.Recipient->text(), "Ann");
                                             e.FaxNumber->setText("5550123");
                                             e.Codes->setText("X1");
                                             QTest::mouseClick(e.AcceptButton, Qt::LeftButton);
                                           }));
  EXPECT_EQ(w->FaxTable.AsString("PHONE"), "5550123");
  EXPECT_EQ(w->FaxTable.AsString("CODES"), "X1");

  // Archive hides the row; Show Archived Faxes brings it back.
  messages_.clear();
  QTest::mouseClick(w->Archivebutton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Archive: Archive the current fax?\r(subject: [clone]both)");
  EXPECT_EQ(w->FaxModel->rowCount(), 1);
  w->mnuShowArchives->trigger();
  EXPECT_EQ(w->FaxModel->rowCount(), 2);
  w->mnuShowArchives->trigger();

  // Delete the body of the fax with both parts: the row stays with its cover.
  w->FaxTable.First();
  ASSERT_EQ(w->FaxTable.AsString("SUBJECT"), "both");
  EXPECT_TRUE(AnswerDialog<qv::TDeleteWhat>([&] { QTest::mouseClick(w->DeleteButton, Qt::LeftButton); },
                                            [](qv::TDeleteWhat& d) {
                                              EXPECT_TRUE(d.BothButton->isChecked());
                                              d.BodyButton->setChecked(true);
                                              QTest::mouseClick(d.OkButton, Qt::LeftButton);
                                            }));
  EXPECT_EQ(w->FaxTable.AsString("FAXDOC"), "");
  EXPECT_FALSE(fs::exists(send / "FAX00001.APF"));
  EXPECT_TRUE(fs::exists(send / "COV00001.APF"));
  // Then the rest: the row and the cover with its data file go.
  messages_.clear();
  QTest::mouseClick(w->DeleteButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Delete: Delete the current fax?\r\n(subject: \"both\")");
  EXPECT_EQ(w->FaxModel->rowCount(), 0);
  EXPECT_FALSE(fs::exists(send / "COV00001.APF"));
  EXPECT_FALSE(fs::exists(send / "COV00001.FCD"));
  EXPECT_TRUE(fs::exists(send / "FAX00000.APF")) << "the archived clone's files stay";
}

// Rows imported or edited by hand may name the same file: deleting one of
// them keeps the file for the other (archived rows count too).
TEST_F(MainScreenTest, DeleteKeepsAFileAnotherRowStillNames) {
  const fs::path send = qv::SendFolder();
  std::ofstream(send / "FAX00001.APF") << "shared";
  WriteOutgoing({{"first", {2026, 1, 5}, "08:00", "FAX00001.APF", false},
                 {"second", {2026, 1, 6}, "09:00", "fax00001.apf", true}});
  auto w = Start();
  ASSERT_EQ(w->FaxModel->rowCount(), 1);
  QTest::mouseClick(w->DeleteButton, Qt::LeftButton);
  EXPECT_EQ(w->FaxModel->rowCount(), 0);
  EXPECT_TRUE(fs::exists(send / "FAX00001.APF")) << "the archived row still names it";
  w->mnuShowArchives->trigger();
  ASSERT_EQ(w->FaxModel->rowCount(), 1);
  QTest::mouseClick(w->DeleteButton, Qt::LeftButton);
  EXPECT_EQ(w->FaxModel->rowCount(), 0);
  EXPECT_FALSE(fs::exists(send / "FAX00001.APF")) << "no row names it any more";
}

// Clone's edge cases: a cover without its data file is not copied (the
// clone takes the body only), and a full-width subject is cut after the
// "[clone]" mark.
TEST_F(MainScreenTest, CloneTakesTheBodyOnlyWhenTheCoverLostItsDataAndCutsTheSubject) {
  const fs::path send = qv::SendFolder();
  for (const char* f : {"FAX00001.APF", "COV00001.APF"}) std::ofstream(send / f) << f;
  const std::string subject(50, 'S');
  WriteOutgoing({{subject.c_str(), {2026, 1, 5}, "08:00", "FAX00001.APF", false}});
  {
    qv::TXbTable table;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenOutgoingLog(table, link, ""));
    table.First();
    table.Edit();
    table.SetAsString("FAXCOVER", "COV00001.APF");
    ASSERT_EQ(table.Post(), 0);
  }
  auto w = Start();
  QTest::mouseClick(w->CloneButton, Qt::LeftButton);
  ASSERT_EQ(w->FaxModel->rowCount(), 2);
  for (w->FaxTable.First(); !w->FaxTable.Eof() && w->FaxTable.AsString("FAXDOC") != "FAX00000.APF";) {
    w->FaxTable.Next();
  }
  ASSERT_FALSE(w->FaxTable.Eof());
  EXPECT_EQ(w->FaxTable.AsString("FAXCOVER"), "");
  EXPECT_FALSE(fs::exists(send / "COV00000.APF"));
  EXPECT_EQ(w->FaxTable.AsString("SUBJECT"), "[clone]" + subject.substr(0, 50 - 7));
}

// Archiving the last visible row empties the list, disables the row
// commands and drops the sort order until a row is visible again.
TEST_F(MainScreenTest, ArchivingTheLastVisibleRowDropsTheSortOrder) {
  std::ofstream(qv::SendFolder() / "FAX00001.APF") << "x";
  WriteOutgoing({{"only", {2026, 1, 5}, "08:00", "FAX00001.APF", false}});
  auto w = Start();
  EXPECT_NE(w->FaxXb.IndexOrd(), 0);
  QTest::mouseClick(w->Archivebutton, Qt::LeftButton);
  EXPECT_EQ(w->FaxModel->rowCount(), 0);
  for (QPushButton* b : {w->EditButton, w->DeleteButton, w->ButtonviewPrint, w->Archivebutton}) {
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  }
  EXPECT_EQ(w->FaxXb.IndexOrd(), 0) << "natural order while the list is empty";
  w->mnuShowArchives->trigger();
  EXPECT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_NE(w->FaxXb.IndexOrd(), 0) << "the date order is back";
  EXPECT_TRUE(w->sortDateSent->isChecked());
}

TEST_F(MainScreenTest, AboutBoxNamesTheProgramItsVersionAndWordSize) {
  auto w = Start();
  bool seen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box || seen) return;
    seen = true;
    EXPECT_EQ(box->objectName(), "AboutBox");
    EXPECT_EQ(box->windowTitle(), "About Quovaline");
    EXPECT_EQ(box->findChild<QLabel*>("Bits")->text(), QString::number(sizeof(void*) * 8) + "-bit version");
    EXPECT_TRUE(box->findChild<QLabel*>("Version")->text().startsWith("Version "));
    box->accept();
  });
  watch.start(20);
  w->mnuAbout->trigger();
  EXPECT_TRUE(seen);
}

// A body that cannot be copied is told and makes no row.
TEST_F(MainScreenTest, CloneThatCannotCopyTellsAndAddsNoRow) {
  const fs::path send = qv::SendFolder();
  fs::create_directory(send / "FAX00001.APF");  // exists, but cannot be read as a file
  WriteOutgoing({{"unreadable", {2026, 1, 5}, "08:00", "FAX00001.APF", false}});
  auto w = Start();
  QTest::mouseClick(w->CloneButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_TRUE(messages_[1].contains("could not be copied")) << messages_[1].toStdString();
  EXPECT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_FALSE(fs::exists(send / "FAX00000.APF"));
}

TEST_F(MainScreenTest, ReceivedFaxesAreForwardedAndDeletedWithTheirFiles) {
  std::ofstream(qv::ReceiveFolder() / "FAX00004.APF") << "received";
  {
    qv::TXbTable rec;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenReceivedLog(rec, link));
    rec.Append();
    rec.SetAsString("FROM", "ACME");
    rec.SetAsString("FAXFILE", "FAX00004.APF");
    ASSERT_EQ(rec.Post(), 0);
    rec.Close();
  }
  auto w = Start();
  w->SetCurrentTab(1);
  EXPECT_TRUE(AnswerDialog<qv::TFaxEditor>([&] { QTest::mouseClick(w->ForwardButton, Qt::LeftButton); },
                                           [](qv::TFaxEditor& e) {
                                             EXPECT_EQ(e.windowTitle(), "Forward fax from: ACME");
                                             e.Recipient->setText("Bob");
                                             e.FaxNumber->setText("5550111");
                                             QTest::mouseClick(e.AcceptButton, Qt::LeftButton);
                                           }));
  EXPECT_EQ(w->CurrentTab(), 0);
  ASSERT_EQ(w->FaxModel->rowCount(), 1);
  EXPECT_EQ(w->FaxTable.AsString("FAXDOC"), "FWD00000.APF");
  EXPECT_TRUE(fs::exists(qv::SendFolder() / "FWD00000.APF"));

  w->SetCurrentTab(1);
  messages_.clear();
  QTest::mouseClick(w->DeleteButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Delete: Delete the current fax?\r\n(from: \"ACME\")");
  EXPECT_EQ(w->RecModel->rowCount(), 0);
  EXPECT_FALSE(fs::exists(qv::ReceiveFolder() / "FAX00004.APF"));
}

// At start the main window puts the default cover templates the data home
// lacks into Covers/; a template the user changed (saved in another letter
// case) stays as it is.
class CoverDefaultsAtStart : public MainScreenTest {};

TEST_F(CoverDefaultsAtStart, MissingTemplatesAreCopiedAndTheUsersFileKept) {
  const fs::path covers = home_ / "Covers";
  fs::remove_all(covers);
  {
    auto w = Start();
    EXPECT_TRUE(w->close());
  }
  ASSERT_TRUE(fs::exists(covers / "qv0001.FCT"));
  const auto count = [&] { return std::distance(fs::directory_iterator(covers), fs::directory_iterator()); };
  const auto all = count();
  EXPECT_EQ(all, 12);
  fs::remove(covers / "qv0001.FCT");
  std::ofstream(covers / "QV0001.fct") << "changed by the user";
  fs::remove(covers / "compact.bmp");
  auto w = Start();
  EXPECT_EQ(count(), all);
  EXPECT_TRUE(fs::exists(covers / "compact.bmp"));
  EXPECT_FALSE(fs::exists(covers / "qv0001.FCT"));
  std::ifstream mine(covers / "QV0001.fct");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "changed by the user");
}

}  // namespace
