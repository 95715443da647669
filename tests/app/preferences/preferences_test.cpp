// The Preferences wizard over a real QV.INI, the sender information dialog
// and the configuration report with a virtual modem (qvmodem) on COM1.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "../../common/childprocess.h"
#include "../../common/pty.h"
#include "../app_fixture.h"
#include "app/mainscreen.h"
#include "app/preferences/configurationinfo.h"
#include "app/preferences/getsenderinfo.h"
#include "app/preferences/preferences.h"
#include "app/settings/settings.h"
#include "fax/port/posixdispatcher.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace fs = std::filesystem;
using qvtest::App;
using qvtest::FreshDir;
using qvtest::WaitFor;

namespace {

// Tests the Preferences wizard, the Sender Information dialog and the configuration report against
// a fresh data home holding QV.INI. The fixture creates that home for each test and records every
// message box in messages_ as "Title: text", so a test can check both what was shown and what
// reached QV.INI. Wizard tests either click through the pages or set controls directly, then
// Finish or Cancel, and read QV.INI back with IniFile or byte for byte. The report tests start the
// virtual modem or a pseudo-terminal and match whole report lines. ReadAll returns the file's
// exact bytes, since binary mode keeps the CR LF line ends the comparisons depend on.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own data home from FreshDataHome, and App() is called first so a QApplication
// exists before any widget is built.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    std::string error;
    home_ = qvtest::FreshDataHome("qv_prefs", &error);
    ASSERT_FALSE(home_.empty()) << error;
  }
  void TearDown() override {
    // A failed test leaves its data home on disk so its QV.INI can be inspected.
    if (!HasFailure()) fs::remove_all(home_);
  }
  fs::path Ini() const { return home_ / "QV.INI"; }

  fs::path home_;
  // Records each message box as "Title: text" in the order shown; tests index it to check what
  // appeared.
  qvtest::MessageLog messages_;
};

TEST_F(PreferencesTest, FirstRunOpensTheWizardAndFinishWaitsForTheLastPage) {
  qv::TMainScreen w;
  // The first-run hook opens the wizard with the first-run flag set, which is what makes
  // FirstRunLabel visible.
  w.OnFirstRun = [&w] { qv::ShowPreferences(&w, true); };
  bool seen = false;
  QTimer watch;
  // The wizard is modal and runs its own event loop, so the checks run from a timer that fires
  // inside that loop; seen makes them run only once.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* wizard = qobject_cast<qv::TPreferences*>(QApplication::activeModalWidget());
    if (seen || !wizard) return;
    seen = true;
    EXPECT_EQ(wizard->windowTitle(), "Preferences Wizard");
    EXPECT_TRUE(wizard->FirstRunLabel->isVisibleTo(wizard));
    EXPECT_EQ(wizard->PageLabel->text(), "Wizard Information");
    // Stepping through with Next, Finish is enabled only on the last page, Back from page 1 on,
    // Next up to the page before the last, and the page selector follows each step.
    for (int page = 0; page < qv::TPreferences::kPages; ++page) {
      EXPECT_EQ(wizard->CurrentPage(), page);
      EXPECT_EQ(wizard->FinishButton->isEnabled(), page == qv::TPreferences::kPages - 1) << page;
      EXPECT_EQ(wizard->BackButton->isEnabled(), page > 0);
      EXPECT_EQ(wizard->NextButton->isEnabled(), page < qv::TPreferences::kPages - 1);
      EXPECT_EQ(wizard->PageSelector->currentIndex(), page);
      if (page < qv::TPreferences::kPages - 1) QTest::mouseClick(wizard->NextButton, Qt::LeftButton);
    }
    // Once the last page was shown, Finish stays available.
    wizard->ShowPage(1);
    EXPECT_TRUE(wizard->FinishButton->isEnabled());
    EXPECT_EQ(wizard->PageLabel->text(), "Modem and Communications Port");
    // Cancel ends the modal wizard, which lets the first activation complete and clears
    // IsFirstActivation.
    QTest::mouseClick(wizard->CancelButton, Qt::LeftButton);
  });
  watch.start(20);
  w.show();
  // Waits up to 10 s for the first activation to finish; the timer has already run its checks by
  // then.
  ASSERT_TRUE(WaitFor([&] { return !w.IsFirstActivation; }, 10000));
  watch.stop();
  EXPECT_TRUE(seen) << "the wizard opens at the first activation";
}

