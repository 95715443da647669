// A day of a user, scripted through the main window on the virtual line: a
// fax printed to the program is sent, a fax comes in and is forwarded, one
// row is archived and one deleted.  At the end the logs, the files of SEND/
// and Receive/ and the far end's pages must all agree.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <set>

#include "../common/childprocess.h"
#include "app/faxeditor.h"
#include "app/mainscreen.h"
#include "app/send/sendfaxform.h"
#include "app_fixture.h"
#include "faxdoc/apffile.h"
#include "pages_fixture.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "tables/faxtables.h"

namespace fs = std::filesystem;
using qvtest::WaitFor;
using qvtest::WaitsForCalls;

namespace {

class MainScreenWorkDay : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::App();
    std::string error;
    home_ = qvtest::FreshDataHome("qv_workday", &error);
    ASSERT_FALSE(home_.empty()) << error;
  }
  void TearDown() override {
    modem_.reset();
    if (!HasFailure()) fs::remove_all(home_);
  }

  // Presses Send for the current outgoing row, sends, and closes the Send
  // Fax window once the call has ended with its message.
  void SendCurrentRow(qv::TMainScreen& w) {
    messages_.clear();
    bool pressed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* form = qobject_cast<qv::TSendFaxForm*>(QApplication::activeModalWidget());
      if (!form) return;
      if (!pressed) {
        pressed = true;
        QTest::mouseClick(form->SendFaxButton, Qt::LeftButton);
      } else if (!form->IsSending && !messages_.empty()) {
        QTest::mouseClick(form->CloseButton, Qt::LeftButton);
      }
    });
    watch.start(20);
    QTest::mouseClick(w.SendButton, Qt::LeftButton);
    watch.stop();
  }

  // Makes the outgoing row naming `doc` the current one.
  static bool GoToOutgoing(qv::TMainScreen& w, const std::string& doc) {
    for (w.FaxTable.First(); !w.FaxTable.Eof(); w.FaxTable.Next())
      if (w.FaxTable.AsString("FAXDOC") == doc) return true;
    return false;
  }

  // The names of the files in a folder, upper-cased.
  static std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(QString::fromStdString(e.path().filename().string()).toUpper().toStdString());
    return names;
  }

  fs::path home_;
  qvtest::MessageLog messages_;
  std::unique_ptr<qv::test::ChildProcess> modem_;
};

