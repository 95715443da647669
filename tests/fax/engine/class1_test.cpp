// The Class 1 states against a scripted Class 1 modem on a pseudo-terminal:
// HDLC frames as the modem hands them over, speed choice and fall-back after
// FTT, the training check on both sides, post-page retries.
#include <gtest/gtest.h>

#include "enginefixture.h"
#include "framebytes.h"
#include "faxdoc/mhencode.h"
#include "fax/engine/recvfax.h"
#include "fax/engine/sendfax.h"

namespace qvtest {
namespace {

const std::string kInit = "ATE0Q0V1X4S0=0S2=43";

// A frame as the modem delivers it: CONNECT, the frame with two check
// bytes, DLE ETX, OK.
void DeliverFrame(FakeModem& m, const std::string& frame) {
  m.Reply("CONNECT");
  m.Write(frame + Bytes({0x5A, 0xA5}) + kEnd);
  m.Reply("OK");
}

// A page ends with its end-of-page code (six EOLs); a receiver takes data
// that stops before it for a page cut short.
const std::string kRtc = Bytes({0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80});
const std::string kPage = Bytes({0x00, 0x80, 0xB2, 0x59, 0x01, 0x00, 0x00, 0x80, 0x4D, 0x9A, 0x00}) + kRtc;

class Class1SendTest : public EngineTest {
 protected:
  // One job; `fine` gives the pages and their resolutions.
  void Configure(qv::TFaxSender& s, int32_t bps, const std::vector<bool>& fine = {false}) {
    s.Common.FaxClass = qv::fcClass1;
    s.Common.StationID = "abc";
    s.Modem.InitString = kInit;
    s.Modem.DesiredBPS = bps;
    Attach(s);
    AddJob({"5551234", MakeFax("one.apf", std::vector<std::vector<std::string>>(fine.size(), {kPage}), fine), ""});
  }
  // Modem side: set-up, dial, CSI and the DIS with byte 2 `dis2`, then
  // TSI and a DCS with byte 2 `dcs2`.
  static void ToDcs(FakeModem& m, int dis2, int dcs2) {
    ToDis(m, dis2);
    m.Command("AT+FTH=3");
    m.Reply("CONNECT");
    // The ID goes out reversed behind blanks.
    m.Expect(Bytes({0xFF, 0x03, 0x43}) + std::string(17, ' ') + "CBA" + kEnd);
    m.Reply("CONNECT");
    m.Expect(Bytes({0xFF, 0x13, 0x83, 0x00, dcs2, 0xF8, 0x00}) + kEnd);
    m.Reply("OK");
  }
  // Modem side: set-up, dial, CSI and the DIS with byte 2 `dis2`.
  static void ToDis(FakeModem& m, int dis2) {
    m.Command(kInit);
    m.Reply("OK");
    m.Command("AT+FCLASS=1");
    m.Reply("OK");
    m.Command("AT+FTM=?");
    m.Reply("24,48,72,73,74,96,97,98,121,122,145,146");
    m.Reply("OK");
    m.Command("AT+FCLASS=1");
    m.Reply("OK");
    m.Command("ATDT5551234");
    DeliverFrame(m, Bytes({0xFF, 0x03, 0x40}) + "          1 ETOMER  ");
    m.Command("AT+FRH=3");
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x80, 0x00, dis2, 0x70, 0x00}));
  }
  // Modem side: DCS at 9600, training, CFR and one page, up to the OK after it.
  static void OnePageAt9600(FakeModem& m) {
    ToDcs(m, 0x0C, 0x06);
    Training(m, "96", 1728);
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x84}));
    m.Command("AT+FTM=96");
    m.Reply("CONNECT");
    char end = 0;
    m.TakePage(end);
    m.Reply("OK");
  }
  // Modem side: the training check at `code`; its length and zeros.
  static void Training(FakeModem& m, const std::string& code, size_t bytes) {
    m.Command("AT+FTM=" + code);
    m.Reply("CONNECT");
    char end = 0;
    const std::string tcf = m.TakePage(end);
    EXPECT_EQ(tcf, std::string(bytes, '\0')) << code;
    m.Reply("OK");
    m.Command("AT+FRH=3");
  }
};