// Every control, set to a value other than its default, lands in QV.INI
// under its key and comes back into the control when the wizard reopens.
TEST_F(PreferencesTest, EveryControlRoundTripsThroughQvIni) {
  // Settings are loaded from the empty data home, so every control starts at its default.
  qv::LoadSettings();
  // set changes one control; section, key and stored give the QV.INI entry that change must
  // produce; shown reads the control back as text.
  struct Case {
    std::function<void(qv::TPreferences&)> set;
    const char* section;
    const char* key;
    const char* stored;
    std::function<QString(qv::TPreferences&)> shown;
  };
  // Each helper takes a pointer to a member of TPreferences, so one lambda serves every control of
  // that widget type.
  auto combo = [](QComboBox* qv::TPreferences::*box, int index) {
    return [box, index](qv::TPreferences& p) { (p.*box)->setCurrentIndex(index); };
  };
  auto comboText = [](QComboBox* qv::TPreferences::*box, const char* text) {
    return [box, text](qv::TPreferences& p) { (p.*box)->setCurrentIndex((p.*box)->findText(text)); };
  };
  auto edit = [](QLineEdit* qv::TPreferences::*field, const char* text) {
    return [field, text](qv::TPreferences& p) { (p.*field)->setText(text); };
  };
  // Toggling gives a value other than the default either way; the expected "1" in the table holds
  // only for boxes that start unchecked.
  auto check = [](QCheckBox* qv::TPreferences::*box) {
    return [box](qv::TPreferences& p) { (p.*box)->setChecked(!(p.*box)->isChecked()); };
  };
  auto shownCombo = [](QComboBox* qv::TPreferences::*box) {
    return [box](qv::TPreferences& p) { return (p.*box)->currentText(); };
  };
  auto shownEdit = [](QLineEdit* qv::TPreferences::*field) {
    return [field](qv::TPreferences& p) { return (p.*field)->text(); };
  };
  auto shownCheck = [](QCheckBox* qv::TPreferences::*box) {
    // A check box is read back as "1" or "0" so it can be compared with the text stored in QV.INI.
    return [box](qv::TPreferences& p) { return QString((p.*box)->isChecked() ? "1" : "0"); };
  };
  using P = qv::TPreferences;
  // The stored text is not always the combo index: AnswerOnRing at index 2 is expected as "3",
  // while ComPort at index 3 stays "3".
  const std::vector<Case> cases = {
      {combo(&P::ComPort, 3), "Modem", "ComPort", "3", shownCombo(&P::ComPort)},
      {combo(&P::ToneOrPulse, 1), "Dialing", "ToneOrPulse", "1", shownCombo(&P::ToneOrPulse)},
      {edit(&P::ResetString, "ATZ"), "Resetting", "String", "ATZ", shownEdit(&P::ResetString)},
      {edit(&P::ResetAfterString, "AT&F"), "Resetting", "AfterString", "AT&F", shownEdit(&P::ResetAfterString)},
      {combo(&P::FaxClass, 3), "Modem", "FaxClass", "3", shownCombo(&P::FaxClass)},
      {comboText(&P::TransferRate, "14400"), "Modem", "MaximumBPS", "14400", shownCombo(&P::TransferRate)},
      {edit(&P::ModemInit, "AT&F&C1"), "Modem", "InitString", "AT&F&C1", shownEdit(&P::ModemInit)},
      {edit(&P::FaxNumber, "+1 555 0100"), "User", "Fax", "+1 555 0100", shownEdit(&P::FaxNumber)},
      {edit(&P::Name, "Ann Smith"), "User", "Name", "Ann Smith", shownEdit(&P::Name)},
      {check(&P::UseECM), "Dialing", "ECM", "1", shownCheck(&P::UseECM)},
      {edit(&P::DialPrefix, "9,"), "Dialing", "DialPrefix", "9,", shownEdit(&P::DialPrefix)},
      {edit(&P::TimeOut, "90"), "Dialing", "Timeout", "90", shownEdit(&P::TimeOut)},
      {edit(&P::DialAttempts, "5"), "Dialing", "DialAttempts", "5", shownEdit(&P::DialAttempts)},
      {edit(&P::RetryWait, "120"), "Dialing", "RetryWait", "120", shownEdit(&P::RetryWait)},
      {check(&P::CheckBlindDial), "Dialing", "BlindDial", "1", shownCheck(&P::CheckBlindDial)},
      {check(&P::CheckIgnoreBusy), "Dialing", "IgnoreBusy", "1", shownCheck(&P::CheckIgnoreBusy)},
      {combo(&P::FaxClassReceive, 2), "Modem", "FaxClassReceive", "2", shownCombo(&P::FaxClassReceive)},
      {comboText(&P::TransferRateReceive, "4800"), "Modem", "MaximumBPSReceive", "4800",
       shownCombo(&P::TransferRateReceive)},
      {edit(&P::ModemInitReceive, "ATS0=0"), "Modem", "InitStringReceive", "ATS0=0", shownEdit(&P::ModemInitReceive)},
      {combo(&P::AnswerOnRing, 2), "Receive", "AnswerOnRing", "3", shownCombo(&P::AnswerOnRing)},
      {check(&P::ReceiveAtStartup), "Receive", "AtStartup", "1", shownCheck(&P::ReceiveAtStartup)},
      {check(&P::UseECMReceive), "Receive", "ECMReceive", "1", shownCheck(&P::UseECMReceive)},
      {edit(&P::WaveFileEdit, "/tmp/ring.wav"), "Receive", "Wav", "/tmp/ring.wav", shownEdit(&P::WaveFileEdit)},
      {check(&P::PrintFaxOnReceipt), "Receive", "PrintOnReceipt", "1", shownCheck(&P::PrintFaxOnReceipt)},
  };
  {
    // The scope destroys the wizard before QV.INI is read, so the file is checked only after the
    // wizard is gone.
    qv::TPreferences wizard;
    for (const Case& c : cases) c.set(wizard);
    // Finish is enabled only once the last page has been shown, so the wizard jumps there before
    // the click.
    wizard.ShowPage(qv::TPreferences::kPages - 1);
    QTest::mouseClick(wizard.FinishButton, Qt::LeftButton);
    // Finish asks one confirmation question before saving, and the dialog ends as Accepted.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Save Preferences: Save changes?");
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
  }
  const qv::IniFile ini(Ini());
  for (const Case& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "<missing>"), c.stored) << c.key;
  // The printer key is written even though the test never set it; it holds the default entry's
  // text.
  EXPECT_EQ(ini.ReadString("Receive", "PrintOnReceiptPrinter", ""), "Default Windows Printer");

  // Settings are reset to defaults before reloading, so what the new wizard shows can only come
  // from QV.INI.
  qv::Settings() = qv::TSettings{};
  qv::LoadSettings();
  qv::TPreferences again;
  std::vector<QString> before;
  // The reloaded wizard's values are captured before reference is built, since both read the same
  // settings.
  for (const Case& c : cases) before.push_back(c.shown(again));
  // Shown as set: each control reads its setting back.
  qv::TPreferences reference;
  for (const Case& c : cases) c.set(reference);
  for (size_t i = 0; i < cases.size(); ++i) {
    const QString expected = cases[i].shown(reference);
    // Check boxes were toggled from the defaults in `reference`; the reloaded
    // wizard shows the stored state.
    if (expected == "0" || expected == "1") {
      EXPECT_EQ(before[i], QString(cases[i].stored)) << cases[i].key;
    } else {
      // Combo boxes and line edits must show exactly what the reference wizard shows after the
      // same change.
      EXPECT_EQ(before[i], expected) << cases[i].key;
    }
  }
}

