// The modem tools against real pseudo-terminals: virtual modems (qvmodem) on
// some ports, missing devices, a silent terminal and a device another
// process holds; the class check against the modem's class list.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>

#include "../../common/childprocess.h"
#include "../../common/pty.h"
#include "../app_fixture.h"
#include "app/modemtools/checkfaxclassform.h"
#include "app/modemtools/findmodemform.h"
#include "app/modemtools/modemtools.h"
#include "app/modemtools/quickstart.h"
#include "fax/components/faxcomponents.h"
#include "fax/port/comport.h"
#include "fax/port/posixdispatcher.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvtest::App;
using qvtest::FreshDir;
using qvtest::WaitFor;

namespace {

class ModemToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    home_ = FreshDir("qv_modemtools");
    qv::SetDataHome(home_);
    fs::create_directories(home_ / "locks");
    qv::SetPortLockFolder(home_ / "locks");
    qv::SetMessageAnswerer([this](QMessageBox::Icon, const QString& caption, const QString& text) {
      questions_.push_back(caption + ": " + text);
      return answer_;
    });
    port_.SetAutoOpen(false);
    port_.SetPromptForPort(false);
  }
  void TearDown() override {
    modems_.clear();
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
    qv::SetMessageAnswerer({});
    qv::SetPortLockFolder({});
    if (!HasFailure()) fs::remove_all(home_);
  }

  // A virtual modem whose link is `link`.
  void StartModem(const fs::path& link, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {std::string(std::getenv("QV_BIN_DIR")) + "/qvmodem", "--link", link.string(),
                                     "--watchdog", "120"};
    args.insert(args.end(), more.begin(), more.end());
    modems_.push_back(std::make_unique<qv::test::ChildProcess>(args, link.string() + ".out"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(link); }, 10000));
  }
  // Another program holding `device` (an exclusive flock, as fax and getty
  // programs take).
  void HoldDevice(const std::string& device) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder_ = ::fork();
    if (holder_ == 0) {
      const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the holder could not lock " << device;
    ::close(ready[0]);
  }
  void WritePorts(const std::vector<std::string>& devices) {
    std::ofstream ini(home_ / "QV.INI");
    ini << "[Ports]\n";
    for (size_t i = 0; i < devices.size(); ++i) ini << "COM" << i + 1 << "=" << devices[i] << "\n";
  }

  fs::path home_;
  qv::TQvComPort port_;
  std::vector<QString> questions_;
  QMessageBox::StandardButton answer_ = QMessageBox::Yes;
  std::vector<std::unique_ptr<qv::test::ChildProcess>> modems_;
  pid_t holder_ = 0;
};

TEST_F(ModemToolsTest, FindModemProbesSixPortsAndSuggestsTheFirstModem) {
  StartModem(home_ / "modemA");
  StartModem(home_ / "modemB");
  std::string silent, held;
  const int silentFd = qv::test::OpenPtyMaster(silent);
  const int heldFd = qv::test::OpenPtyMaster(held);
  HoldDevice(held);
  WritePorts({(home_ / "missing").string(), (home_ / "modemA").string(), silent, (home_ / "modemB").string(),
              (home_ / "nothing").string(), held});

  // The window runs the probe when it shows and offers Ok at the end.
  int found = 0;
  bool checked = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* form = qobject_cast<qv::TFindModemForm*>(QApplication::activeModalWidget());
    if (checked || !form || form->windowTitle() != "Find Modem") return;
    checked = true;
    EXPECT_TRUE(form->OkButton->isVisible());
    EXPECT_EQ(form->PortLabels[0]->text(), "Com 1: Port does not exist");
    EXPECT_EQ(form->PortLabels[1]->text(), "Com 2: MODEM");
    EXPECT_EQ(form->PortLabels[2]->text(), "Com 3: Unknown");
    EXPECT_EQ(form->PortLabels[3]->text(), "Com 4: MODEM");
    EXPECT_EQ(form->PortLabels[4]->text(), "Com 5: Port does not exist");
    EXPECT_EQ(form->PortLabels[5]->text(), "Com 6: Port is already open (could be modem)");
    EXPECT_EQ(form->ResultLabel->text(),
              "A modem was found on Com Port 2. We suggest setting the Port as Com 2.");
    // The wrapped result gets the height it needs, not the one line of the
    // waiting text.
    EXPECT_GE(form->ResultLabel->height(), form->ResultLabel->heightForWidth(form->ResultLabel->width()));
    QTest::mouseClick(form->OkButton, Qt::LeftButton);
  });
  watch.start(20);
  found = qv::FindModem(port_);
  watch.stop();
  ASSERT_TRUE(checked);
  EXPECT_EQ(found, 2);
  EXPECT_FALSE(port_.Open()) << "the tool leaves the port closed";

  // The caller's question, and its answer.
  EXPECT_EQ(qv::OfferFoundPort(nullptr, found, 1), 2);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Com Port: Set Com Port to Com 2");
  answer_ = QMessageBox::No;
  EXPECT_EQ(qv::OfferFoundPort(nullptr, found, 1), 1);
  questions_.clear();
  EXPECT_EQ(qv::OfferFoundPort(nullptr, found, 2), 2);
  EXPECT_EQ(qv::OfferFoundPort(nullptr, -1, 3), 3);
  EXPECT_TRUE(questions_.empty()) << "no question when there is nothing to change";

  // Without a modem but with a port in use, the advice is to close other programs.
  modems_.clear();
  WritePorts({(home_ / "missing").string(), (home_ / "gone").string(), silent, (home_ / "gone2").string(),
              (home_ / "nothing").string(), held});
  qv::TFindModemForm again(port_);
  again.Search();
  EXPECT_EQ(again.FoundPort, -1);
  EXPECT_TRUE(again.ResultLabel->text().startsWith(
      "No modem found. Please make sure that all communication programs (internet, AOL, etc) are closed"))
      << again.ResultLabel->text().toStdString();
  ::close(silentFd);
  ::close(heldFd);
}

