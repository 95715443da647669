// The send state machine against scripted Class 2 and Class 2.0 modems on a
// pseudo-terminal: the command sequence, page data framing, post-page
// dialogue, page retries, redials, call failures, time-outs and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "enginefixture.h"
#include "fax/engine/sendfax.h"
#include "faxdoc/mhdecode.h"
#include "faxdoc/mhencode.h"

namespace qvtest {
namespace {

using qv::TFaxSender;

// The engine's view of a sender with the cover flag reachable.
struct Sender : TFaxSender {
  using TFaxSession::coverActive_;
};

const std::string kInit = "ATE0Q0V1X4S0=0S2=43";
// Our capabilities in Class 2 at 9600 bit/s, normal resolution.
const std::string kFdis = "AT+FDIS=0,3,0,2,0,0,0,0";

// Pages of line records, the first holding DLE bytes.  It starts with a bare
// EOL (eleven zeros and a one), so on the line its bytes stay as they are.
const std::vector<std::string> kPage1 = {std::string("\x00\x08\x10\x10\x35\x00", 6),
                                         std::string("\x00\x80\xB2\x59\x01\x00", 6),
                                         std::string("\x00\x80\x4D\x9A\x00", 5)};
const std::vector<std::string> kPage2 = {std::string("\x00\x80\x11\x22\x33\x00", 6)};

// A page's records as they go out on the line: packed, their fill cut.
std::string OnTheLine(const std::vector<std::string>& recs) {
  std::vector<uint8_t> out;
  qv::TMhLinePacker packer;
  for (const auto& r : recs) packer.Add({reinterpret_cast<const uint8_t*>(r.data()), r.size()}, out);
  packer.Finish(out);
  return std::string(out.begin(), out.end());
}

class SendTest : public EngineTest {
 protected:
  void Configure(Sender& s, qv::TFaxClass cls) {
    s.Common.FaxClass = cls;
    s.Common.StationID = "qv test";
    s.Modem.InitString = kInit;
    s.Common.DialRetryWait = 2;
    Attach(s);
  }

