// The receive state machine against scripted Class 2 and Class 2.0 modems:
// rings and answering, accepting and refusing callers, page data with DLE
// framing and bit order, page results, documents, and broken calls.
#include <gtest/gtest.h>

#include <fstream>

#include "enginefixture.h"
#include "fax/engine/recvfax.h"

namespace qvtest {
namespace {

// The modem's expected first command; it is the same string ModemInitString(false, true) builds in
// responses_test.
const std::string kInit = "ATE0Q0V1X4S0=0S2=43";

// Class 2 pages are stored with each byte's bit order flipped, so Class 2 tests compare the file
// against this, while Class 2.0 pages are stored as the modem gave them.
std::string Reversed(const std::string& s) {
  std::string out;
  for (char c : s) out.push_back(char(qv::ReverseBits(uint8_t(c))));
  return out;
}

class RecvTest : public EngineTest {
 protected:
  // The station ID set here reaches the modem in the AT+FLID or AT+FLI command that Setup scripts.
  void Configure(qv::TFaxReceiver& r, qv::TFaxClass cls) {
    r.Common.FaxClass = cls;
    r.Common.StationID = "QV RX";
    r.Modem.InitString = kInit;
    Attach(r);
  }
  // Modem side: the set-up until the engine waits for a call.
  static void Setup(FakeModem& m, qv::TFaxClass cls, bool ringFirst = false) {
    // The script must match the engine's commands in order, so the Class 2 or Class 2.0 spelling
    // of each command is picked here.
    const bool c20 = cls == qv::fcClass2_0;
    m.Command(kInit);
    m.Reply("OK");
    m.Command(c20 ? "AT+FCLASS=2.0" : "AT+FCLASS=2");
    m.Reply("OK");
    m.Command(c20 ? "AT+FCC=?" : "AT+FDCC=?");
    // The answer to the capability query; the values the engine later sends in AT+FCC or AT+FDCC
    // (1,3,0,2,0,0,0,0) each lie within these ranges.
    m.Reply("(0,1),(0-5),(0-2),(0-2),(0),(0),(0),(0-7)");
    m.Reply("OK");
    m.Command("AT+FCR=1");
    m.Reply("OK");
    m.Command(c20 ? "AT+FLI=\"QV RX\"" : "AT+FLID=\"QV RX\"");
    m.Reply("OK");
    m.Command("AT+FAA=0");
    m.Reply("OK");
    // The set-up ends with the same per-call set-up the engine repeats after every call, so Rearm
    // is reused here.
    Rearm(m, cls, ringFirst);
  }
  // Modem side: the machine's own set-up at the start of each call.
  static void Rearm(FakeModem& m, qv::TFaxClass cls, bool ringFirst = false) {
    const bool c20 = cls == qv::fcClass2_0;
    m.Command(c20 ? "AT+FCLASS=2.0" : "AT+FCLASS=2");
    // The RING lands between the command and its OK, and the engine must still take the OK as the
    // command's answer.
    if (ringFirst) m.Reply("RING");  // a call while the modem is being set up
    m.Reply("OK");
    // The first field asks for fine resolution, and 3 is the code BitRateCode gives for 9600
    // bit/s.
    m.Command(c20 ? "AT+FCC=1,3,0,2,0,0,0,0" : "AT+FDCC=1,3,0,2,0,0,0,0");
    m.Reply("OK");
    // Only Class 2.0 adds AT+FLO and AT+FNR to the per-call set-up.
    if (c20) {
      m.Command("AT+FLO=2");
      m.Reply("OK");
      m.Command("AT+FNR=1,1,1,0");
      m.Reply("OK");
    }
  }
  // Modem side: a caller up to the first AT+FDR.
  static void Call(FakeModem& m, qv::TFaxClass cls, bool fine = true) {
    const bool c20 = cls == qv::fcClass2_0;
    m.Reply("RING");
    m.Command("ATA");
    m.Reply(c20 ? "+FCO" : "+FCON");
    // The padded ID must come back trimmed, as RemoteID "CALLER 7".
    m.Reply(c20 ? "+FTI:\"  CALLER 7\"" : "+FTSI:\"  CALLER 7\"");
    m.Reply(std::string(c20 ? "+FCS:" : "+FDCS:") + (fine ? "1" : "0") + ",3,0,2,0,0,0,0");
    m.Reply("OK");
    m.Command("AT+FDR");
  }
  // Modem side: one page (CONNECT, DC2, data), its status and post-page message.
  static void Page(FakeModem& m, qv::TFaxClass cls, const std::string& data, char status, char fet) {
    const bool c20 = cls == qv::fcClass2_0;
    m.Reply("CONNECT");
    // The engine must send DC2 after CONNECT before any page data arrives.
    m.Expect("\x12");
    m.GivePage(data);
    m.Reply(std::string(c20 ? "+FPS:" : "+FPTS:") + status);
    m.Reply(std::string("+FET:") + fet);
    m.Reply("OK");
    m.Command("AT+FDR");
  }
  static void HangupReport(FakeModem& m, qv::TFaxClass cls) {
    // A hangup code of 0 ends the call normally, whereas +FHNG:70 in a later test fails it.
    m.Reply(cls == qv::fcClass2_0 ? "+FHS:00" : "+FHNG:0");
    m.Reply("OK");
  }
};

const std::string kData1 = std::string("\x00\x80\x10\x35\x10\x10\x01\x00\xAA", 9);
const std::string kData2 = std::string("\x00\x80\x4D\x9A\x00\x10", 6);

TEST_F(RecvTest, Class2AnswersOnTheThirdRingAndStoresBitReversedPages) {
  qv::TFaxReceiver r;
  Configure(r, qv::fcClass2);
  // The script gives two RINGs, an unsolicited +FCLASS line and a quiet pause before Call sends
  // the third RING, so answering too early would show up as ATA in what the modem received.
  r.Modem.AnswerOnRing = 3;
  // With OneFax set the engine finishes after this call; the refused-call test without it shows
  // the engine staying up for the next call.
  r.OneFax = true;
  std::atomic<bool> early{false};
  modem_.Run([&](FakeModem& m) {
    Setup(m, qv::fcClass2);
    m.Reply("RING");
    m.Reply("+FCLASS: 2");
    m.Reply("RING");
    m.Quiet(150);
    // Checked after the pause but before the third RING: an ATA here would mean the engine
    // answered on the second ring or counted the +FCLASS line as one.
    early = m.Received().find("ATA") != std::string::npos;
    Call(m, qv::fcClass2);
    Page(m, qv::fcClass2, kData1, '1', '0');
    Page(m, qv::fcClass2, kData2, '1', '2');
    HangupReport(m, qv::fcClass2);
  });
  ASSERT_EQ(r.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_FALSE(early);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveStart, qv::lfaxReceiveOk}));
  EXPECT_EQ(r.Common.RemoteID, "CALLER 7");
  const std::string file = (dir_ / "FAX1.APF").string();
  std::vector<uint16_t> flags;
  // Both pages are stored bit-reversed and, the session being fine, flagged pfHighRes; the file
  // header keeps the caller's trimmed ID.
  EXPECT_EQ(PagesOf(file, &flags), (std::vector<std::string>{Reversed(kData1), Reversed(kData2)}));
  EXPECT_EQ(flags, (std::vector<uint16_t>{qv::pfHighRes, qv::pfHighRes}));
  qv::TFaxFileHeader h;
  ASSERT_EQ(qv::ReadFaxHeader(file, h), 0);
  EXPECT_EQ(h.Station(), "CALLER 7");
}