TEST_F(Class1SendTest, SpeedIsCappedFallsBackOnFttAndThePageGoesOut) {
  qv::TFaxSender s;
  Configure(s, 9600);
  std::string page;
  modem_.Run([&](FakeModem& m) {
    // A remote offering 14400 with 9600 wanted: DCS speed bits 0x04, "96".
    ToDcs(m, 0x6E, 0x06);
    Training(m, "96", 1728);
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x44}));
    // FTT: a new DCS at 7200 (no TSI again) and a new training.
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0x83, 0x00, 0x0E, 0xF8, 0x00}) + kEnd);
    Training(m, "72", 1296);
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x84}));
    m.Command("AT+FTM=72");
    m.Reply("CONNECT");
    char end = 0;
    page = m.TakePage(end);
    m.Reply("OK");
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0x2F}) + kEnd);
    m.Command("AT+FRH=3");
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x8C}));
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0xFB}) + kEnd);
    m.Command("ATH");
    m.Reply("OK");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(s.Common.RemoteID, "REMOTE 1");
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitOk}));
  // The record's four fill zeros before its first EOL stay off the line.
  std::vector<uint8_t> line;
  qv::TMhLinePacker packer;
  packer.Add({reinterpret_cast<const uint8_t*>(kPage.data()), kPage.size()}, line);
  packer.Finish(line);
  const std::string sent(line.begin(), line.end());
  ASSERT_GE(page.size(), sent.size());
  EXPECT_EQ(page.substr(page.size() - sent.size()), sent);
}

TEST_F(Class1SendTest, FttAtTheLowestSpeedFails) {
  qv::TFaxSender s;
  Configure(s, 2400);
  modem_.Run([&](FakeModem& m) {
    ToDcs(m, 0x0C, 0x02);
    Training(m, "24", 432);
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x44}));
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxTrainError}));
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitFail}));
}

// A remote that cannot take the page (here: a fine page, a DIS without
// fine) hears DCN before the line drops, so it does not keep repeating its
// DIS; the call ends with 8060.
TEST_F(Class1SendTest, RefusedCapabilitiesGetDcnBeforeTheHangUp) {
  qv::TFaxSender s;
  Configure(s, 9600, {true});
  modem_.Run([&](FakeModem& m) {
    ToDis(m, 0x0C);
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0xFB}) + kEnd);
    m.Command("ATH0");
    m.Reply("OK");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxBadMachine}));
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxTransmitStart, qv::lfaxTransmitFail}));
}

TEST_F(Class1SendTest, UnansweredEopIsRepeatedAndTheFourthTryFails) {
  qv::TFaxSender s;
  Configure(s, 9600);
  int eops = 0;
  modem_.Run([&](FakeModem& m) {
    OnePageAt9600(m);
    for (int i = 0; i < 3; ++i) {
      m.Command("AT+FTH=3", 6000);
      m.Reply("CONNECT");
      m.Expect(Bytes({0xFF, 0x13, 0x2F}) + kEnd);
      ++eops;
      m.Reply("OK");
      m.Command("AT+FRH=3");
      // No answer: after T.30's 3 s the engine ends the reception with a blank.
      m.Expect(" ", 6000);
      m.Reply("OK");
    }
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish(30000));
  ExpectScriptOk();
  EXPECT_EQ(eops, 3);
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxTimeout}));
}

TEST_F(Class1SendTest, RtnAndDcnOutOfTurnEndTheCall) {
  struct Case {
    int fcf, error;
  };
  for (const Case& c : {Case{0x4C, qv::ecFaxSessionError}, Case{0xFA, qv::ecFaxCancel}}) {
    SCOPED_TRACE(c.fcf);
    qv::TFaxSender s;
    Configure(s, 9600);
    modem_.Run([&](FakeModem& m) {
      OnePageAt9600(m);
      m.TakeControlFrame(Bytes({0xFF, 0x13, 0x2F}) + kEnd);
      m.Command("AT+FRH=3");
      DeliverFrame(m, Bytes({0xFF, 0x13, c.fcf}));
    });
    ASSERT_EQ(s.StartFax(), 0);
    const bool finished = WaitFinish();
    modem_.Stop();
    ExpectScriptOk();
    ASSERT_TRUE(finished);
    EXPECT_EQ(Errors(), (std::vector<int>{-c.error}));
    std::lock_guard lock(mutex_);
    errors_.clear();
    logs_.clear();
    finished_ = false;
  }
}