TEST_F(PreferencesTest, CancelAndABadNumberLeaveQvIniAsItWas) {
  // The user's comment and the CR LF line ends make the byte comparison catch any rewrite of the
  // file, even one that keeps the same keys.
  const std::string original =
      "; the user's own comment\r\n[Modem]\r\nComPort=1\r\nFaxClass=2\r\n[Receive]\r\nPrintOnReceiptPrinter=Gone\r\n";
  std::ofstream(Ini(), std::ios::binary) << original;
  qv::LoadSettings();
  {
    qv::TPreferences wizard;
    // A printer that is no longer there selects the default entry.
    EXPECT_EQ(wizard.PrintFaxOnReceiptPrinter->currentIndex(), 0);
    EXPECT_EQ(wizard.PrintFaxOnReceiptPrinter->currentText(), "Default Windows Printer");
    wizard.Name->setText("Changed");
    QTest::mouseClick(wizard.CancelButton, Qt::LeftButton);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
  }
  // After Cancel the file is unchanged to the byte, even though Name had been edited.
  EXPECT_EQ(ReadAll(Ini()), original);
  {
    qv::TPreferences wizard;
    wizard.Name->setText("Changed");
    // A non-numeric dial attempt count fails the check that Finish runs before saving.
    wizard.DialAttempts->setText("three");
    // The wizard is shown so that the check below can tell it stayed open.
    wizard.show();
    QTest::mouseClick(wizard.FinishButton, Qt::LeftButton);
    // One message was already recorded before this Finish, so the validation message is the second
    // entry.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1], "Information: Dial attempts: 'three' is not a whole number");
    EXPECT_TRUE(wizard.isVisible()) << "the wizard stays open";
    EXPECT_TRUE(wizard.Notebook->currentWidget()->isAncestorOf(wizard.DialAttempts))
        << "the page with the field is shown";
  }
  EXPECT_EQ(ReadAll(Ini()), original);
  // A failed Finish copies nothing into the in-memory settings either, so Name keeps its empty
  // value.
  EXPECT_EQ(qv::Settings().Name, "") << "nothing was copied into the settings";
}

