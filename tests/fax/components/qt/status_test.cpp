// The fax status window: shown on the first report and hidden on the last,
// its values, the page meter while sending and "N/A" while receiving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>

#include "../../engine/fakemodem.h"
#include "fax/components/qt/faxstatus.h"
#include "fax/port/posixdispatcher.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/qt/qtcalltarget.h"
#include "../../../common/qtapp.h"

namespace {

using qv::test::App;

using namespace qv;

TEST(FaxStatusWindow, ShowsValuesAndHidesAtTheEnd) {
  App();
  TQvSendFax send;
  TQvFaxStatus status;
  status.SetCaption("Sending");
  send.SetStatusDisplay(&status);
  TFaxSession& s = send.Session();
  // The path is long enough that the window cuts it to its start followed by "...", as the file
  // name check below expects.
  s.Common.FaxFileName = "/a/rather/long/path/to/the/fax/file.apf";
  s.Common.PhoneNumber = "5551234";
  s.Common.RemoteID = "REMOTE";
  s.Common.TotalPages = 2;
  s.Common.PageLength = 2000;
  // 500 of the page's 2000 bytes is a quarter, which the meter is expected to show as position 25.
  s.Common.BytesTransferred = 500;
  s.Common.FaxProgress = fpSendPage;
  s.Modem.Session.BPS = 14400;
  s.Modem.Session.Fine = true;
  // The first report (first argument true) creates the window through the status object and shows
  // it with the caption set above.
  send.FaxStatus(true, false);
  TStandardFaxDisplay* d = status.Display();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->windowTitle(), "Sending");
  EXPECT_EQ(d->Value("Phone number:")->text(), "5551234");
  EXPECT_EQ(d->Value("Fax file name:")->text(), "/a/rather/long/path/...");
  EXPECT_EQ(d->Value("Remote ID:")->text(), "REMOTE");
  EXPECT_EQ(d->Value("Connect BPS:")->text(), "14400");
  EXPECT_EQ(d->Value("Resolution:")->text(), "high");
  EXPECT_EQ(d->Value("Width:")->text(), "1728");
  EXPECT_EQ(d->Value("Error control:")->text(), "off");
  // The first report shows 00:00; the later report below is expected to show the elapsed time as
  // 0:00.
  EXPECT_EQ(d->Value("Elapsed time:")->text(), "00:00");
  EXPECT_EQ(d->ProgressText()->text(), "Sending page data");
  EXPECT_TRUE(d->Meter()->isVisibleTo(d));
  EXPECT_EQ(d->Meter()->Position(), 25);
  // A mid-session report with another progress state updates the open window without closing it.
  s.Common.FaxProgress = fpSessionParams;
  send.FaxStatus(false, false);
  EXPECT_EQ(d->Value("Elapsed time:")->text(), "0:00");
  // The last report (second argument true) hides the window.
  send.FaxStatus(false, true);
  EXPECT_FALSE(d->isVisible());
}

TEST(FaxStatusWindow, ReceivingHasNoPageMeter) {
  App();
  TQvReceiveFax recv;
  TQvFaxStatus status;
  recv.SetStatusDisplay(&status);
  recv.Session().Common.FaxProgress = fpWaiting;
  // Receiving has no page data to count, so the meter stays hidden and its label reads N/A.
  recv.FaxStatus(true, false);
  TStandardFaxDisplay* d = status.Display();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->PageProgressLabel()->text(), "Page progress: N/A");
  EXPECT_FALSE(d->Meter()->isVisibleTo(d));
  // The dial attempt still reads 1 while the phone number row is hidden for a receive.
  EXPECT_EQ(d->Value("Dial attempt:")->text(), "1");
  EXPECT_FALSE(d->Value("Phone number:")->isVisibleTo(d));
  EXPECT_EQ(d->ProgressText()->text(), "Waiting for incoming call");
}