TEST_F(MainScreenWorkDay, PrintSendReceiveForwardArchiveDelete) {
  // The far end answers our calls into far/ and calls in with in.tif.
  const qv::TFaxPageImage incoming = qvtest::MakePage(700, 4, true);
  ASSERT_EQ(qv::WriteTiffClassF((home_ / "in.tif").string(), {incoming}), 0);
  fs::create_directories(home_ / "far");
  modem_ = std::make_unique<qv::test::ChildProcess>(
      std::vector<std::string>{std::string(std::getenv("QV_BIN_DIR")) + "/qvmodem", "--link",
                               (home_ / "modem").string(), "--answer", (home_ / "far").string(), "--send",
                               (home_ / "in.tif").string(), "--call-after", "-1", "--watchdog", "600",
                               "--speed-cap", "24"},
      home_ / "qvmodem.out");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "modem"); }, 10000));
  std::ofstream(home_ / "QV.INI") << "[Ports]\nCOM1=" << (home_ / "modem").string()
                                  << "\n[Modem]\nComPort=0\nFaxClass=1\nFaxClassReceive=1\nMaximumBPS=14400\n"
                                  << "[User]\nName=Ann\nFax=555 0100\n";

  // A two-page document printed to the fax printer: an APF and its descriptor.
  const fs::path send = qv::SendFolder();
  const std::vector<qv::TFaxPageImage> printed = {qvtest::MakePage(600, 1, true), qvtest::MakePage(600, 2, true)};
  ASSERT_EQ(qv::WriteApfFromImages((send / "FAX00007.APF").string(), printed, true, "QV"), 0);
  std::ofstream(send / "FAX00007.qfd") << "5550100\nBob Jones\nQuarterly report\n";

  auto w = std::make_unique<qv::TMainScreen>();
  w->show();
  ASSERT_TRUE(WaitFor([&] { return !w->IsFirstActivation; }));
  ASSERT_EQ(w->FaxModel->rowCount(), 1) << "the printed fax is listed";
  ASSERT_TRUE(GoToOutgoing(*w, "FAX00007.APF"));
  EXPECT_EQ(w->FaxTable.AsString("RECIPIENT"), "Bob Jones");

  // Send it.
  SendCurrentRow(*w);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Information: Fax sent successfully");
  ASSERT_TRUE(GoToOutgoing(*w, "FAX00007.APF"));
  EXPECT_EQ(w->FaxTable.AsString("LASTRESULT"), "Sent");

  // A fax comes in while the program is in receive mode.  The far end has
  // stored the first call's pages by now, so the line is back on hook.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "far" / "rx-001.tif"); }, 20000));
  messages_.clear();
  QTest::mouseClick(w->ReceiveButton, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return WaitsForCalls(*w); }, 20000))
      << w->Status->text().toStdString() << (messages_.empty() ? "" : " / " + messages_[0].toStdString());
  ::kill(modem_->Pid(), SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return w->RecModel->rowCount() == 1; }, 120000)) << w->Status->text().toStdString();
  QTest::mouseClick(w->ReceiveButton, Qt::LeftButton);
  ASSERT_FALSE(w->InReceiveMode);
  const std::string received = w->RecTable.AsString("FAXFILE");
  ASSERT_FALSE(received.empty());

  // Forwarded to Carol, then sent on.
  messages_.clear();
  bool edited = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* editor = qobject_cast<qv::TFaxEditor*>(QApplication::activeModalWidget());
    if (!editor || edited) return;
    edited = true;
    editor->Recipient->setText("Carol");
    editor->FaxNumber->setText("5550199");
    editor->Subject->setText("Forwarded");
    QTest::mouseClick(editor->AcceptButton, Qt::LeftButton);
  });
  answer.start(20);
  QTest::mouseClick(w->ForwardButton, Qt::LeftButton);
  answer.stop();
  ASSERT_TRUE(edited);
  ASSERT_EQ(w->CurrentTab(), 0);
  ASSERT_TRUE(GoToOutgoing(*w, "FWD00000.APF"));
  SendCurrentRow(*w);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Information: Fax sent successfully");

  // The first fax is archived, the received one deleted.
  ASSERT_TRUE(GoToOutgoing(*w, "FAX00007.APF"));
  QTest::mouseClick(w->Archivebutton, Qt::LeftButton);
  EXPECT_EQ(w->FaxModel->rowCount(), 1);
  w->SetCurrentTab(1);
  QTest::mouseClick(w->DeleteButton, Qt::LeftButton);
  EXPECT_EQ(w->RecModel->rowCount(), 0);

  // The logs: two outgoing rows, one archived; no received row.
  w->mnuShowArchives->trigger();
  ASSERT_EQ(w->FaxModel->rowCount(), 2);
  ASSERT_TRUE(GoToOutgoing(*w, "FAX00007.APF"));
  EXPECT_TRUE(w->FaxTable.AsBoolean("ARCHIVED"));
  ASSERT_TRUE(GoToOutgoing(*w, "FWD00000.APF"));
  EXPECT_FALSE(w->FaxTable.AsBoolean("ARCHIVED"));
  EXPECT_EQ(w->FaxTable.AsString("RECIPIENT"), "Carol");
  EXPECT_EQ(w->FaxTable.AsString("LASTRESULT"), "Sent");

  // Every file is named by a row, and every row's file is there.
  EXPECT_EQ(FilesIn(send), (std::set<std::string>{"FAX00007.APF", "FWD00000.APF"}));
  EXPECT_TRUE(FilesIn(qv::ReceiveFolder()).empty());

  // The far end: the printed pages in the first call, the received page in
  // the third (the second was the far end's own call), below the header
  // line each sender puts on top.
  qv::TFaxPageImage got;
  for (int p = 0; p < 2; ++p) {
    ASSERT_TRUE(qvtest::ReadPbm(home_ / "far" / ("rx-001-p" + std::to_string(p + 1) + ".pbm"), got)) << p;
    EXPECT_TRUE(qvtest::SameBottomRows(got, printed[size_t(p)], 500)) << "printed page " << p + 1;
  }
  EXPECT_FALSE(fs::exists(home_ / "far" / "rx-001-p3.pbm"));
  ASSERT_TRUE(qvtest::ReadPbm(home_ / "far" / "rx-003-p1.pbm", got));
  EXPECT_TRUE(qvtest::SameBottomRows(got, incoming, 500)) << "the forwarded page";
  EXPECT_FALSE(fs::exists(home_ / "far" / "rx-003-p2.pbm"));
}

}  // namespace