TEST(FindModemText, APortTheUserMayNotOpenNamesItsGroup) {
  bool inUse = false;
  const QString text = qv::TFindModemForm::OpenErrorText(-EACCES, "/dev/null", inUse);
  EXPECT_TRUE(text.startsWith("No permission to open /dev/null: add your user to the group \"")) << text.toStdString();
  EXPECT_FALSE(inUse);
  EXPECT_EQ(qv::TFindModemForm::OpenErrorText(-qv::ecAlreadyOpen, "x", inUse), "Port is already open (could be modem)");
  EXPECT_TRUE(inUse);
}

class CheckFaxClassTest : public ModemToolsTest {};

TEST_F(CheckFaxClassTest, TheModemsClassListGivesLabelsAndARecommendation) {
  struct Case {
    const char* answer;
    const char* class1;
    const char* class2;
    const char* class20;
    int recommended;
    int offered;  // the caller's position after Yes, starting from auto detect (0)
  } cases[] = {
      {"0,1", "Class 1   : Supported (recommended)", "Class 2   : Not Supported", "Class 2.0 : Not Supported", 0, 1},
      {"0,2,2.0", "Class 1   : Not Supported", "Class 2   : Supported (recommended)", "Class 2.0 : Supported", 1, 2},
      {"0,2.0", "Class 1   : Not Supported", "Class 2   : Not Supported", "Class 2.0 : Supported", 2, 3},
      {"NO CARRIER", "Class 1   : unknown", "Class 2   : unknown", "Class 2.0 : unknown", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    modems_.clear();
    fs::remove(home_ / "modem");
    StartModem(home_ / "modem", {"--fclass-answer", c.answer});
    WritePorts({(home_ / "modem").string()});
    qv::TQvSendFax fax;
    fax.SetComPort(&port_);
    qv::TCheckFaxClassForm form(port_, fax, 1);
    form.Check();
    EXPECT_EQ(form.Class1Label->text(), c.class1);
    EXPECT_EQ(form.Class2Label->text(), c.class2);
    EXPECT_EQ(form.Class20Label->text(), c.class20);
    EXPECT_EQ(form.Result.RecommendedClass, c.recommended);
    EXPECT_EQ(form.Class20Label->font().bold(), c.recommended == 2);
    EXPECT_EQ(form.windowTitle(), "Check Fax Class");
    EXPECT_FALSE(port_.Open());
    if (c.recommended >= 0) {
      EXPECT_TRUE(form.StatusLabel->text().startsWith("Try using the recommended Fax Class (" +
                                                      form.Result.RecommendedClassText + ") or auto detect."));
    } else {
      EXPECT_EQ(form.StatusLabel->text(), "Unable to determine Fax Class support from modem on Com 1");
    }
    questions_.clear();
    EXPECT_EQ(qv::OfferFaxClass(nullptr, form.Result, 0), c.offered);
    if (c.recommended >= 0) {
      ASSERT_EQ(questions_.size(), 1u);
      EXPECT_EQ(questions_[0], "Fax Class: Set fax class as " + form.Result.RecommendedClassText + " ?");
    } else {
      EXPECT_TRUE(questions_.empty());
    }
  }
}

TEST_F(CheckFaxClassTest, APortThatCannotBeOpenedShowsWhy) {
  WritePorts({(home_ / "missing").string()});
  qv::TQvSendFax fax;
  fax.SetComPort(&port_);
  qv::TCheckFaxClassForm form(port_, fax, 1);
  form.Check();
  EXPECT_TRUE(form.StatusLabel->text().startsWith("Unable to open the specified communications port( Com1 )"));
  EXPECT_EQ(form.Class2Label->text(), "Class 2   : unknown");
  EXPECT_EQ(form.Result.RecommendedClass, -1);
}

TEST(QuickStart, CopiesAndPrintsItsInstructions) {
  App();
  qv::TQuickStart window;
  EXPECT_EQ(window.windowTitle(), "Quovaline Quick-Start");
  EXPECT_TRUE(window.Memo->isReadOnly());
  QTest::mouseClick(window.CopyButton, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), qv::TQuickStart::Instructions());
  EXPECT_EQ(window.Memo->textCursor().position(), 0);
  EXPECT_EQ(window.windowTitle(), "Quovaline Quick-Start copied to the clipboard!");

  const fs::path pdf = FreshDir("qv_quickstart") / "quick.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  window.PrintText(printer);
  EXPECT_EQ(window.windowTitle(), "Quovaline Quick-Start Printed!");
  const std::string text = qvtest::RunAndRead("pdftotext -layout " + pdf.string() + " -");
  EXPECT_NE(text.find("QUOVALINE QUICK START"), std::string::npos) << text;
  EXPECT_NE(text.find("Print it to the \"Quovaline\" printer"), std::string::npos);
}

}  // namespace
