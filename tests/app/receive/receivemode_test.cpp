// Receive mode of the main window against the virtual fax line: qvmodem's
// modem on a pseudo-terminal mapped to COM1, spandsp's fax terminal at the far
// end calling in.  Rows of the received log, the files in Receive/, failures,
// the start-up checks, and a long session's resources.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "../../common/childprocess.h"
#include "../../common/pty.h"
#include "../app_fixture.h"
#include "app/mainscreen.h"
#include "app/receive/announce.h"
#include "faxdoc/qt/faxprinter.h"
#include "app/receive/editreceivenotes.h"
#include "app/receive/receivestatus.h"
#include "app/settings/settings.h"
#include "app/grid/tablemodel.h"
#include "faxdoc/pageimage.h"
#include "faxdoc/tiff/interchange.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvtest::App;
using qvtest::Cell;
using qvtest::FreshDir;
using qvtest::WaitFor;
using qvtest::WaitsForCalls;

namespace {

// Exercises receive mode of the main window end to end: qvmodem serves a modem on a
// pseudo-terminal mapped to COM1, and a fax terminal at the far end calls in each time the test
// sends it SIGUSR1. Each test writes QV.INI, starts the modem, starts the window and enters
// receive mode with the button, then waits on the received-log model, the files in the receive
// folder, the transcript of modem commands or the message log. Calls are slow, so waits run up to
// minutes and are polled with WaitFor. Other tests run the installed program as a separate
// process, or call the receive status and notes dialog code directly. BinDir reads QV_BIN_DIR, the
// folder holding qvmodem and quovaline.
std::string BinDir() { return std::getenv("QV_BIN_DIR"); }

// Pages with lines, a diagonal and a noisy block, different per page.
std::vector<qv::TFaxPageImage> MakePages(int count, uint32_t rows) {
  std::vector<qv::TFaxPageImage> pages;
  // A fixed seed makes the noisy block the same on every run, so received bits can be compared
  // with the originals.
  uint32_t seed = 777;
  for (int p = 0; p < count; ++p) {
    qv::TFaxPageImage img(1728, rows);
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < 1728; ++x) {
        // Each page has a 6-row band in every 40 rows, striped with a period that grows with the
        // page (30 pixels for page 0, 42 for page 1), plus a diagonal at x = 50 + y.
        bool black = (y % 40 < 6 && (x / (30 + 12 * p)) % 2 == 0) || x == 50 + y;
        if (y > 30 && y < 80 && x > 300 && x < 700) {
          // A linear congruential step; testing two bits of its upper half makes about one pixel
          // in four black inside the block.
          seed = seed * 1103515245u + 12345u;
          black = (seed >> 16) % 4 == 0;
        }
        if (black) img.SetPixel(x, y, true);
      }
    }
    pages.push_back(std::move(img));
  }
  return pages;
}