// A page of another resolution: EOM after the page before it, the
// receiver's DIS again, then TSI, a DCS with the fine bit and a new training.
TEST_F(Class1SendTest, PageOfAnotherResolutionGetsANewDcs) {
  qv::TFaxSender s;
  Configure(s, 9600, {false, true});
  modem_.Run([&](FakeModem& m) {
    OnePageAt9600(m);
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0x8F}) + kEnd);
    m.Command("AT+FRH=3");
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x8C}));
    m.Command("AT+FRH=3");
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x80, 0x00, 0x4C, 0x70, 0x00}));
    m.Command("AT+FTH=3");
    m.Reply("CONNECT");
    m.Expect(Bytes({0xFF, 0x03, 0x43}) + std::string(17, ' ') + "CBA" + kEnd);
    m.Reply("CONNECT");
    m.Expect(Bytes({0xFF, 0x13, 0x83, 0x00, 0x46, 0xF8, 0x00}) + kEnd);
    m.Reply("OK");
    Training(m, "96", 1728);
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x84}));
    m.Command("AT+FTM=96");
    m.Reply("CONNECT");
    char end = 0;
    m.TakePage(end);
    m.Reply("OK");
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0x2F}) + kEnd);
    m.Command("AT+FRH=3");
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x8C}));
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0xFB}) + kEnd);
    m.Command("ATH");
    m.Reply("OK");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(s.PagesSent(), 2);
}

// A modem that answers ERROR where a state waits for CONNECT or OK ends the
// call with 8061 at once, not with a time-out.
TEST_F(Class1SendTest, ModemErrorEndsTheCallWith8061) {
  qv::TFaxSender s;
  Configure(s, 9600);
  s.Modem.ResponseTimeout = 36;  // a missed ERROR shows as 6006 within 2 s
  modem_.Run([&](FakeModem& m) {
    ToDcs(m, 0x0C, 0x06);
    m.Command("AT+FTM=96");
    m.Reply("ERROR");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxBadModemResult}));
}

// Training data of `total` bytes of which `nonZero` are not zero.
std::string TrainingData(int total, int nonZero) {
  std::string s(size_t(total), '\0');
  for (int i = 0; i < nonZero; ++i) s[size_t(i * total / nonZero)] = char(0x10);
  return s;
}

const std::string kPage2 = Bytes({0x00, 0x80, 0xB2, 0x59, 0x01, 0x00, 0x00, 0x80, 0x35, 0x8A, 0x00}) + kRtc;

class Class1RecvTest : public EngineTest {
 protected:
  // CSI "QV RX" and the DIS (receiver, fine, 9600 and 7200, 2-D coding) as
  // they go out.
  inline static const std::string kCsi =
      Bytes({0xFF, 0x03, 0x40}) + std::string(15, ' ') + "XR VQ" + kEnd;
  inline static const std::string kDis = Bytes({0xFF, 0x13, 0x80, 0x00, 0xCE, 0xF9, 0x00}) + kEnd;

  void Configure(qv::TFaxReceiver& r) {
    r.Common.FaxClass = qv::fcClass1;
    r.Common.StationID = "QV RX";
    r.Common.Options = qv::foExitOnError;
    r.Modem.InitString = kInit;
    r.Modem.DesiredBPS = 9600;
    r.OneFax = true;
    // Waits for the sender's frames shrink from 3 s to about 0.2 s.
    r.FrameWaitTicks = 4;
    Attach(r);
  }
  std::string FileName() {
    std::lock_guard lock(mutex_);
    return (dir_ / ("FAX" + std::to_string(names_) + ".APF")).string();
  }
  // How often the engine wrote `what` since the last Reset.
  size_t Count(const std::string& what) {
    const std::string all = modem_.Received();
    size_t n = 0;
    for (size_t at = all.find(what, mark_); at != std::string::npos; at = all.find(what, at + 1)) ++n;
    return n;
  }