  // Modem side: the engine's question for the codings and error correction
  // the modem offers (here: MH only, no error correction).
  static void Capabilities(FakeModem& m, qv::TFaxClass cls,
                           const std::string& caps = "(0,1),(0-5),(0-2),(0-2),(0),(0),(0),(0-7)") {
    const bool c20 = cls == qv::fcClass2_0;
    m.Command(c20 ? "AT+FCLASS=2.0" : "AT+FCLASS=2");
    m.Reply("OK");
    m.Command(c20 ? "AT+FCC=?" : "AT+FDCC=?");
    m.Reply(caps);
    m.Reply("OK");
  }
  // Modem side: the set-up commands up to the capabilities command, answered
  // with OK unless the modem is to fall silent there.
  static void SetUpModem(FakeModem& m, qv::TFaxClass cls, const std::string& fdis,
                         bool answerFdis = true) {
    const bool c20 = cls == qv::fcClass2_0;
    m.Command(kInit);
    m.Reply("OK");
    Capabilities(m, cls);
    m.Command(c20 ? "AT+FCLASS=2.0" : "AT+FCLASS=2");
    m.Reply("OK");
    m.Command(c20 ? "AT+FLI=\"QV TEST\"" : "AT+FLID=\"QV TEST\"");
    m.Reply("OK");
    if (c20) {
      m.Command("AT+FLO=2");
      m.Reply("OK");
      m.Command("AT+FNR=1,1,1,0");
      m.Reply("OK");
    }
    m.Command(fdis);
    if (answerFdis) m.Reply("OK");
  }
  // Modem side: set-up and dial up to the remote's OK.
  static void SetupAndDial(FakeModem& m, qv::TFaxClass cls, const std::string& fdis,
                           const std::string& remoteCaps = "1,5,0,2,0,0,0,0") {
    const bool c20 = cls == qv::fcClass2_0;
    SetUpModem(m, cls, fdis);
    m.Command("ATDT5551234");
    m.Reply(c20 ? "+FCO" : "+FCON");
    m.Reply((c20 ? "+FIS:" : "+FDIS:") + remoteCaps);
    m.Reply(c20 ? "+FCI:\"REMOTE 1\"" : "+FCSI:\"REMOTE 1\"");
    m.Reply("OK");
  }
  // Modem side: AT+FDT to CONNECT (and XON for Class 2); `scan` is the
  // session's scan time code.
  static void Connect(FakeModem& m, qv::TFaxClass cls, bool fine = false, int scan = 0) {
    const bool c20 = cls == qv::fcClass2_0;
    m.Command("AT+FDT");
    m.Reply(std::string(c20 ? "+FCS:" : "+FDCS:") + (fine ? "1" : "0") + ",3,0,2,0,0,0," + std::to_string(scan));
    m.Reply("CONNECT");
    if (!c20) m.Write("\x11");
  }
  // Modem side, Class 2: the only page of a call, taken whole, and the
  // call's good end.
  static std::string OnlyPage(FakeModem& m, char& end) {
    std::string page = m.TakePage(end);
    m.Reply("OK");
    m.Command("AT+FET=2");
    m.Reply("+FPTS:1");
    m.Reply("+FHNG:0");
    m.Reply("OK");
    return page;
  }
};

TEST_F(SendTest, Class2OnePageGoesOutWithDleDoubledAndEndsOK) {
  Sender s;
  Configure(s, qv::fcClass2);
  AddJob({"5551234", MakeFax("one.apf", {kPage1}), ""});
  std::string page;
  char end = 0;
  modem_.Run([&](FakeModem& m) {
    SetupAndDial(m, qv::fcClass2, kFdis);
    Connect(m, qv::fcClass2);
    page = OnlyPage(m, end);
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitOk}));
  EXPECT_EQ(end, '\x03');
  // The header's white lines come first, the page's records last.
  EXPECT_EQ(page.substr(0, 6), std::string("\x00\x80\xB2\x59\x01\x00", 6));
  const std::string data = OnTheLine(kPage1);
  ASSERT_GE(page.size(), data.size());
  EXPECT_EQ(page.substr(page.size() - data.size()), data);
  // On the line the DLE bytes of the record were doubled.
  ASSERT_EQ(data.substr(0, 4), std::string("\x00\x08\x10\x10", 4));
  EXPECT_NE(modem_.Received().find(std::string("\x00\x08\x10\x10\x10\x10", 6)), std::string::npos);
  EXPECT_EQ(s.Common.RemoteID, "REMOTE 1");
  EXPECT_EQ(s.Modem.HangupCode, 0);
  EXPECT_EQ(s.State(), qv::tfDone);
}

// Line records carry fill: four zeros before the EOL, zeros to the byte
// boundary and a zero byte after the run codes.  On the line it is cut to what
// a line needs, here the 24 bytes of a 20 ms scan time at 9600 bit/s, and the
// page still decodes to its rows.
TEST_F(SendTest, LineRecordsGoOutWithoutTheirFill) {
  std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(216, 0));
  for (size_t x = 0; x < 216; x += 2) rows[1][x] = 0xF0;  // many runs: longer than the minimum
  rows[2][100] = 0x81;
  std::vector<std::string> records;
  for (const auto& r : rows) {
    const auto line = qv::EncodeLine(qv::TEncodeState{1728, 0, false}, std::span<const uint8_t>(r));
    records.emplace_back(line.begin(), line.end());
  }
  const auto eop = qv::EncodeEndOfPage();
  records.emplace_back(eop.begin(), eop.end());
  std::vector<uint8_t> packed;
  qv::TMhLinePacker packer(24 * 8);
  for (const auto& rec : records) packer.Add({reinterpret_cast<const uint8_t*>(rec.data()), rec.size()}, packed);
  packer.Finish(packed);
  size_t padded = 0;  // the records each filled up to the minimum as they are
  for (const auto& rec : records) padded += std::max<size_t>(rec.size(), 24);
  ASSERT_LT(packed.size(), padded);