// A short silent mono 8 kHz 16-bit WAV file.
void WriteSilentWav(const fs::path& p) {
  // 800 samples at 8000 Hz last 0.1 s and take 1600 bytes at 2 bytes each.
  const uint32_t samples = 800, dataBytes = samples * 2;
  std::ofstream out(p, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  // The RIFF size counts everything after this field: the 36 header bytes that follow plus the
  // data, 1636 here.
  u32(36 + dataBytes);
  out << "WAVEfmt ";
  u32(16);
  // Format chunk: PCM, one channel, 8000 Hz, byte rate 16000 (8000 × 2), block align 2, 16 bits
  // per sample.
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  out << "data";
  u32(dataBytes);
  out << std::string(dataBytes, '\0');
}

// Counts entries in a folder; used both for the receive folder and for the descriptors and threads
// listed under /proc/self.
int CountEntries(const char* dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

class ReceiveModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    std::string error;
    home_ = qvtest::FreshDataHome("qv_recvmode", &error);
    ASSERT_FALSE(home_.empty()) << error;
  }
  void TearDown() override {
    // The modem process is stopped before the data home is removed, since it holds its link inside
    // that home.
    modem_.reset();
    if (!HasFailure()) fs::remove_all(home_);
  }

  // QV.INI: COM1 on the virtual modem's link, the class to receive with.
  void WriteSettings(int faxClass, const std::string& extra = "") {
    // ComPort=0 selects COM1; extra is written after the [Modem] lines, so it may open further
    // sections.
    std::ofstream(home_ / "QV.INI") << "[Ports]\nCOM1=" << (home_ / "modem").string() << "\n[Modem]\nComPort=0\n"
                                    << "FaxClassReceive=" << faxClass << "\n" << extra;
  }

  // The virtual line; the far end calls in with `image` on every SIGUSR1.
  void StartModem(const fs::path& image, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {BinDir() + "/qvmodem", "--link", (home_ / "modem").string(), "--send",
                                     image.string(), "--call-after", "-1", "--watchdog", "600", "--speed-cap", "24",
                                     "--transcript", (home_ / "transcript.txt").string()};
    args.insert(args.end(), more.begin(), more.end());
    modem_ = std::make_unique<qv::test::ChildProcess>(args, home_ / "qvmodem.out");
    // Waits until the modem has created its link, because the window opens COM1 through that path.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "modem"); }, 10000)) << "no modem";
  }
  // SIGUSR1 makes the far end place one call.
  void CallIn() { ::kill(modem_->Pid(), SIGUSR1); }

  std::unique_ptr<qv::TMainScreen> Start() {
    auto w = std::make_unique<qv::TMainScreen>();
    w->show();
    // Waits until the first activation has run, so start-up work is done before the test acts.
    EXPECT_TRUE(WaitFor([&] { return !w->IsFirstActivation; }));
    return w;
  }
  // Starts receive mode with the button and waits until the modem waits for calls.
  static bool StartReceiving(qv::TMainScreen& w) {
    QTest::mouseClick(w.ReceiveButton, Qt::LeftButton);
    // Fails after 20 s if the modem never reaches the state of waiting for calls.
    return WaitFor([&] { return WaitsForCalls(w); }, 20000);
  }


  fs::path home_;
  // Message boxes in these tests are answered Ok.
  qvtest::MessageLog messages_{QMessageBox::Ok};
  std::unique_ptr<qv::test::ChildProcess> modem_;
};

// The parameter is the FaxClassReceive value written to QV.INI: 1, 2 or 3.
class ReceiveModeCallTest : public ReceiveModeTest, public ::testing::WithParamInterface<int> {};