  // Modem side: set-up, a ring and the answer, then CSI and DIS.
  // `ringing`: the call rings already while the modem is being set up.
  static void Answer(FakeModem& m, bool ringing = false) {
    for (int i = 0; ringing && i < 3; ++i) m.Reply("RING");
    m.Command(kInit);
    m.Reply("OK");
    m.Command("AT+FCLASS=1");
    if (ringing) m.Reply("RING");
    m.Reply("OK");
    m.Command("AT+FRM=?");
    m.Reply("24,48,72,96");
    m.Reply("OK");
    m.Command("AT+FCLASS=1");
    m.Reply("OK");
    m.Reply("RING");
    m.Command("ATA");
    m.Reply("CONNECT");
    CsiDis(m);
  }
  // Modem side: CSI and DIS after a CONNECT, up to the AT+FRH=3 after them.
  static void CsiDis(FakeModem& m) {
    m.Expect(kCsi);
    m.Reply("CONNECT");
    m.Expect(kDis);
    m.Reply("OK");
    m.Command("AT+FRH=3");
  }
  // Modem side: TSI and a DCS with byte 2 `dcs2`, a clean training at
  // `code`, the CFR.
  static void Negotiate(FakeModem& m, int dcs2, const std::string& code) {
    DeliverFrame(m, Bytes({0xFF, 0x03, 0x43}) + "          1 ETOMER  ");
    m.Command("AT+FRH=3");
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x83, 0x00, dcs2, 0xF8, 0x00}));
    m.Command("AT+FRM=" + code);
    m.Reply("CONNECT");
    m.Write(std::string(1000, '\0') + kEnd);
    m.Reply("NO CARRIER");
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0x84}) + kEnd);
  }
  // Modem side: page data at `code` up to the wait for the post-page message.
  static void PageData(FakeModem& m, const std::string& code, const std::string& data) {
    m.Command("AT+FRM=" + code);
    m.Reply("CONNECT");
    m.GivePage(data);
    m.Reply("NO CARRIER");
    m.Command("AT+FRH=3");
  }
  // Modem side: a page at `code`, the post-page message `fcf` and the MCF
  // (control `mcfControl`) that answers it.
  static void Page(FakeModem& m, const std::string& code, const std::string& data, int fcf,
                   int mcfControl = 0x13) {
    PageData(m, code, data);
    DeliverFrame(m, Bytes({0xFF, 0x13, fcf}));
    m.Command("AT+FTH=3");
    m.Reply("CONNECT");
    m.Expect(Bytes({0xFF, mcfControl, 0x8C}) + kEnd);
  }
  // Modem side: after the last MCF, the sender's DCN and the hang-up.
  static void Disconnect(FakeModem& m) {
    m.Reply("OK");
    m.Command("AT+FRH=3");
    DeliverFrame(m, Bytes({0xFF, 0x13, 0xFB}));
    m.Command("ATH");
    m.Reply("OK");
  }
  // Starts the session and waits for its end; the modem's dialogue must
  // have gone as written.
  void RunCall(qv::TFaxReceiver& r) {
    ASSERT_EQ(r.StartFax(), 0);
    const bool finished = WaitFinish();
    modem_.Stop();
    ExpectScriptOk();
    ASSERT_TRUE(finished);
  }
  // Clears the recorder for the next case of a table.
  void Reset() {
    mark_ = modem_.Received().size();
    std::lock_guard lock(mutex_);
    errors_.clear();
    logs_.clear();
    finished_ = false;
    acceptAsked_ = 0;
  }
  size_t mark_ = 0;
};