  Sender s;
  Configure(s, qv::fcClass2);
  AddJob({"5551234", MakeFax("fill.apf", {records}), ""});
  std::string page;
  modem_.Run([&](FakeModem& m) {
    char end = 0;
    SetupAndDial(m, qv::fcClass2, kFdis);
    Connect(m, qv::fcClass2, false, 5);  // 20 ms
    page = OnlyPage(m, end);
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  ASSERT_GE(page.size(), packed.size());
  EXPECT_EQ(page.substr(page.size() - packed.size()), std::string(packed.begin(), packed.end()));
  std::vector<std::vector<uint8_t>> got;
  qv::TMhDecoder d(1728, [&](std::span<const uint8_t> r) { got.emplace_back(r.begin(), r.end()); });
  d.Feed({packed.data(), packed.size()});
  d.Finish();
  EXPECT_TRUE(d.Ended());
  EXPECT_EQ(got, rows);
}

// A modem that stops taking data (CTS held low, here a peer that stops
// reading) keeps the output full in the middle of a block: Cancel still
// ends the call at once instead of after the 60 s page time-out, and is
// reported through the error event.
TEST_F(SendTest, CancelWhileTheModemHoldsTheOutputBack) {
  Sender s;
  Configure(s, qv::fcClass2);
  AddJob({"5551234", MakeFax("dle.apf", {std::vector<std::string>(200, std::string(4000, '\x10'))}), ""});
  std::atomic<bool> stalled{false};
  modem_.Run([&](FakeModem& m) {
    SetupAndDial(m, qv::fcClass2, kFdis);
    Connect(m, qv::fcClass2);
    m.Expect(std::string(64, '\x10'));
    stalled = true;
    m.Pause(3000);
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFor([&] { return stalled.load(); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  s.Cancel();
  ASSERT_TRUE(WaitFinish(5000));
  EXPECT_EQ(Finish(), -qv::ecFaxCancel);
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxCancel}));
}

TEST_F(SendTest, ResolutionChangeBetweenPages) {
  struct Case {
    qv::TFaxClass cls;
    std::string fdis;
  };
  for (const Case& c : {Case{qv::fcClass2, kFdis},
                        Case{qv::fcClass2_0, "AT+FIS=0,3,0,2,0,0,0,0"}}) {
    SCOPED_TRACE(int(c.cls));
    Restart();
    Sender s;
    Configure(s, c.cls);
    AddJob({"5551234", MakeFax("res.apf", {kPage1, kPage2, kPage2}, {false, false, true}), ""});
    std::vector<char> ends;
    std::vector<std::string> pages;
    const bool c20 = c.cls == qv::fcClass2_0;
    modem_.Run([&](FakeModem& m) {
      char e = 0;
      SetupAndDial(m, c.cls, c.fdis);
      Connect(m, c.cls);
      pages.push_back(m.TakePage(e));
      ends.push_back(e);
      m.Reply("OK");
      if (!c20) {
        m.Command("AT+FET=0");
        m.Reply("+FPTS:1");
        m.Reply("OK");
      }
      Connect(m, c.cls);
      pages.push_back(m.TakePage(e));
      ends.push_back(e);
      m.Reply("OK");
      if (!c20) {
        m.Command("AT+FET=1");
        m.Reply("+FPTS:1");
        m.Reply("OK");
      }
      m.Command(c20 ? "AT+FIS=1" : "AT+FDIS=1");
      m.Reply("OK");
      Connect(m, c.cls, true);
      pages.push_back(m.TakePage(e));
      ends.push_back(e);
      m.Reply("OK");
      if (!c20) {
        m.Command("AT+FET=2");
        m.Reply("+FPTS:1");
        m.Reply("+FHNG:0");
        m.Reply("OK");
      }
    });
    ASSERT_EQ(s.StartFax(), 0);
    ASSERT_TRUE(WaitFinish());
    ExpectScriptOk();
    EXPECT_EQ(Finish(), 0);
    if (c20) EXPECT_EQ(ends, (std::vector<char>{',', ';', '.'}));
    else EXPECT_EQ(ends, (std::vector<char>{'\x03', '\x03', '\x03'}));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2].substr(pages[2].size() - OnTheLine(kPage2).size()), OnTheLine(kPage2));
    EXPECT_EQ(s.PagesSent(), 3);
  }
}

TEST_F(SendTest, RefusedPageGoesAgainAndTheThirdRefusalGivesUp) {
  Sender s;
  Configure(s, qv::fcClass2);
  AddJob({"5551234", MakeFax("retry.apf", {kPage1, kPage2}), ""});
  std::vector<std::string> pages;
  modem_.Run([&](FakeModem& m) {
    char e = 0;
    SetupAndDial(m, qv::fcClass2, kFdis);
    for (int i = 0; i < 3; ++i) {
      Connect(m, qv::fcClass2);
      pages.push_back(m.TakePage(e));
      m.Reply("OK");
      m.Command("AT+FET=0");
      m.Reply("+FPTS:2");
      m.Reply("OK");
    }
    m.Expect("AT+FKS\r");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), -qv::ecFaxSessionError);
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxSessionError}));
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitFail}));
  // Every attempt carried page 1, not the page after it.
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& p : pages) EXPECT_EQ(p.substr(p.size() - OnTheLine(kPage1).size()), OnTheLine(kPage1));
  const auto progress = Progress();
  EXPECT_NE(std::find(progress.begin(), progress.end(), qv::fpPageError), progress.end());
}