TEST(FaxStatusWindow, MeterFillsItsShareOfTheWidth) {
  App();
  TQvMeter m;
  m.setMinimumSize(0, 0);
  // Position 50 fills 50 and a position clamped to the top fills 100, so 100 pixels of the 104 are
  // fillable.
  m.resize(104, 16);
  int changes = 0;
  m.SetOnPosChange([&](TQvMeter&) { ++changes; });
  m.SetPosition(50);
  EXPECT_EQ(m.FilledWidth(), 50);
  m.SetPosition(50);
  m.SetMin(50);
  m.SetMax(150);
  // With the range 50 to 150, position 100 is halfway: 50 of the 100 fillable pixels.
  m.SetPosition(100);
  EXPECT_EQ(m.FilledWidth(), 50);
  m.SetPosition(500);
  EXPECT_EQ(m.FilledWidth(), 100);
  EXPECT_EQ(changes, 3);
}

// Cancel pressed in the status window while the modem does not answer a
// set-up command: the window's events run during the wait, the start
// returns with the cancel (not the 10 s time-out and 8061), and the last
// report closes the window.
TEST(FaxStatusWindow, CancelDuringAnUnansweredSetUpCommand) {
  App();
  namespace fs = std::filesystem;
  qvtest::FakeModem modem;
  // The process id keeps the temporary data folder apart from other runs of this test.
  const fs::path home = fs::temp_directory_path() / ("qvstatus-" + std::to_string(getpid()));
  fs::create_directories(home / "locks");
  SetDataHome(home);
  SetPortLockFolder(home / "locks");
  IniFile ini;
  // COM1 is mapped to the fake modem's device, so port number 1 below opens it.
  ini.WriteString("Ports", "COM1", modem.Device());
  ASSERT_TRUE(ini.SaveAs(DataFile("QV.INI")));
  {
    // The block destroys the port and sender before the lock folder is reset and the folder
    // removed.
    TQvComPort port;
    port.SetComNumber(1);
    // Qt events are processed during the port's waits; without this the timed cancel click below
    // could not run until the start returned.
    port.SetYieldHook([] {
      QCoreApplication::processEvents();
      return true;
    });
    QObject anchor;
    QtCallTarget events(&anchor);
    TQvSendFax send;
    TQvFaxStatus status;
    send.SetComPort(&port);
    send.SetEventTarget(&events);
    send.SetStatusDisplay(&status);
    send.SetFaxClass(fcClass2);
    send.SetPhoneNumber("123");
    std::vector<int> errors;
    int finish = 1;
    bool finished = false;
    send.SetOnFaxError([&](TQvAbstractFax&, int code) { errors.push_back(code); });
    send.SetOnFaxFinish([&](TQvAbstractFax&, int code) {
      finished = true;
      finish = code;
    });
    // The modem takes the set-up command and never replies, so the start waits on it.
    modem.Run([](qvtest::FakeModem& m) { m.Command("ATE0Q0V1X4S0=0S2=43"); });
    QElapsedTimer clock;
    qint64 pressedAt = -1;
    // 300 ms in, the window must already be open, and its Cancel button is clicked while the start
    // is still waiting.
    QTimer::singleShot(300, [&] {
      ASSERT_NE(status.Display(), nullptr);
      EXPECT_TRUE(status.Display()->isVisible());
      pressedAt = clock.elapsed();
      status.Display()->CancelButton()->click();
    });
    clock.start();
    send.StartTransmit();
    const qint64 returnedAt = clock.elapsed();
    // Events are pumped for up to about 2 s until the finish callback has run.
    for (int i = 0; i < 200 && !finished; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(finished);
    EXPECT_GE(pressedAt, 0);
    EXPECT_EQ(finish, -ecFaxCancel);
    EXPECT_EQ(errors, std::vector<int>{-ecFaxCancel});
    EXPECT_FALSE(status.Display()->isVisible());
    // The time from the click to the start's return is printed for inspection, not checked.
    std::printf("cancel to return: %lld ms\n", static_cast<long long>(returnedAt - pressedAt));
    modem.Stop();
  }
  SetPortLockFolder({});
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