// Two pages come in, twice in one receive-mode session: two rows with the far
// end's identity and the page count, each file holding the pages as sent.
TEST_P(ReceiveModeCallTest, TwoPageFaxesBecomeRowsAndFiles) {
  const auto pages = MakePages(2, 240);
  // WriteTiffClassF returns 0 on success; this file is what the far end sends.
  ASSERT_EQ(qv::WriteTiffClassF((home_ / "in.tif").string(), pages), 0);
  // A sound to play, and printing on a printer that is no longer there: the
  // current printer (a PDF file here) prints instead.
  WriteSilentWav(home_ / "ring.wav");
  WriteSettings(GetParam(), "[Receive]\nWav=" + (home_ / "ring.wav").string() +
                                "\nPrintOnReceipt=1\nPrintOnReceiptPrinter=Printer That Was Removed\n");
  StartModem(home_ / "in.tif");
  auto w = Start();
  // Printing goes to a PDF file, so the printed pages can be counted with pdfinfo.
  w->qvFaxPrinter1->Printer().setOutputFormat(QPrinter::PdfFormat);
  w->qvFaxPrinter1->Printer().setOutputFileName(QString::fromStdString((home_ / "printed.pdf").string()));
  ASSERT_TRUE(StartReceiving(*w)) << w->Status->text().toStdString();
  EXPECT_EQ(w->ReceiveButton->text(), "STOP");
  EXPECT_EQ(w->ReceiveButton->toolTip(), "Stop receiving faxes");
  EXPECT_EQ(w->mnuReceive->text(), "Stop Receiving Faxes");
  // Receive mode switches to tab 1, the received log, and disables sending.
  EXPECT_EQ(w->CurrentTab(), 1);
  EXPECT_FALSE(w->SendButton->isEnabled());

  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    CallIn();
    // Each call must add exactly one row; a two-page fax at the capped speed can take up to 120 s.
    ASSERT_TRUE(WaitFor([&] { return w->RecModel->rowCount() == call; }, 120000)) << w->Status->text().toStdString();
    EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
    // The row shown is the one of the record the table is on after the call.
    const int row = w->RecModel->RowOf(w->RecTable.RecNo());
    EXPECT_EQ(Cell(w->RecModel, row, "FROM"), "QVREMOTE");
    EXPECT_EQ(Cell(w->RecModel, row, "PAGES"), "2");
    const std::string file = w->RecTable.AsString("FAXFILE");
    std::vector<qv::TFaxPageImage> got;
    // The received file is read back and each page's bits must equal the page that was sent.
    ASSERT_EQ(qv::ReadApfPages((qv::ReceiveFolder() / file).string(), 0, got), 0) << file;
    ASSERT_EQ(got.size(), 2u);
    for (size_t p = 0; p < 2; ++p) EXPECT_TRUE(std::ranges::equal(got[p].Bits(), pages[p].Bits())) << "page " << p + 1;
  }
  // Nothing but the two faxes in Receive/.
  EXPECT_EQ(CountEntries(qv::ReceiveFolder().c_str()), 2);
  // The ring sound plays once per received fax.
  EXPECT_TRUE(WaitFor([&] { return w->Announcer->SoundsPlayed() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "printed.pdf") && !w->qvFaxPrinter1->Printing(); }));
  // Waits until the PDF exists and printing has finished before pdfinfo reads it.
  const std::string info = qvtest::RunAndRead("pdfinfo " + (home_ / "printed.pdf").string());
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;

  // Clicking the button again stops receive mode and restores its label, tool tip and menu text.
  QTest::mouseClick(w->ReceiveButton, Qt::LeftButton);
  EXPECT_FALSE(w->InReceiveMode);
  EXPECT_EQ(w->ReceiveButton->text(), "&Receive");
  EXPECT_EQ(w->ReceiveButton->toolTip(), "Start receiving faxes");
  EXPECT_EQ(w->mnuReceive->text(), "Receive Faxes");
}

INSTANTIATE_TEST_SUITE_P(Classes, ReceiveModeCallTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Value 3 is named Class20, as FaxClassReceive=3 selects class 2.0.
                           return std::string(info.param == 1 ? "Class1" : info.param == 2 ? "Class2" : "Class20");
                         });

TEST_F(ReceiveModeTest, AFarEndHangingUpMidPageLeavesNoRowAndNoFile) {
  // A page of 2400 rows keeps the far end sending long enough for the hang-up to cut it off.
  ASSERT_EQ(qv::WriteTiffClassF((home_ / "in.tif").string(), MakePages(1, 2400)), 0);
  WriteSettings(1);
  StartModem(home_ / "in.tif", {"--hangup-at", "10"});
  auto w = Start();
  ASSERT_TRUE(StartReceiving(*w));
  CallIn();
  ASSERT_TRUE(WaitFor([&] { return !messages_.empty(); }, 120000));
  // The failure is reported in a message box; its reason follows two carriage returns.
  EXPECT_TRUE(messages_[0].startsWith("Information: Failed to receive incoming fax:\r\r")) << messages_[0].toStdString();
  EXPECT_EQ(w->RecModel->rowCount(), 0);
  EXPECT_EQ(CountEntries(qv::ReceiveFolder().c_str()), 0);
  EXPECT_FALSE(w->IsReceivingFax);
  EXPECT_TRUE(w->InReceiveMode) << "receive mode waits for the next call";
}