TEST_F(SendTest, Class20RefusedPageAsksStatusAndGoesAgain) {
  Sender s;
  Configure(s, qv::fcClass2_0);
  AddJob({"5551234", MakeFax("retry20.apf", {kPage1}), ""});
  int sent = 0;
  modem_.Run([&](FakeModem& m) {
    char e = 0;
    SetupAndDial(m, qv::fcClass2_0, "AT+FIS=0,3,0,2,0,0,0,0");
    Connect(m, qv::fcClass2_0);
    m.TakePage(e);
    ++sent;
    m.Reply("ERROR");
    m.Command("AT+FPS?");
    m.Reply("+FPS:2");
    m.Reply("OK");
    Connect(m, qv::fcClass2_0);
    m.TakePage(e);
    ++sent;
    m.Reply("+FPS:1");  // some modems report the status before their OK
    m.Reply("+FHS:00");
    m.Reply("OK");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(sent, 2);
}

TEST_F(SendTest, BusyLineRedialsThenReportsAndTakesTheNextJob) {
  Sender s;
  Configure(s, qv::fcClass2);
  s.Common.DialAttempts = 3;
  const std::string fax = MakeFax("busy.apf", {kPage2});
  AddJob({"5551234", fax, ""});
  modem_.Run([&](FakeModem& m) {
    SetUpModem(m, qv::fcClass2, kFdis);
    for (int i = 0; i < 3; ++i) {
      m.Command("ATDT5551234");
      m.Reply(i == 1 ? "NO ANSWER" : "BUSY");
    }
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), -qv::ecFaxBusy);
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxBusy}));
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitFail}));
  const auto progress = Progress();
  EXPECT_NE(std::find(progress.begin(), progress.end(), qv::fpBusyWait), progress.end());
  // No fourth dial: the machine went on to ask for the next job.
  modem_.Stop();
  const std::string all = modem_.Received();
  size_t dials = 0;
  for (size_t at = all.find("ATDT"); at != std::string::npos; at = all.find("ATDT", at + 1)) ++dials;
  EXPECT_EQ(dials, 3u);
}