TEST_F(RecvTest, Class20KeepsBytesAndCutsOffBadPages) {
  qv::TFaxReceiver r;
  Configure(r, qv::fcClass2_0);
  r.OneFax = true;
  modem_.Run([&](FakeModem& m) {
    // The early RING arrives during set-up; Call then reports a normal-resolution session, so both
    // stored pages get flag 0.
    Setup(m, qv::fcClass2_0, true);
    Call(m, qv::fcClass2_0, false);
    Page(m, qv::fcClass2_0, kData1, '1', '0');
    // A 5000-byte page reported with status '2' must leave nothing in the file.
    Page(m, qv::fcClass2_0, std::string(5000, '\x55'), '2', '0');
    // DLE followed by a byte other than DLE or ETX stores that byte alone.
    m.Reply("CONNECT");
    m.Expect("\x12");
    // Traced: 00 80 are stored, DLE 41 stores 41, 42 is stored, DLE DLE stores one 10, and DLE ETX
    // ends the page, giving the five bytes 00 80 41 42 10.
    m.Write(std::string("\x00\x80\x10\x41\x42\x10\x10\x10\x03", 9));
    m.Reply("+FPS:1");
    m.Reply("+FET:2");
    m.Reply("OK");
    m.Command("AT+FDR");
    HangupReport(m, qv::fcClass2_0);
  });
  ASSERT_EQ(r.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  std::vector<uint16_t> flags;
  EXPECT_EQ(PagesOf((dir_ / "FAX1.APF").string(), &flags),
            (std::vector<std::string>{kData1, std::string("\x00\x80\x41\x42\x10", 5)}));
  EXPECT_EQ(flags, (std::vector<uint16_t>{0, 0}));
  // 64 bytes, plus 16 for each of the two stored pages, plus their 9 and 5 data bytes: 110 in all,
  // so none of the refused page's 5000 bytes remain.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "FAX1.APF"),
            64u + 2 * 16 + kData1.size() + 5);
}