TEST_F(ReceiveModeTest, NoModemOnTheConfiguredPort) {
  // COM2 is a pseudo-terminal that nobody answers on.
  std::string name;
  // Nothing reads or answers on this pseudo-terminal, so the modem check on COM2 gets no reply.
  const int silent = qv::test::OpenPtyMaster(name);
  std::ofstream(home_ / "QV.INI") << "[Ports]\nCOM2=" << name << "\n[Modem]\nComPort=1\n";
  auto w = Start();
  QTest::mouseClick(w->ReceiveButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  // ComPort=1 is reported as COM2.
  EXPECT_EQ(messages_[0], "Information: No modem found on COM2");
  EXPECT_FALSE(w->InReceiveMode);
  EXPECT_EQ(w->ReceiveButton->text(), "&Receive");
  // Receive mode never started, so the status line stays hidden.
  EXPECT_FALSE(w->Status->isVisible());
  ::close(silent);

  // A port that cannot be opened names the port and the reason.
  messages_.clear();
  // A path that does not exist; settings are reloaded because the window is already running.
  std::ofstream(home_ / "QV.INI") << "[Ports]\nCOM2=" << (home_ / "nothing").string() << "\n[Modem]\nComPort=1\n";
  qv::LoadSettings();
  QTest::mouseClick(w->ReceiveButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith("Information: Unable to open the specified communications port( Com2 )\r"
                                      "Error message: "))
      << messages_[0].toStdString();
  EXPECT_FALSE(w->InReceiveMode);
}

TEST_F(ReceiveModeTest, ResetStringsGetTheirPrefixAndAreKept) {
  ASSERT_EQ(qv::WriteTiffClassF((home_ / "in.tif").string(), MakePages(1, 100)), 0);
  // Both reset strings are given without the AT prefix.
  WriteSettings(1, "[Resetting]\nString=Z\nAfterString=&F\n");
  StartModem(home_ / "in.tif");
  {
    auto w = Start();
    ASSERT_TRUE(StartReceiving(*w));
    // Entering receive mode has already prefixed the reset string with AT.
    EXPECT_EQ(qv::Settings().ResettingString, "ATZ");
    QTest::mouseClick(w->ReceiveButton, Qt::LeftButton);
    // The after string is checked once receive mode has stopped, and it carries the prefix too.
    EXPECT_EQ(qv::Settings().ResettingAfterString, "AT&F");
    w->close();
  }
  std::ifstream in(home_ / "transcript.txt");
  const std::string transcript((std::istreambuf_iterator<char>(in)), {});
  // Lines starting "--> " in the transcript are commands the modem received, so both prefixed
  // strings were sent.
  EXPECT_NE(transcript.find("--> ATZ"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("--> AT&F"), std::string::npos);
  // After the window closes, QV.INI holds the prefixed forms as well.
  qv::IniFile saved(home_ / "QV.INI");
  EXPECT_EQ(saved.ReadString("Resetting", "String", ""), "ATZ");
  EXPECT_EQ(saved.ReadString("Resetting", "AfterString", ""), "AT&F");
}

TEST_F(ReceiveModeTest, AModemThatGoesAwayEndsReceiveMode) {
  ASSERT_EQ(qv::WriteTiffClassF((home_ / "in.tif").string(), MakePages(1, 100)), 0);
  WriteSettings(1);
  StartModem(home_ / "in.tif");
  auto w = Start();
  ASSERT_TRUE(StartReceiving(*w));
  // Stopping the modem process removes the device the program has open.
  modem_->Stop(10s);  // the modem's device goes away
  // Receive mode must end on its own within 10 s and report the lost modem once.
  ASSERT_TRUE(WaitFor([&] { return !w->InReceiveMode; }, 10000));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].contains("The modem on COM1")) << messages_[0].toStdString();
  EXPECT_EQ(w->ReceiveButton->text(), "&Receive");
}