TEST_F(Class1RecvTest, TrainingCheckSendsFttAt12PercentAndCfrAt5) {
  qv::TFaxReceiver r;
  Configure(r);
  const std::string dcs = Bytes({0xFF, 0x13, 0x83, 0x00, 0x06, 0xF8, 0x00});
  modem_.Run([&](FakeModem& m) {
    Answer(m);
    DeliverFrame(m, Bytes({0xFF, 0x03, 0x43}) + "          1 ETOMER  ");
    m.Command("AT+FRH=3");
    DeliverFrame(m, dcs);
    for (int nonZero : {120, 50}) {
      m.Command("AT+FRM=96");
      m.Reply("CONNECT");
      // DLE bytes inside the training data come doubled.
      std::string stuffed;
      for (char c : TrainingData(1000, nonZero)) {
        stuffed.push_back(c);
        if (c == '\x10') stuffed.push_back(c);
      }
      m.Write(stuffed + kEnd);
      m.Reply("NO CARRIER");
      m.Command("AT+FTH=3");
      m.Reply("CONNECT");
      if (nonZero == 120) {
        m.Expect(Bytes({0xFF, 0x13, 0x44}) + kEnd);
        m.Reply("OK");
        m.Command("AT+FRH=3");
        DeliverFrame(m, dcs);
      } else {
        m.Expect(Bytes({0xFF, 0x13, 0x84}) + kEnd);
        m.Reply("OK");
      }
    }
    Page(m, "96", kPage, 0x2F);
    Disconnect(m);
  });
  ASSERT_NO_FATAL_FAILURE(RunCall(r));
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(r.Common.RemoteID, "REMOTE 1");
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveStart, qv::lfaxReceiveOk}));
  EXPECT_EQ(r.Common.TotalPages, 1);
}

// EOM: MCF goes out non-final, CSI and DIS follow, the sender's new DCS
// (fine, 7200) is trained and its page joins the same file.  The modem asks
// for the frame after MCF with CONNECT; one that ends the transmission with
// OK gets a new AT+FTH=3.
TEST_F(Class1RecvTest, EomBringsNewParametersAndThePageJoinsTheFile) {
  for (const bool okAfterMcf : {false, true}) {
    SCOPED_TRACE(okAfterMcf);
    qv::TFaxReceiver r;
    Configure(r);
    modem_.Run([&](FakeModem& m) {
      Answer(m);
      Negotiate(m, 0x06, "96");
      Page(m, "96", kPage, 0x8F, 0x03);
      if (okAfterMcf) {
        m.Reply("OK");
        m.Command("AT+FTH=3");
      }
      m.Reply("CONNECT");
      CsiDis(m);
      Negotiate(m, 0x4E, "72");
      Page(m, "72", kPage2, 0x2F);
      Disconnect(m);
    });
    ASSERT_NO_FATAL_FAILURE(RunCall(r));
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveStart, qv::lfaxReceiveOk}));
    EXPECT_EQ(Count(kCsi), 2u);
    EXPECT_EQ(Count(kDis), 2u);
    EXPECT_EQ(acceptAsked_, 1);
    std::vector<uint16_t> flags;
    EXPECT_EQ(PagesOf(FileName(), &flags), (std::vector<std::string>{kPage, kPage2}));
    EXPECT_EQ(flags, (std::vector<uint16_t>{0, qv::pfHighRes}));
    Reset();
  }
}

// A sender silent after DIS: "AT" (its own CR and the usual one), then CSI
// and DIS again, three times; the fourth silence is 6006.  A sender that
// answers the first repeat gets its fax through.
TEST_F(Class1RecvTest, SilentSenderIsAskedThreeTimesMore) {
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers);
    qv::TFaxReceiver r;
    Configure(r);
    modem_.Run([&](FakeModem& m) {
      Answer(m);
      for (int i = 0; i < (answers ? 1 : 3); ++i) {
        m.Command("AT\r");
        m.Reply("OK");
        m.Command("AT+FTH=3");
        m.Reply("CONNECT");
        CsiDis(m);
      }
      if (!answers) return;
      Negotiate(m, 0x06, "96");
      Page(m, "96", kPage, 0x2F);
      Disconnect(m);
    });
    ASSERT_NO_FATAL_FAILURE(RunCall(r));
    if (answers) {
      EXPECT_EQ(Finish(), 0);
      EXPECT_EQ(Count(kDis), 2u);
      EXPECT_EQ(PagesOf(FileName()), (std::vector<std::string>{kPage}));
    } else {
      EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxTimeout}));
      EXPECT_EQ(Count(kCsi), 4u);
      EXPECT_EQ(Count(kDis), 4u);
      EXPECT_EQ(Count("AT\r\r"), 3u);
      EXPECT_EQ(Logs(), std::vector<int>{});
    }
    Reset();
  }
}