TEST_F(SendTest, DetectsTheClassAndStopsOnBusyWithAbortNoConnect) {
  Sender s;
  Configure(s, qv::fcDetect);
  s.Modem.ModemInit = "AT&F";
  s.Common.DialAttempts = 1;
  s.Common.Options = qv::foAbortNoConnect;
  AddJob({"5551234", MakeFax("detect.apf", {kPage2}), ""});
  AddJob({"5559999", MakeFax("never.apf", {kPage2}), ""});
  modem_.Run([&](FakeModem& m) {
    m.Command(kInit);
    m.Reply("OK");
    m.Command("AT+FCLASS=?");
    m.Reply("0,1,2");
    m.Reply("OK");
    m.Command("AT&F");
    m.Reply("OK");
    SetUpModem(m, qv::fcClass2, kFdis);
    m.Command("ATDT5551234");
    m.Reply("BUSY");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(s.Common.ClassInUse, qv::fcClass2);
  EXPECT_EQ(Finish(), -qv::ecFaxBusy);
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitFail}));
  EXPECT_EQ(modem_.Received().find("5559999"), std::string::npos);
}

TEST_F(SendTest, ZeroDialAttemptsRedialsWithoutLimit) {
  Sender s;
  Configure(s, qv::fcClass2);
  s.Common.DialAttempts = 0;
  s.Common.Options = qv::foExitOnError;
  AddJob({"5551234", MakeFax("redial.apf", {kPage2}), ""});
  modem_.Run([&](FakeModem& m) {
    SetUpModem(m, qv::fcClass2, kFdis);
    for (int i = 0; i < 7; ++i) {
      m.Command("ATDT5551234");
      m.Reply("BUSY");
    }
    m.Command("ATDT5551234");
    m.Reply("NO DIALTONE");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), -qv::ecFaxNoDialTone);
  EXPECT_EQ(s.Common.DialAttempt, 7);
}

TEST_F(SendTest, CallOutcomesEndTheCallWithTheirCodes) {
  struct Case {
    const char* reply;
    int error;
  };
  for (const Case& c : {Case{"VOICE", qv::ecFaxVoiceCall}, Case{"VCON", qv::ecFaxVoiceCall},
                        Case{"NO DIALTONE", qv::ecFaxNoDialTone}, Case{"ERROR", qv::ecFaxBadModemResult},
                        Case{"+FHNG:11", qv::ecFaxBadModemResult}}) {
    SCOPED_TRACE(c.reply);
    Restart();
    Sender s;
    Configure(s, qv::fcClass2);
    s.Common.Options = qv::foExitOnError;
    AddJob({"5551234", MakeFax("out.apf", {kPage2}), ""});
    modem_.Run([&](FakeModem& m) {
      SetUpModem(m, qv::fcClass2, kFdis);
      m.Command("ATDT5551234");
      m.Reply(c.reply);
      m.Expect("ATH0\r");
    });
    ASSERT_EQ(s.StartFax(), 0);
    ASSERT_TRUE(WaitFinish());
    ExpectScriptOk();
    EXPECT_EQ(Finish(), -c.error);
    EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitFail}));
    EXPECT_EQ(s.State(), qv::tfDone);
  }
}

TEST_F(SendTest, SilentModemTimesOut) {
  struct Case {
    int32_t dialWait;
    bool answerDial;  // the modem stays silent after the dial (else after AT+FDIS)
    int error;
  };
  for (const Case& c : {Case{6, true, qv::ecFaxNoAnswer}, Case{1092, false, qv::ecFaxTimeout}}) {
    Restart();
    Sender s;
    Configure(s, qv::fcClass2);
    s.Common.Options = qv::foExitOnError;
    s.Modem.DialWait = c.dialWait;
    s.Modem.ResponseTimeout = 6;
    AddJob({"5551234", MakeFax("silent.apf", {kPage2}), ""});
    modem_.Run([&](FakeModem& m) {
      SetUpModem(m, qv::fcClass2, kFdis, c.answerDial);
      if (c.answerDial) m.Command("ATDT5551234");
    });
    ASSERT_EQ(s.StartFax(), 0);
    ASSERT_TRUE(WaitFinish());
    ExpectScriptOk();
    EXPECT_EQ(Finish(), -c.error);
  }
}

