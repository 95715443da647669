// Codings and error correction with Class 2 and Class 2.0 modems: the
// engine asks the modem what it offers, asks for 2-D (T.6 with error
// correction) and error correction when wanted, codes its page in what the
// session report (+FDCS / +FCS) names, and keeps a page that arrives in MMR
// as MH.
#include <gtest/gtest.h>

#include "enginefixture.h"
#include "fax/engine/recvfax.h"
#include "fax/engine/sendfax.h"
#include "faxdoc/mhencode.h"
#include "faxdoc/mrdecode.h"
#include "faxdoc/mrencode.h"
#include "faxdoc/pagedecode.h"

namespace qvtest {
namespace {

const std::string kInit = "ATE0Q0V1X4S0=0S2=43";
const char* kAllCaps = "(0,1),(0-5),(0-2),(0-2),(0-3),(0-2),(0),(0-7)";

qv::TFaxPageImage TestPage() {
  qv::TFaxPageImage img(1728, 40);
  for (uint32_t y = 0; y < img.Height(); ++y)
    for (uint32_t x = (y * 37) % 50; x < 1728; x += 50 + y % 7) img.SetPixel(x, y, true);
  return img;
}

TEST(Class2Coding, WhatWeAskTheModemFor) {
  struct Case {
    const char* caps;
    bool ecm;
    char df, ec;
  };
  for (const Case& c : {Case{kAllCaps, true, '3', '2'}, Case{kAllCaps, false, '1', '0'},
                        Case{"(0,1),(0-5),(0-2),(0-2),(0,1),(0,1),(0),(0-7)", true, '1', '1'},
                        Case{"(0,1),(0-5),(0-2),(0-2),(0),(0),(0),(0-7)", true, '0', '0'},
                        Case{"0,5,0,2,0,0,0,7", true, '0', '0'}, Case{"", true, '0', '0'}}) {
    SCOPED_TRACE(c.caps);
    const qv::TClass2Coding coding = qv::ChooseClass2Coding(c.caps, c.ecm);
    EXPECT_EQ(coding.DataFormat, c.df);
    EXPECT_EQ(coding.ErrorCorrection, c.ec);
  }
  EXPECT_EQ(qv::AllowedValues(kAllCaps, 1), 0x3F);
  EXPECT_EQ(qv::AllowedValues(kAllCaps, 6), 0x01);
  EXPECT_EQ(qv::AllowedValues(kAllCaps, 8), 0);
  EXPECT_EQ(qv::AllowedValues("(0,1),(1,3-4)", 1), 0x1A);
}

class Class2CodingTest : public EngineTest {};

// Class 2.0, error correction wanted, a modem that offers everything: the
// engine asks for MMR and ECM, the remote takes MR only, and the page goes
// out in MR behind its white lines.
TEST_F(Class2CodingTest, SenderCodesThePageAsTheSessionSays) {
  const qv::TFaxPageImage page = TestPage();
  const std::vector<std::string> records = PageRecords(page);
  qv::TFaxSender s;
  s.Common.FaxClass = qv::fcClass2_0;
  s.Common.StationID = "qv test";
  s.Modem.InitString = kInit;
  s.Modem.ECMChar = '1';
  Attach(s);
  AddJob({"5551234", MakeFax("one.apf", {records}), ""});
  std::string data;
  char end = 0;
  modem_.Run([&](FakeModem& m) {
    m.Command(kInit);
    m.Reply("OK");
    m.Command("AT+FCLASS=2.0");
    m.Reply("OK");
    m.Command("AT+FCC=?");
    m.Reply(kAllCaps);
    m.Reply("OK");
    m.Command("AT+FCLASS=2.0");
    m.Reply("OK");
    m.Command("AT+FLI=\"QV TEST\"");
    m.Reply("OK");
    m.Command("AT+FLO=2");
    m.Reply("OK");
    m.Command("AT+FNR=1,1,1,0");
    m.Reply("OK");
    m.Command("AT+FIS=0,3,0,2,3,2,0,0");
    m.Reply("OK");
    m.Command("ATDT5551234");
    m.Reply("+FCO");
    m.Reply("+FIS:1,5,0,2,1,0,0,0");
    m.Reply("OK");
    m.Command("AT+FDT");
    m.Reply("+FCS:0,3,0,2,1,0,0,0");
    m.Reply("CONNECT");
    data = m.TakePage(end);
    m.Reply("OK");
    m.Reply("+FHS:00");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(end, '.');
  EXPECT_EQ(s.Modem.Session.Coding, qv::TFaxCoding::MR);
  qv::TFaxPageImage got;
  ASSERT_EQ(qv::DecodeMrPage({reinterpret_cast<const uint8_t*>(data.data()), data.size()}, 1728, got), 0);
  ASSERT_EQ(got.Height(), page.Height() + 8);
  for (uint32_t y = 0; y < page.Height(); ++y)
    EXPECT_TRUE(std::equal(page.RowSpan(y).begin(), page.RowSpan(y).end(), got.RowSpan(y + 8).begin())) << y;
}

// Class 2, error correction wanted: the engine offers MMR and ECM; a page
// that comes in MMR (bit-reversed, as Class 2 modems hand data over) is
// kept as MH.
TEST_F(Class2CodingTest, ReceiverKeepsAnMmrPageAsMh) {
  const qv::TFaxPageImage page = TestPage();
  std::string mmr;
  for (uint8_t b : qv::EncodeMmrPage(page)) mmr.push_back(char(qv::ReverseBits(b)));
  qv::TFaxReceiver r;
  r.Common.FaxClass = qv::fcClass2;
  r.Common.StationID = "QV RX";
  r.Modem.InitString = kInit;
  r.Modem.ECMChar = '1';
  r.OneFax = true;
  Attach(r);
  modem_.Run([&](FakeModem& m) {
    m.Command(kInit);
    m.Reply("OK");
    m.Command("AT+FCLASS=2");
    m.Reply("OK");
    m.Command("AT+FDCC=?");
    m.Reply(kAllCaps);
    m.Reply("OK");
    m.Command("AT+FCR=1");
    m.Reply("OK");
    m.Command("AT+FLID=\"QV RX\"");
    m.Reply("OK");
    m.Command("AT+FAA=0");
    m.Reply("OK");
    m.Command("AT+FCLASS=2");
    m.Reply("OK");
    m.Command("AT+FDCC=1,3,0,2,3,2,0,0");
    m.Reply("OK");
    m.Reply("RING");
    m.Command("ATA");
    m.Reply("+FCON");
    m.Reply("+FTSI:\"CALLER\"");
    m.Reply("+FDCS:0,3,0,2,3,2,0,0");
    m.Reply("OK");
    m.Command("AT+FDR");
    m.Reply("CONNECT");
    m.Expect("\x12");
    m.GivePage(mmr);
    m.Reply("+FPTS:1");
    m.Reply("+FET:2");
    m.Reply("OK");
    m.Command("AT+FDR");
    m.Reply("+FHNG:0");
    m.Reply("OK");
  });
  ASSERT_EQ(r.StartFax(), 0);
  ASSERT_TRUE(WaitFinish());
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  EXPECT_TRUE(r.Modem.Session.ECM);
  qv::TFaxPageImage got;
  ASSERT_EQ(qv::DecodeApfPageImage((dir_ / "FAX1.APF").string(), 1, got), 0);
  EXPECT_TRUE(got == page);
}

}  // namespace
}  // namespace qvtest