// A final frame that is no DCS (here a TSI sent as final) gives no speed to
// train at: the receiver listens on until the DCS comes.
TEST_F(Class1RecvTest, TrainingWaitsForTheDcs) {
  qv::TFaxReceiver r;
  Configure(r);
  modem_.Run([&](FakeModem& m) {
    Answer(m);
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x43}) + "          1 ETOMER  ");
    m.Command("AT+FRH=3");
    Negotiate(m, 0x06, "96");
    Page(m, "96", kPage, 0x2F);
    Disconnect(m);
  });
  ASSERT_NO_FATAL_FAILURE(RunCall(r));
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(PagesOf(FileName()), (std::vector<std::string>{kPage}));
}

// Page 2 arrives cut short and its post-page message never does: the call
// ends with the code of what happened instead, and the file keeps exactly
// the confirmed page 1.
TEST_F(Class1RecvTest, UnconfirmedPageIsCutFromTheFile) {
  enum class After { Silence, Dcn, Errors };
  struct Case {
    After after;
    int error;
  };
  for (const Case& c : {Case{After::Silence, qv::ecFaxTimeout}, Case{After::Dcn, qv::ecFaxCancel},
                        Case{After::Errors, qv::ecFaxBadModemResult}}) {
    SCOPED_TRACE(int(c.after));
    qv::TFaxReceiver r;
    Configure(r);
    r.Modem.ResponseTimeout = 9;
    modem_.Run([&](FakeModem& m) {
      Answer(m);
      Negotiate(m, 0x06, "96");
      Page(m, "96", kPage, 0x4F);
      m.Reply("OK");
      // The carrier is lost in the middle of page 2.
      PageData(m, "96", kPage2.substr(0, 5));
      if (c.after == After::Dcn) {
        DeliverFrame(m, Bytes({0xFF, 0x13, 0xFB}));
      } else if (c.after == After::Errors) {
        // A modem that answers every frame reception with ERROR.
        for (int i = 0; i < 10; ++i) {
          m.Reply("ERROR");
          m.Command("AT+FRH=3");
        }
        m.Reply("ERROR");
      }
      m.Expect("ATH\r");
    });
    ASSERT_NO_FATAL_FAILURE(RunCall(r));
    EXPECT_EQ(Errors(), (std::vector<int>{-c.error}));
    EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveStart, qv::lfaxReceiveFail}));
    std::vector<uint16_t> flags;
    EXPECT_EQ(PagesOf(FileName(), &flags), (std::vector<std::string>{kPage}));
    EXPECT_EQ(flags, (std::vector<uint16_t>{0}));
    Reset();
  }
}

// The carrier is lost in the page and comes back before the post-page
// message: the data stops short of the end-of-page code, so the page is
// answered with RTN and not kept.  A sender that trains again and resends
// gets it through; one that gives up with DCN ends the call.
TEST_F(Class1RecvTest, PageCutShortIsAnsweredWithRtn) {
  for (const bool resend : {true, false}) {
    SCOPED_TRACE(resend);
    qv::TFaxReceiver r;
    Configure(r);
    modem_.Run([&](FakeModem& m) {
      Answer(m);
      Negotiate(m, 0x06, "96");
      PageData(m, "96", kPage.substr(0, 11));
      DeliverFrame(m, Bytes({0xFF, 0x13, 0x2F}));
      m.TakeControlFrame(Bytes({0xFF, 0x13, 0x4C}) + kEnd);
      m.Command("AT+FRH=3");
      if (!resend) {
        DeliverFrame(m, Bytes({0xFF, 0x13, 0xFB}));
        m.Expect("ATH\r");
        return;
      }
      Negotiate(m, 0x06, "96");
      Page(m, "96", kPage, 0x2F);
      Disconnect(m);
    });
    ASSERT_NO_FATAL_FAILURE(RunCall(r));
    if (resend) {
      EXPECT_EQ(Finish(), 0);
      EXPECT_EQ(PagesOf(FileName()), (std::vector<std::string>{kPage}));
      EXPECT_EQ(r.Common.TotalPages, 1);
    } else {
      EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxCancel}));
      EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveStart, qv::lfaxReceiveFail}));
      EXPECT_TRUE(PagesOf(FileName()).empty());
    }
    Reset();
  }
}

