// The fax status window: shown on the first report and hidden on the last,
// its values, the page meter while sending and "N/A" while receiving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "fax/components/qt/faxstatus.h"

namespace {

using namespace qv;

QApplication& App() {
  static int argc = 1;
  static char name[] = "status_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

TEST(FaxStatusWindow, ShowsValuesAndHidesAtTheEnd) {
  App();
  TQvSendFax send;
  TQvFaxStatus status;
  status.SetCaption("Sending");
  send.SetStatusDisplay(&status);
  TFaxSession& s = send.Session();
  s.Common.FaxFileName = "/a/rather/long/path/to/the/fax/file.apf";
  s.Common.PhoneNumber = "5551234";
  s.Common.RemoteID = "REMOTE";
  s.Common.TotalPages = 2;
  s.Common.PageLength = 2000;
  s.Common.BytesTransferred = 500;
  s.Common.FaxProgress = fpSendPage;
  s.Modem.Session.BPS = 14400;
  s.Modem.Session.Fine = true;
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
  EXPECT_EQ(d->Value("Elapsed time:")->text(), "00:00");
  EXPECT_EQ(d->ProgressText()->text(), "Sending page data");
  EXPECT_TRUE(d->Meter()->isVisibleTo(d));
  EXPECT_EQ(d->Meter()->Position(), 25);
  s.Common.FaxProgress = fpSessionParams;
  send.FaxStatus(false, false);
  EXPECT_EQ(d->Value("Elapsed time:")->text(), "0:00");
  send.FaxStatus(false, true);
  EXPECT_FALSE(d->isVisible());
}

TEST(FaxStatusWindow, ReceivingHasNoPageMeter) {
  App();
  TQvReceiveFax recv;
  TQvFaxStatus status;
  recv.SetStatusDisplay(&status);
  recv.Session().Common.FaxProgress = fpWaiting;
  recv.FaxStatus(true, false);
  TStandardFaxDisplay* d = status.Display();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->PageProgressLabel()->text(), "Page progress: N/A");
  EXPECT_FALSE(d->Meter()->isVisibleTo(d));
  EXPECT_EQ(d->Value("Dial attempt:")->text(), "1");
  EXPECT_FALSE(d->Value("Phone number:")->isVisibleTo(d));
  EXPECT_EQ(d->ProgressText()->text(), "Waiting for incoming call");
}

TEST(FaxStatusWindow, MeterFillsItsShareOfTheWidth) {
  App();
  TQvMeter m;
  m.setMinimumSize(0, 0);
  m.resize(104, 16);
  int changes = 0;
  m.SetOnPosChange([&](TQvMeter&) { ++changes; });
  m.SetPosition(50);
  EXPECT_EQ(m.FilledWidth(), 50);
  m.SetPosition(50);
  m.SetMin(50);
  m.SetMax(150);
  m.SetPosition(100);
  EXPECT_EQ(m.FilledWidth(), 50);
  m.SetPosition(500);
  EXPECT_EQ(m.FilledWidth(), 100);
  EXPECT_EQ(changes, 3);
}

}  // namespace
