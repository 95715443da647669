// Sending an outgoing row from the main window over the virtual fax line:
// qvmodem's modem on COM1 with spandsp's fax terminal answering at the far
// end.  The prepared file, the Send Fax window, the outcome in the row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "../../common/childprocess.h"
#include "../../common/pty.h"
#include "../app_fixture.h"
#include "../pages_fixture.h"
#include "app/mainscreen.h"
#include "app/send/faxjob.h"
#include "app/send/sendfaxform.h"
#include "app/viewer/faxviewerform.h"
#include "faxdoc/qt/faxviewer.h"
#include "app/settings/settings.h"
#include "fax/components/faxstrings.h"
#include "faxdoc/apffile.h"
#include "faxdoc/pageimage.h"
#include "faxdoc/tiff/interchange.h"
#include "platform/formats.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvtest::App;
using qvtest::DoubleRows;
using qvtest::MakePage;
using qvtest::ReadPbm;
using qvtest::SameBottomRows;
using qvtest::FreshDir;
using qvtest::WaitFor;

namespace {

TEST(SendJob, NormalisedWidthRules) {
  struct Case {
    uint32_t width, height, expected;
  } cases[] = {
      {1700, 2200, 1700}, {1500, 2100, 1664}, {1728, 2296, 1664}, {1500, 2200, 1600},
      {1500, 2160, 1664}, {1500, 2157, 1600}, {1500, 2291, 1600}, {1800, 1000, 1800},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qv::NormalisedWidth(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(SendJob, ALetterPageIsCutToItsWidthAndEveryPageBecomesFine) {
  App();
  const fs::path dir = FreshDir("qv_normalise");
  qv::SetDataHome(dir);
  // A fine 1728 x 2296 page with ink in its right-hand 64 columns, and a
  // normal page.
  qv::TFaxPageImage letter(1728, 2296);
  letter.HighRes = true;
  for (uint32_t y = 100; y < 2200; y += 50)
    for (uint32_t x = 10; x < 1720; ++x) letter.SetPixel(x, y, true);
  const qv::TFaxPageImage normal = MakePage(200, 5, false);
  ASSERT_EQ(qv::WriteApfFromImages((dir / "in1.apf").string(), {letter}, true, "QV"), 0);
  ASSERT_EQ(qv::WriteApfFromImages((dir / "in2.apf").string(), {normal}, false, "QV"), 0);
  ASSERT_EQ(qv::AppendFaxFile((dir / "in1.apf").string(), (dir / "in2.apf").string()), 0);
  ASSERT_TRUE(qv::NormaliseFaxFile((dir / "in1.apf").string(), (dir / "out.apf").string()));
  std::vector<qv::TFaxPageImage> got;
  ASSERT_EQ(qv::ReadApfPages((dir / "out.apf").string(), 0, got), 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].HighRes);
  EXPECT_TRUE(got[1].HighRes);
  EXPECT_EQ(got[0].Height(), 2296u);
  EXPECT_TRUE(got[0].Pixel(1663, 100));
  EXPECT_FALSE(got[0].Pixel(1664, 100)) << "the right-hand 64 columns are cut off";
  EXPECT_FALSE(got[0].Pixel(1719, 100));
  EXPECT_TRUE(SameBottomRows(got[1], DoubleRows(normal), 300));
  // Only the target is left: no page files in the data home.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_TRUE(e.path().filename().string().rfind("in", 0) == 0 || e.path().filename() == "out.apf") << e.path();
  // A file that is not a fax fails and leaves no target.
  std::ofstream(dir / "text.apf") << "not a fax";
  EXPECT_FALSE(qv::NormaliseFaxFile((dir / "text.apf").string(), (dir / "out2.apf").string()));
  EXPECT_FALSE(fs::exists(dir / "out2.apf"));
  fs::remove_all(dir);
}

TEST(SendJob, HeaderLine) {
  const QString empty = qv::BuildHeader("", "");
  EXPECT_TRUE(empty.startsWith("Sent           ")) << empty.toStdString();
  EXPECT_TRUE(empty.endsWith("              Page $P of $N"));
  const QString both = qv::BuildHeader("Ann", "555 0100");
  EXPECT_TRUE(both.startsWith("Sent by: Ann             $I                     ")) << both.toStdString();
}

class SendWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    std::string error;
    home_ = qvtest::FreshDataHome("qv_send", &error);
    ASSERT_FALSE(home_.empty()) << error;
  }
  void TearDown() override {
    modem_.reset();
    if (!HasFailure()) fs::remove_all(home_);
  }

  void StartModem(const std::vector<std::string>& more = {}) {
    fs::create_directories(home_ / "far");
    std::vector<std::string> args = {std::string(std::getenv("QV_BIN_DIR")) + "/qvmodem", "--link",
                                     (home_ / "modem").string(), "--answer", (home_ / "far").string(),
                                     "--watchdog", "300", "--speed-cap", "24"};
    args.insert(args.end(), more.begin(), more.end());
    modem_ = std::make_unique<qv::test::ChildProcess>(args, home_ / "qvmodem.out");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "modem"); }, 10000));
  }

  // One outgoing row with a fine one-page cover and a two-page normal body.
  void WriteRow() {
    cover_ = {MakePage(600, 1, true)};
    body_ = {MakePage(300, 2, false), MakePage(300, 3, false)};
    ASSERT_EQ(qv::WriteApfFromImages((qv::SendFolder() / "COV00000.APF").string(), cover_, true, "QV"), 0);
    ASSERT_EQ(qv::WriteApfFromImages((qv::SendFolder() / "FAX00000.APF").string(), body_, false, "QV"), 0);
    qv::TXbTable table;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenOutgoingLog(table, link, ""));
    table.Append();
    table.SetAsString("RECIPIENT", "Ann Smith");
    table.SetAsString("SUBJECT", "Report");
    table.SetAsString("PHONE", "5550100");
    table.SetAsString("FAXDOC", "FAX00000.APF");
    table.SetAsString("FAXCOVER", "COV00000.APF");
    ASSERT_EQ(table.Post(), 0);
    table.Close();
  }

  // Presses Send on the main window and runs `script` on the Send Fax window
  // each time the event loop is idle, until the window is gone.
  void RunSendWindow(qv::TMainScreen& w, const std::function<void(qv::TSendFaxForm&)>& script) {
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* form = qobject_cast<qv::TSendFaxForm*>(QApplication::activeModalWidget())) script(*form);
    });
    watch.start(20);
    QTest::mouseClick(w.SendButton, Qt::LeftButton);
    watch.stop();
  }

  std::unique_ptr<qv::TMainScreen> Start() {
    auto w = std::make_unique<qv::TMainScreen>();
    w->show();
    EXPECT_TRUE(WaitFor([&] { return !w->IsFirstActivation; }));
    return w;
  }

  fs::path home_;
  qvtest::MessageLog messages_;
  std::unique_ptr<qv::test::ChildProcess> modem_;
  std::vector<qv::TFaxPageImage> cover_, body_;
};