TEST_F(ReceiveModeTest, TwentyCallsInOneSessionKeepTheProcessSteady) {
  ASSERT_EQ(qv::WriteTiffClassF((home_ / "in.tif").string(), MakePages(1, 60)), 0);
  WriteSettings(1);
  StartModem(home_ / "in.tif", {"--speed-cap", "48"});
  auto w = Start();
  ASSERT_TRUE(StartReceiving(*w));
  // Counted after the first call: what that call set up once (the session
  // bus connection of the notification) is not a leak.
  int fdsAfterFirst = 0, threadsAfterFirst = 0;
  for (int call = 1; call <= 20; ++call) {
    // Each call adds one row; the next call is placed only after the receiver is waiting again.
    CallIn();
    ASSERT_TRUE(WaitFor([&] { return w->RecModel->rowCount() == call; }, 60000)) << "call " << call;
    // The row can appear before the call has fully ended, so this also waits until the receiver is
    // back in its waiting state.
    ASSERT_TRUE(WaitFor([&] { return !w->IsReceivingFax && w->QvReceiveFax1->FaxProgress() == qv::fpWaiting; }, 30000))
        << w->Status->text().toStdString();
    if (call == 1) {
      // A predicate that is never true turns WaitFor into a 300 ms pause, letting the first call's
      // cleanup settle.
      WaitFor([] { return false; }, 300);
      fdsAfterFirst = CountEntries("/proc/self/fd");
      threadsAfterFirst = CountEntries("/proc/self/task");
    }
  }
  WaitFor([] { return false; }, 300);
  // Descriptors and threads are counted the same way after the first and the last call, so after
  // nineteen more calls the counts must be unchanged.
  EXPECT_EQ(CountEntries("/proc/self/fd"), fdsAfterFirst);
  EXPECT_EQ(CountEntries("/proc/self/task"), threadsAfterFirst);
  QTest::mouseClick(w->ReceiveButton, Qt::LeftButton);
  EXPECT_TRUE(messages_.empty());
  // Twenty calls leave twenty records and twenty files, with no messages shown.
  EXPECT_EQ(w->RecXb.RecCount(), 20);
  EXPECT_EQ(CountEntries(qv::ReceiveFolder().c_str()), 20);
}

TEST_F(ReceiveModeTest, NotesOfAReceivedFaxAreEdited) {
  {
    // A record is added to the received log before the window starts, so the window opens with it.
    qv::TXbTable rec;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenReceivedLog(rec, link));
    rec.Append();
    rec.SetAsString("FROM", "ACME FAX");
    rec.SetAsString("NOTES", "old");
    // Post returns 0 when the record is written.
    ASSERT_EQ(rec.Post(), 0);
    rec.Close();
  }
  auto w = Start();
  w->SetCurrentTab(1);
  // The zero-delay timer fires inside the event loop of the modal notes dialog that the Edit click
  // opens, so it can fill in and accept the dialog.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<qv::TEditReceiveNotes*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Received Fax Notes");
    EXPECT_EQ(dialog->FromLabel->text(), "From: ACME FAX");
    EXPECT_EQ(dialog->Notes->maxLength(), 60);
    dialog->Notes->setText("call back on Monday");
    QTest::mouseClick(dialog->AcceptButton, Qt::LeftButton);
  });
  QTest::mouseClick(w->EditButton, Qt::LeftButton);
  // Accepting the dialog writes the notes to the current record of the received log.
  EXPECT_EQ(w->RecTable.AsString("NOTES"), "call back on Monday");

  // Refused while a fax comes in.
  w->IsReceivingFax = true;
  QTest::mouseClick(w->EditButton, Qt::LeftButton);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  w->IsReceivingFax = false;
}