TEST_F(PreferencesTest, SameAsSendAndTheInitStringOffers) {
  qv::LoadSettings();
  qv::TPreferences wizard;
  // Index 2 of FaxClass shows "class 2", which the Same button copies to the receive side.
  wizard.FaxClass->setCurrentIndex(2);
  wizard.TransferRate->setCurrentIndex(wizard.TransferRate->findText("7200"));
  wizard.ModemInit->setText("AT&F");
  // Each Same button copies one send-side value (class, rate, init string) into its receive-side
  // field.
  for (QPushButton* b : {wizard.SameClassButton, wizard.SameRateButton, wizard.SameInitButton})
    QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(wizard.FaxClassReceive->currentText(), "class 2");
  EXPECT_EQ(wizard.TransferRateReceive->currentText(), "7200");
  EXPECT_EQ(wizard.ModemInitReceive->text(), "AT&F");

  // The generic init string is offered in a message box, and the log's default answer makes the
  // wizard put it into ModemInit.
  QTest::mouseClick(wizard.GenericInitButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "Generic init String: We have found the init string\r   AT&F&C1&D2&K3S7=55\rto work well with many "
            "non-US Robotics modems.\rWould you like to use it?");
  EXPECT_EQ(wizard.ModemInit->text(), "AT&F&C1&D2&K3S7=55");
  // From here on message boxes are answered No, so the US Robotics offer must leave
  // ModemInitReceive as it was.
  messages_.answer = QMessageBox::No;
  QTest::mouseClick(wizard.USRInitReceiveButton, Qt::LeftButton);
  // Only the title is compared, because the offered string follows it in the text.
  EXPECT_EQ(messages_.back().left(24), "US Robotics init String:");
  EXPECT_EQ(wizard.ModemInitReceive->text(), "AT&F") << "No keeps the field";

  // None clears the sound file field.
  QTest::mouseClick(wizard.NoneButton, Qt::LeftButton);
  EXPECT_TRUE(wizard.WaveFileEdit->text().isEmpty());
}

TEST_F(PreferencesTest, SenderInformationIsSaved) {
  qv::LoadSettings();
  qv::TGetSenderInfo dialog;
  EXPECT_EQ(dialog.windowTitle(), "Sender Information");
  // Name is limited to 35 characters and the fax number to 20.
  EXPECT_EQ(dialog.Name->maxLength(), 35);
  EXPECT_EQ(dialog.FaxNumber->maxLength(), 20);
  dialog.Name->setText("Ann Smith");
  dialog.FaxNumber->setText("555 0100");
  dialog.Voicenumber->setText("555 0101");
  dialog.Company->setText("Acme");
  // Accept writes the four fields to the [User] section of QV.INI, as the reads below show.
  QTest::mouseClick(dialog.AcceptButton, Qt::LeftButton);
  const qv::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("User", "Name", ""), "Ann Smith");
  EXPECT_EQ(ini.ReadString("User", "Fax", ""), "555 0100");
  EXPECT_EQ(ini.ReadString("User", "Voice", ""), "555 0101");
  EXPECT_EQ(ini.ReadString("User", "Company", ""), "Acme");
}