TEST_F(RecvTest, NewDocumentOpensANewFile) {
  qv::TFaxReceiver r;
  Configure(r, qv::fcClass2);
  r.OneFax = true;
  modem_.Run([&](FakeModem& m) {
    Setup(m, qv::fcClass2);
    Call(m, qv::fcClass2);
    // FET '1' after the first page closes FAX1.APF, and the next page opens FAX2.APF, so each file
    // holds one page.
    Page(m, qv::fcClass2, kData1, '1', '1');
    Page(m, qv::fcClass2, kData2, '1', '2');
    HangupReport(m, qv::fcClass2);
  });
  ASSERT_EQ(r.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  // The same two log events appear once for each of the two documents.
  EXPECT_EQ(Logs(), (std::vector<int>{4, 5, 4, 5}));
  EXPECT_EQ(PagesOf((dir_ / "FAX1.APF").string()), (std::vector<std::string>{Reversed(kData1)}));
  EXPECT_EQ(PagesOf((dir_ / "FAX2.APF").string()), (std::vector<std::string>{Reversed(kData2)}));
}

TEST_F(RecvTest, RefusedCallIsSkippedAndTheEngineWaitsForTheNext) {
  qv::TFaxReceiver r;
  Configure(r, qv::fcClass2);
  // With accept_ false the fixture refuses the caller once its ID is reported; the engine must
  // then send AT+FKS and ATH, log a skip and report ecFaxRejected.
  accept_ = false;
  std::atomic<bool> rearmed{false};
  modem_.Run([&](FakeModem& m) {
    Setup(m, qv::fcClass2);
    m.Reply("RING");
    m.Command("ATA");
    m.Reply("+FCON");
    m.Reply("+FTSI:\"JUNK FAX\"");
    m.Expect("AT+FKS\r");
    m.Expect("ATH\r");
    Rearm(m, qv::fcClass2);
    rearmed = true;
  });
  ASSERT_EQ(r.StartFax(), 0);
  // Without OneFax the engine stays running after the refusal, so the test waits for the per-call
  // set-up to come round again rather than for the finish.
  ASSERT_TRUE(WaitFor([&] { return rearmed.load(); }, 15000));
  ExpectScriptOk();
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveSkip}));
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxRejected}));
  EXPECT_TRUE(r.Running());
  // A refused call must not create a fax file.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "FAX1.APF"));
  r.Cancel();
  ASSERT_TRUE(WaitFinish());
  // Cancelling an engine that is waiting for a call finishes it with ecFaxCancel.
  EXPECT_EQ(Finish(), -qv::ecFaxCancel);
}

TEST_F(RecvTest, CallsThatAreNotFaxEndWithTheirCodes) {
  struct Case {
    const char* line;
    int error;
  };
  for (const Case& c : {Case{"CONNECT 2400", qv::ecFaxDataCall}, Case{"VCON", qv::ecFaxVoiceCall},
                        Case{"ERROR", qv::ecFaxBadModemResult}}) {
    SCOPED_TRACE(c.line);
    Restart();
    qv::TFaxReceiver r;
    Configure(r, qv::fcClass2);
    // foExitOnError makes the engine finish on the first failure, so each case ends with its own
    // code.
    r.Common.Options = qv::foExitOnError;
    modem_.Run([&](FakeModem& m) {
      Setup(m, qv::fcClass2);
      // NO CARRIER alone does not end the wait; each case finishes with a different code, so the
      // line after it decides the outcome.
      m.Reply("NO CARRIER");
      m.Reply(c.line);
      m.Expect("ATH\r");
    });
    ASSERT_EQ(r.StartFax(), 0);
    ASSERT_TRUE(WaitFinish());
    ExpectScriptOk();
    EXPECT_EQ(Finish(), -c.error);
    // Nothing is logged, as none of these calls ever becomes a fax receive.
    EXPECT_TRUE(Logs().empty());
  }
}