class SendWindowCallTest : public SendWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(SendWindowCallTest, CoverAndBodyGoOutAsFinePagesAndTheRowReadsSent) {
  StartModem();
  WriteRow();
  std::ofstream(home_ / "QV.INI") << "[Ports]\nCOM1=" << (home_ / "modem").string()
                                  << "\n[Modem]\nComPort=0\nFaxClass=" << GetParam() << "\nMaximumBPS=14400\n"
                                  << "[User]\nName=Ann\nFax=555 0100\n";
  auto w = Start();
  ASSERT_TRUE(w->SendButton->isEnabled());
  bool pressed = false;
  QString caption;
  RunSendWindow(*w, [&](qv::TSendFaxForm& form) {
    if (!pressed) {
      pressed = true;
      caption = form.windowTitle();
      EXPECT_EQ(form.sfPhoneNumber->text(), "5550100");
      QTest::mouseClick(form.SendFaxButton, Qt::LeftButton);
    } else if (!form.IsSending && !messages_.empty()) {
      QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    }
  });
  EXPECT_EQ(caption, "Send Fax: [To: Ann Smith ,   Subject: Report]");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Information: Fax sent successfully");
  EXPECT_EQ(w->FaxTable.AsString("LASTRESULT"), "Sent");
  const auto sent = w->FaxTable.AsDate("DATESENT");
  ASSERT_TRUE(sent);
  EXPECT_EQ(qv::FormatDateTime("yyyymmdd", *sent), qv::FormatDateTime("yyyymmdd", qv::LocalNow()));
  EXPECT_FALSE(w->FaxTable.AsString("TIMESENT").empty());
  // The row's own files are untouched, and no temporary file is left.
  std::vector<qv::TFaxPageImage> bodyAgain;
  ASSERT_EQ(qv::ReadApfPages((qv::SendFolder() / "FAX00000.APF").string(), 0, bodyAgain), 0);
  EXPECT_EQ(bodyAgain.size(), 2u);
  for (const auto& e : fs::directory_iterator(home_))
    EXPECT_FALSE(e.path().extension() == ".APF" || e.path().extension() == ".apf") << e.path();

  // The far end got three fine pages: the cover, then the body's rows doubled.
  std::vector<qv::TFaxPageImage> got(3);
  for (int p = 0; p < 3; ++p)
    ASSERT_TRUE(ReadPbm(home_ / "far" / ("rx-001-p" + std::to_string(p + 1) + ".pbm"), got[size_t(p)])) << p;
  EXPECT_FALSE(fs::exists(home_ / "far" / "rx-001-p4.pbm"));
  EXPECT_TRUE(SameBottomRows(got[0], cover_[0], 500)) << "the cover below the header band";
  EXPECT_TRUE(SameBottomRows(got[1], DoubleRows(body_[0]), 500));
  EXPECT_TRUE(SameBottomRows(got[2], DoubleRows(body_[1]), 500));
}

INSTANTIATE_TEST_SUITE_P(Classes, SendWindowCallTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1 ? "Class1" : info.param == 2 ? "Class2" : "Class20");
                         });