TEST_F(PreferencesTest, ConfigurationReportNamesTheModemAndThePorts) {
  // Port locks go to a folder inside the data home for this test, and the setting is cleared at
  // the end.
  fs::create_directories(home_ / "locks");
  qv::SetPortLockFolder(home_ / "locks");
  qv::test::ChildProcess modem({std::string(std::getenv("QV_BIN_DIR")) + "/qvmodem", "--link",
                                (home_ / "modem").string(), "--watchdog", "60"},
                               home_ / "qvmodem.out");
  // The virtual modem creates its link asynchronously, so the test waits up to 10 s before writing
  // QV.INI that points COM1 at it.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "modem"); }, 10000));
  // COM1 is the modem's link and COM2 a path that does not exist; ComPort=0 is reported as COM
  // port 1, and FaxClass=3 as Class 2.0.
  std::ofstream(Ini()) << "[Ports]\nCOM1=" << (home_ / "modem").string() << "\nCOM2=" << (home_ / "none").string()
                       << "\n[Modem]\nComPort=0\nFaxClass=3\n";
  qv::LoadSettings();
  const QString report = qv::BuildConfigurationReport();
  // The report is split into lines and matched line by line, including the padding and tab between
  // label and value.
  const QStringList lines = report.split('\n');
  EXPECT_TRUE(lines.contains("[Product]"));
  EXPECT_TRUE(lines.contains("Version:     \t2.9f"));
  EXPECT_TRUE(lines.contains("Fax Class:            \tClass 2.0")) << "Class 2.0 is named as such";
  EXPECT_TRUE(lines.contains("COM Port:             \t1"));
  EXPECT_TRUE(lines.contains("[Modem on COM1]")) << report.toStdString();
  bool ati = false, com1 = false, com2 = false;
  for (const QString& l : lines) {
    // An ATI line longer than its padded label means the modem answered ATI with some text.
    ati = ati || (l.startsWith("ATI:                  \t") && l.size() > 24);
    com1 = com1 || (l.startsWith("COM1:") && l.contains(QString::fromStdString((home_ / "modem").string())) &&
                    l.contains("this user may open it"));
    com2 = com2 || (l.startsWith("COM2:") && l.contains("device does not exist"));
  }
  EXPECT_TRUE(ati) << report.toStdString();
  EXPECT_TRUE(com1) << report.toStdString();
  EXPECT_TRUE(com2) << report.toStdString();
  EXPECT_TRUE(lines.contains("QVPDOUT:              \tnot found"));
  // Clears the port lock folder so later tests do not use this test's folder.
  qv::SetPortLockFolder({});
}

// A user outside the device's group: checked in a child that gives up root.
TEST(ConfigurationReport, APortTheUserMayNotOpenNamesTheGroup) {
  std::string device;
  // The pseudo-terminal's slave name is returned in device; the master stays open until the child
  // has been waited for.
  const int master = qv::test::OpenPtyMaster(device);
  const group* dialout = ::getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  // Changing owner and group needs root; owner root, group dialout and mode 0660 leave others
  // without access.
  ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
  // The child's result comes back through a pipe, since it runs in a separate process.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // The child drops its supplementary groups and switches to group and user id 65534; exit code
    // 2 tells the parent that this failed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // PortAccessText is evaluated under the reduced identity, so it reports on that user's access
    // to the device.
    const std::string text = qv::PortAccessText(device).toStdString();
    (void)!::write(pipeFds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[256];
  // Reads until end of file, which comes only after the child exits, because the parent closed its
  // own write end first.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  // Exit code 2 means the child could not give up its identity (the test is not running as root),
  // so the test is skipped rather than failed.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "giving up root needs root";
  EXPECT_EQ(text, "this user may not open it (join the group \"dialout\")");
}

}  // namespace