TEST_F(SendTest, ModemDroppingTheCallAfterThePageEndsWithItsHangupCode) {
  Sender s;
  Configure(s, qv::fcClass2);
  s.Common.Options = qv::foExitOnError;
  AddJob({"5551234", MakeFax("drop.apf", {kPage1, kPage2}), ""});
  modem_.Run([&](FakeModem& m) {
    char e = 0;
    SetupAndDial(m, qv::fcClass2, kFdis);
    Connect(m, qv::fcClass2);
    m.TakePage(e);
    m.Reply("+FHNG:50");
    m.Expect("ATH0\r");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), -qv::ecFaxBadModemResult);
  EXPECT_EQ(s.Modem.HangupCode, 50);
}

TEST_F(SendTest, FaultyModemsEndTheCallWithATimeOut) {
  // After CONNECT the modem either stops reading (the page stalls) or takes
  // the page and floods the port with junk that never forms a line.
  for (const bool flood : {false, true}) {
    SCOPED_TRACE(flood);
    Restart();
    Sender s;
    Configure(s, qv::fcClass2);
    s.Common.Options = qv::foExitOnError;
    s.Modem.PageTimeout = 20;
    s.Modem.ResponseTimeout = 20;
    std::vector<std::string> big(3000, std::string("\x00\x80\x10\x55\x55\x55\x55\x00", 8));
    AddJob({"5551234", MakeFax("fault.apf", {big}), ""});
    modem_.Run([&](FakeModem& m) {
      SetupAndDial(m, qv::fcClass2, kFdis);
      Connect(m, qv::fcClass2);
      if (!flood) return;  // nobody reads the line any more
      char e = 0;
      m.TakePage(e);
      const std::string junk(4096, 'J');
      for (int i = 0; i < 40; ++i) m.Write(junk);
    });
    ASSERT_EQ(s.StartFax(), 0);
    ASSERT_TRUE(WaitFinish(30000));
    EXPECT_EQ(Finish(), -qv::ecFaxTimeout);
    EXPECT_EQ(s.State(), qv::tfDone);
    EXPECT_FALSE(s.Running());
  }
}

TEST_F(SendTest, CancelWhileDialling) {
  Sender s;
  Configure(s, qv::fcClass2);
  AddJob({"5551234", MakeFax("cancel.apf", {kPage2}), ""});
  std::atomic<bool> dialled{false};
  modem_.Run([&](FakeModem& m) {
    SetupAndDial(m, qv::fcClass2, kFdis);
    dialled = true;
    m.Expect("ATH0\r");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFor([&] { return dialled.load(); }, 10000));
  s.Cancel();
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), -qv::ecFaxCancel);
  EXPECT_EQ(s.Common.FaxProgress, qv::fpCancel);
  EXPECT_FALSE(s.Running());
}

TEST_F(SendTest, NoFileAndBadFileFailTheJob) {
  Sender s;
  Configure(s, qv::fcClass2);
  const std::string bad = (dir_ / "bad.apf").string();
  { std::ofstream(bad) << "this is not a fax file at all, just some text to read....................."; }
  AddJob({"5551234", "", ""});
  AddJob({"5551234", bad, ""});
  modem_.Run([&](FakeModem& m) {
    m.Command(kInit);
    m.Reply("OK");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxNoFile, -qv::ecNotAPFFile}));
  EXPECT_EQ(Logs(), (std::vector<int>{1, 3, 1, 3}));
}