// The program killed during a call: the next start lists the faxes that came
// in whole, and nothing of the one it was receiving.
TEST_F(ReceiveModeTest, AProgramKilledMidCallLeavesOnlyWholeFaxes) {
  // A 1800-row page at a low speed cap keeps a call under way long enough to be killed in the
  // middle.
  ASSERT_EQ(qv::WriteTiffClassF((home_ / "in.tif").string(), MakePages(1, 1800)), 0);
  // AtStartup=1 makes the program enter receive mode by itself when it starts, with no clicks.
  WriteSettings(1, "[Receive]\nAtStartup=1\n");
  StartModem(home_ / "in.tif", {"--speed-cap", "6"});
  const QString program = QString::fromStdString(BinDir() + "/quovaline");
  const QStringList args{"--home", QString::fromStdString(home_.string())};
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the program run without a display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Files ending in .part are faxes being received; .APF files are finished faxes.
  auto partFiles = [] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(qv::ReceiveFolder())) n += e.path().extension() == ".part";
    return n;
  };
  auto wholeFiles = [] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(qv::ReceiveFolder())) n += e.path().extension() == ".APF";
    return n;
  };
  {
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, args);
    ASSERT_TRUE(first.waitForStarted(10000));
    // Receive mode at start-up has set the modem up once it asks for rings.
    ASSERT_TRUE(WaitFor([&] {
      std::ifstream in(home_ / "transcript.txt");
      return std::string((std::istreambuf_iterator<char>(in)), {}).find("--> AT+FCLASS=1") != std::string::npos;
    }, 30000));
    // Pauses 3 s before the first call.
    WaitFor([] { return false; }, 3000);
    CallIn();
    ASSERT_TRUE(WaitFor([&] { return wholeFiles() == 1; }, 120000)) << "the first fax";
    WaitFor([] { return false; }, 2000);
    CallIn();
    // The second call has started writing its .part file, and 1.5 s later the program is killed in
    // the middle of it.
    ASSERT_TRUE(WaitFor([&] { return partFiles() == 1; }, 60000)) << "the second fax under way";
    WaitFor([] { return false; }, 1500);
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished(10000);
  }
  // The modem is stopped, so the second start has no line to receive from.
  modem_->Stop(10s);
  {
    QProcess again;
    again.setProcessEnvironment(env);
    // AtStartup=0 is appended for the second start.
    std::ofstream(home_ / "QV.INI", std::ios::app) << "[Receive]\nAtStartup=0\n";
    again.start(program, args);
    ASSERT_TRUE(again.waitForStarted(10000));
    // The second start removes the cut-off .part file within 30 s.
    ASSERT_TRUE(WaitFor([&] { return partFiles() == 0; }, 30000)) << "the cut-off fax is removed at start";
    WaitFor([] { return false; }, 1000);
    // The second start runs for another second before it is terminated.
    again.terminate();
    again.waitForFinished(10000);
  }
  qv::TXbTable rec;
  qv::TXbCompanion link;
  ASSERT_TRUE(qv::OpenReceivedLog(rec, link));
  // Only the whole fax is in the log: one record whose file exists and holds one page.
  EXPECT_EQ(link.RecCount(), 1);
  rec.First();
  EXPECT_TRUE(fs::exists(qv::ReceiveFolder() / rec.AsString("FAXFILE"))) << rec.AsString("FAXFILE");
  EXPECT_EQ(rec.AsInteger("PAGES"), 1);
  rec.Close();
  EXPECT_EQ(wholeFiles(), 1);
}

// Each case gives the progress text, page, byte count and far-end identity, and the status line
// expected for them.
TEST(ReceiveStatus, TextOfTheCallInProgress) {
  struct Case {
    const char* progress;
    int page;
    uint32_t bytes;
    const char* id;
    const char* expected;
  } cases[] = {
      {"Getting page data", 2, 5120, " QVREMOTE ", "Receiving fax from: QVREMOTE, page 2 (5120 bytes)"},
      {"Getting page data", 0, 0, "QVREMOTE", "Receiving fax from: QVREMOTE"},
      {"Getting page data", 1, 10, "", "Receiving fax"},
      {"Got Class 2 FHNG code", 0, 0, "", "Hangup successful"},
      {" Waiting for incoming call ", 0, 0, "", "Waiting for incoming call"},
      {"User abort", 0, 0, "", ""},
      {"Answering", 0, 0, "ABORTED", ""},
  };
  for (const Case& c : cases) {
    // The results show the rules: progress and identity are trimmed; page 0 drops the page part;
    // an empty identity drops "from"; "User abort" and the identity ABORTED give an empty line.
    EXPECT_EQ(qv::ReceiveStatusText(c.progress, c.page, c.bytes, c.id), c.expected) << c.progress;
  }
}

}  // namespace