TEST_F(SendWindowTest, ABusyNumberAndAWindowClosedWithoutSending) {
  StartModem({"--on", "*=busy"});
  WriteRow();
  std::ofstream(home_ / "QV.INI") << "[Ports]\nCOM1=" << (home_ / "modem").string()
                                  << "\n[Modem]\nComPort=0\nFaxClass=1\n[Dialing]\nDialAttempts=1\n";
  auto w = Start();
  bool pressed = false;
  QSize before, after;
  RunSendWindow(*w, [&](qv::TSendFaxForm& form) {
    if (!pressed) {
      pressed = true;
      before = form.size();
      QTest::mouseClick(form.SendFaxButton, Qt::LeftButton);
    } else if (!form.IsSending && !messages_.empty()) {
      after = form.size();
      QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    }
  });
  EXPECT_EQ(after, before) << "the status line has its room from the start";
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith("Information: Fax was not sent.\rError message: ")) << messages_[0].toStdString();
  EXPECT_EQ(w->FaxTable.AsString("LASTRESULT"), qv::ErrorMsg(qv::ecFaxBusy));
  EXPECT_FALSE(w->FaxTable.AsDate("DATESENT"));

  RunSendWindow(*w, [](qv::TSendFaxForm& form) { QTest::mouseClick(form.CloseButton, Qt::LeftButton); });
  EXPECT_EQ(w->FaxTable.AsString("LASTRESULT"), "Cancelled");
  EXPECT_FALSE(w->FaxTable.AsDate("DATESENT"));
}

TEST_F(SendWindowTest, SilentModemAndARefusedResetStringKeepTheWindowOpen) {
  StartModem();
  WriteRow();
  std::string silent;
  const int silentFd = qv::test::OpenPtyMaster(silent);
  std::ofstream(home_ / "QV.INI") << "[Ports]\nCOM1=" << silent << "\nCOM2=" << (home_ / "modem").string()
                                  << "\n[Modem]\nComPort=0\nFaxClass=1\n[Resetting]\nString=AT+FCLASS=7\n";
  auto w = Start();
  int step = 0;
  RunSendWindow(*w, [&](qv::TSendFaxForm& form) {
    if (form.IsSending) return;
    switch (step) {
      case 0:  // nothing answers on COM1
        ++step;
        QTest::mouseClick(form.SendFaxButton, Qt::LeftButton);
        break;
      case 1:  // the modem on COM2 refuses the reset string
        EXPECT_TRUE(form.isVisible());
        ++step;
        form.ComPort->setCurrentIndex(1);
        QTest::mouseClick(form.SendFaxButton, Qt::LeftButton);
        break;
      case 2:  // without it, the fax goes out
        ++step;
        qv::Settings().ResettingString.clear();
        QTest::mouseClick(form.SendFaxButton, Qt::LeftButton);
        break;
      case 3:
        if (messages_.size() >= 3) QTest::mouseClick(form.CloseButton, Qt::LeftButton);
        break;
    }
  });
  ::close(silentFd);
  ASSERT_EQ(messages_.size(), 3u);
  EXPECT_EQ(messages_[0], "Information: Modem did not respond to AT command");
  EXPECT_EQ(messages_[1], "Information: Unable to send reset string:AT+FCLASS=7");
  EXPECT_EQ(messages_[2], "Information: Fax sent successfully");
  EXPECT_EQ(w->FaxTable.AsString("LASTRESULT"), "Sent");
  EXPECT_EQ(qv::Settings().ComPort, 1) << "the window's port goes back into the settings";
}

TEST_F(SendWindowTest, ViewShowsThePreparedFaxAndLeavesNoTemporaryFile) {
  WriteRow();
  auto w = Start();
  int pages = 0;
  QString description;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* viewer = qobject_cast<qv::TFaxViewer*>(QApplication::activeModalWidget());
    if (!viewer || pages != 0) return;
    pages = viewer->Viewer->TotalPages();
    description = viewer->Description;
    viewer->reject();
  });
  watch.start(20);
  QTest::mouseClick(w->ButtonviewPrint, Qt::LeftButton);
  watch.stop();
  EXPECT_EQ(pages, 3) << "the cover and the two body pages";
  EXPECT_TRUE(description.startsWith("To: Ann Smith             Sent: not sent             Fax File: "))
      << description.toStdString();
  for (const auto& e : fs::directory_iterator(home_))
    EXPECT_FALSE(e.path().extension() == ".APF") << e.path();
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SendWindowTest, ARowWithoutFilesOrWithABrokenBodyIsRefused) {
  {
    qv::TXbTable table;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenOutgoingLog(table, link, ""));
    table.Append();
    table.SetAsString("FAXDOC", "MISSING.APF");
    ASSERT_EQ(table.Post(), 0);
    table.Close();
  }
  auto w = Start();
  QTest::mouseClick(w->SendButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Information: Error - No fax file to send");
  std::ofstream(qv::SendFolder() / "MISSING.APF") << "this is not a fax";
  QTest::mouseClick(w->SendButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1], "Information: Error opening fax file");
  EXPECT_EQ(w->FaxTable.AsString("LASTRESULT"), "");
}

}  // namespace