TEST_F(SendTest, HeaderTokensCountTheCoverAsPageOne) {
  Sender s;
  s.Common.TotalPages = 2;
  s.Common.CoverCount = 1;
  s.Common.CurrentPage = 1;
  s.Common.StationID = "STATION";
  s.Common.HeaderSender = "Ann";
  s.Common.HeaderRecipient = "Bob";
  s.Common.HeaderTitle = "Offer";
  s.coverActive_ = true;
  EXPECT_EQ(s.ExpandTokens("Page $P of $N"), "Page 1 of 3");
  s.coverActive_ = false;
  EXPECT_EQ(s.ExpandTokens("Page $p of $n"), "Page 2 of 3");
  s.Common.CurrentPage = 2;
  // A token runs to the next blank and is replaced as a whole.
  EXPECT_EQ(s.ExpandTokens("$I $F $R: $S p$P $X ! $Pxyz $F->$R"), "STATION Ann Bob Offer p3  ! 3 Ann");
  EXPECT_EQ(s.ExpandTokens("$"), "");
}

TEST_F(SendTest, TextCoverAndHeaderLineGoOutAsCodedLines) {
  Sender s;
  Configure(s, qv::fcClass2);
  s.HeaderLine = "Page $P of $N";
  const std::string cover = (dir_ / "cover.txt").string();
  { std::ofstream(cover) << "Hello\n\tworld\n"; }
  AddJob({"5551234", MakeFax("body.apf", {kPage2}), cover});
  std::vector<std::string> pages;
  modem_.Run([&](FakeModem& m) {
    char e = 0;
    SetupAndDial(m, qv::fcClass2, kFdis);
    for (int i = 0; i < 2; ++i) {
      Connect(m, qv::fcClass2);
      pages.push_back(m.TakePage(e));
      m.Reply("OK");
      m.Command(i == 0 ? "AT+FET=0" : "AT+FET=2");
      m.Reply("+FPTS:1");
      if (i == 1) m.Reply("+FHNG:0");
      m.Reply("OK");
    }
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  ASSERT_EQ(pages.size(), 2u);
  // The cover ends with the end-of-page code; its text lines are 2 x 16 rows.
  const auto eop = qv::EncodeEndOfPage();
  EXPECT_EQ(pages[0].substr(pages[0].size() - eop.size()), std::string(eop.begin(), eop.end()));
  size_t eols = 0;
  for (size_t at = pages[0].find(std::string("\x00\x80", 2)); at != std::string::npos;
       at = pages[0].find(std::string("\x00\x80", 2), at + 1))
    ++eols;
  EXPECT_GE(eols, 8u + 8u + 32u);
  EXPECT_EQ(pages[1].substr(pages[1].size() - OnTheLine(kPage2).size()), OnTheLine(kPage2));
  EXPECT_EQ(s.PagesSent(), 2);
}

// A page whose line records were cut short (the file truncated) has lost
// its end-of-page record: the job fails with 8001 and none of its data goes
// out on the line.
TEST_F(SendTest, TruncatedPageFailsWithoutBeingSent) {
  Sender s;
  Configure(s, qv::fcClass2);
  const std::string fax = MakeFax("cut.apf", {{kPage2[0], kPage2[0], kPage2[0], kPage2[0]}});
  fs::resize_file(fax, fs::file_size(fax) - 3);
  AddJob({"5551234", fax, ""});
  modem_.Run([&](FakeModem& m) {
    SetupAndDial(m, qv::fcClass2, kFdis);
    Connect(m, qv::fcClass2);
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecNotAPFFile}));
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitFail}));
  EXPECT_EQ(modem_.Received().find("\x11\x22\x33"), std::string::npos) << "no record of the page was sent";
  EXPECT_EQ(s.PagesSent(), 0);
}

}  // namespace
}  // namespace qvtest