// The page the line broke off never got its status: the sender was not told
// it arrived, so the file keeps only the pages before it.
TEST_F(RecvTest, CarrierLostMidPageCutsThatPageAndWaitsForTheNextCall) {
  qv::TFaxReceiver r;
  Configure(r, qv::fcClass2);
  // The short response time-out turns the silence after the partial page into ecFaxTimeout well
  // before the script's 10000 wait for ATH runs out.
  r.Modem.ResponseTimeout = 8;
  std::atomic<bool> rearmed{false};
  modem_.Run([&](FakeModem& m) {
    Setup(m, qv::fcClass2);
    Call(m, qv::fcClass2);
    Page(m, qv::fcClass2, kData1, '1', '0');
    m.Reply("CONNECT");
    m.Expect("\x12");
    m.Write(kData2.substr(0, 5));  // and then nothing: the line went dead
    m.Expect("ATH\r", 10000);
    Rearm(m, qv::fcClass2);
    rearmed = true;
  });
  ASSERT_EQ(r.StartFax(), 0);
  ASSERT_TRUE(WaitFor([&] { return rearmed.load(); }, 20000));
  ExpectScriptOk();
  EXPECT_EQ(Errors(), (std::vector<int>{-qv::ecFaxTimeout}));
  // The call is logged as started and failed, and without foExitOnError the engine re-arms instead
  // of finishing.
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveStart, qv::lfaxReceiveFail}));
  EXPECT_EQ(PagesOf((dir_ / "FAX1.APF").string()), (std::vector<std::string>{Reversed(kData1)}));
  r.Cancel();
  ASSERT_TRUE(WaitFinish());
}

TEST_F(RecvTest, AModemFloodingPageDataIsCutOff) {
  qv::TFaxReceiver r;
  Configure(r, qv::fcClass2_0);
  r.Common.Options = qv::foExitOnError;
  // 50 writes of 4096 bytes, 204800 in all, with no DLE ETX, far exceed this cap, so the engine
  // must cut the page off with ecFaxSessionError rather than keep storing it.
  r.MaxPageBytes = 20000;
  modem_.Run([&](FakeModem& m) {
    Setup(m, qv::fcClass2_0);
    Call(m, qv::fcClass2_0, false);
    m.Reply("CONNECT");
    m.Expect("\x12");
    const std::string junk(4096, '\x55');
    for (int i = 0; i < 50; ++i) m.Write(junk);
  });
  ASSERT_EQ(r.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(Finish(), -qv::ecFaxSessionError);
  EXPECT_EQ(Logs(), (std::vector<int>{qv::lfaxReceiveStart, qv::lfaxReceiveFail}));
  // Uses the same size terms as the Class 2.0 size check: 64, one 16 for the page, and at most the
  // 20000-byte cap of data.
  EXPECT_LE(std::filesystem::file_size(dir_ / "FAX1.APF"), 64u + 16u + 20000u);
}

TEST_F(RecvTest, HangupReportDuringTheCallFailsIt) {
  qv::TFaxReceiver r;
  Configure(r, qv::fcClass2);
  r.Common.Options = qv::foExitOnError;
  modem_.Run([&](FakeModem& m) {
    Setup(m, qv::fcClass2);
    Call(m, qv::fcClass2);
    Page(m, qv::fcClass2, kData1, '1', '0');
    // An unsolicited hangup report in place of the next CONNECT ends the call; its code is kept in
    // HangupCode, and the page already stored stays in the file.
    m.Reply("+FHNG:70");
    m.Expect("ATH\r");
  });
  ASSERT_EQ(r.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), -qv::ecFaxSessionError);
  EXPECT_EQ(r.Modem.HangupCode, 70);
  EXPECT_EQ(PagesOf((dir_ / "FAX1.APF").string()), (std::vector<std::string>{Reversed(kData1)}));
}

TEST_F(RecvTest, GarbageFromTheModemIsDroppedWhileWaiting) {
  qv::TFaxReceiver r;
  Configure(r, qv::fcClass2);
  r.OneFax = true;
  modem_.Run([&](FakeModem& m) {
    Setup(m, qv::fcClass2);
    std::string junk;
    // Every byte falls between 1 and 251, so none is zero.
    for (int i = 0; i < 20000; ++i) junk.push_back(char((i * 7919) % 251 + 1));
    // With CR and LF replaced, the 20000 bytes hold no line end of their own, and the call that
    // follows must still go through.
    for (char& c : junk)
      if (c == '\r' || c == '\n') c = 'x';
    m.Write(junk);
    Call(m, qv::fcClass2);
    Page(m, qv::fcClass2, kData1, '1', '2');
    HangupReport(m, qv::fcClass2);
  });
  ASSERT_EQ(r.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
}  // namespace qvtest