// Rings that come while the modem is being set up are no replies to the
// set-up commands: the speeds are still learned and the DIS offers them.
TEST_F(Class1RecvTest, RingsDuringTheSetUpDoNotShiftTheReplies) {
  qv::TFaxReceiver r;
  Configure(r);
  modem_.Run([&](FakeModem& m) {
    Answer(m, true);
    DeliverFrame(m, Bytes({0xFF, 0x13, 0xFB}));
    m.Expect("ATH\r");
  });
  ASSERT_NO_FATAL_FAILURE(RunCall(r));
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxCancel}));
}

// A post-page message that came through damaged is waited for until the
// sender repeats it, which takes longer than T4.
TEST_F(Class1RecvTest, GarbledPostPageMessageIsWaitedFor) {
  qv::TFaxReceiver r;
  Configure(r);
  modem_.Run([&](FakeModem& m) {
    Answer(m);
    Negotiate(m, 0x06, "96");
    PageData(m, "96", kPage);
    m.Reply("CONNECT");
    m.Reply("ERROR");
    m.Command("AT+FRH=3");
    // The sender's repeat, well after the (shortened) T4.
    m.Pause(600);
    DeliverFrame(m, Bytes({0xFF, 0x13, 0x2F}));
    m.Command("AT+FTH=3");
    m.Reply("CONNECT");
    m.Expect(Bytes({0xFF, 0x13, 0x8C}) + kEnd);
    Disconnect(m);
  });
  ASSERT_NO_FATAL_FAILURE(RunCall(r));
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(PagesOf(FileName()), (std::vector<std::string>{kPage}));
}

// The last MCF went out and the file is closed as received; a sender whose
// DCN never comes does not leave the line off hook.
TEST_F(Class1RecvTest, MissingDcnKeepsTheFaxAndHangsUp) {
  qv::TFaxReceiver r;
  Configure(r);
  r.Modem.ResponseTimeout = 9;
  modem_.Run([&](FakeModem& m) {
    Answer(m);
    Negotiate(m, 0x06, "96");
    Page(m, "96", kPage, 0x2F);
    m.Reply("OK");
    m.Command("AT+FRH=3");
    m.Expect("+++");
    m.Command("ATH");
  });
  ASSERT_NO_FATAL_FAILURE(RunCall(r));
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveStart, qv::lfaxReceiveOk}));
  EXPECT_EQ(PagesOf(FileName()), (std::vector<std::string>{kPage}));
}

// The sender did not hear our CFR and repeats its DCS: the modem, told to
// receive the page, reports the wrong carrier; the DCS is read, the new
// training checked and CFR sent again, and the page arrives.  A plain ERROR
// where a state waits for CONNECT ends the call with 8061 at once.
TEST_F(Class1RecvTest, RepeatedDcsIsAnsweredAndModemErrorsEndWith8061) {
  const std::string dcs = Bytes({0xFF, 0x13, 0x83, 0x00, 0x06, 0xF8, 0x00});
  {
    qv::TFaxReceiver r;
    Configure(r);
    modem_.Run([&](FakeModem& m) {
      Answer(m);
      Negotiate(m, 0x06, "96");
      m.Command("AT+FRM=96");
      m.Reply("+FCERROR");
      m.Command("AT+FRH=3");
      DeliverFrame(m, dcs);
      m.Command("AT+FRM=96");
      m.Reply("CONNECT");
      m.Write(std::string(1000, '\0') + kEnd);
      m.Reply("NO CARRIER");
      m.TakeControlFrame(Bytes({0xFF, 0x13, 0x84}) + kEnd);
      Page(m, "96", kPage, 0x2F);
      Disconnect(m);
    });
    ASSERT_NO_FATAL_FAILURE(RunCall(r));
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(r.Common.TotalPages, 1);
    EXPECT_EQ(acceptAsked_, 1);
  }
  Restart();
  qv::TFaxReceiver r;
  Configure(r);
  r.Modem.ResponseTimeout = 36;  // a missed ERROR shows as 6006 within 2 s
  modem_.Run([&](FakeModem& m) {
    Answer(m);
    DeliverFrame(m, dcs);
    m.Command("AT+FRM=96");
    m.Reply("ERROR");
  });
  ASSERT_NO_FATAL_FAILURE(RunCall(r));
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxBadModemResult}));
}

}  // namespace
}  // namespace qvtest
