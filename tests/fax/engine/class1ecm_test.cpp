// Class 1 error correction against a scripted modem: the sender repeats the
// frames a PPR names and steps down with CTC after the fourth PPR; the
// receiver asks for the frame that came damaged and stores the page, sent
// in MMR, as MH.
#include <gtest/gtest.h>

#include <map>

#include "enginefixture.h"
#include "framebytes.h"
#include "fax/engine/ecmframes.h"
#include "fax/engine/recvfax.h"
#include "fax/engine/responses.h"
#include "fax/engine/sendfax.h"
#include "faxdoc/mhencode.h"
#include "faxdoc/mrdecode.h"
#include "faxdoc/mrencode.h"
#include "faxdoc/pagedecode.h"

namespace qvtest {
namespace {

const std::string kInit = "ATE0Q0V1X4S0=0S2=43";
const char* kFastList = "3,24,48,72,73,74,96,97,98,121,122,145,146";

// A frame as the modem delivers it: CONNECT, the frame with its check
// octets (spoiled when `good` is false), DLE ETX, OK or ERROR.
void Deliver(FakeModem& m, const std::string& frame, bool good = true) {
  const uint16_t fcs = uint16_t(qv::HdlcFcs(frame) ^ (good ? 0 : 0x0101));
  m.Reply("CONNECT");
  const std::string checked = frame + Bytes({fcs & 0xFF, fcs >> 8});
  std::string stuffed;
  qv::AppendDleStuffed(stuffed, reinterpret_cast<const uint8_t*>(checked.data()), checked.size());
  m.Write(stuffed + kEnd);
  m.Reply(good ? "OK" : "ERROR");
}

// A page of 60 rows that codes into several 64-octet frames.
qv::TFaxPageImage TestPage() {
  qv::TFaxPageImage img(1728, 60);
  uint32_t seed = 7;
  for (uint32_t y = 0; y < img.Height(); ++y)
    for (uint32_t x = 0; x < 1728; x += 3) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 7 == 0) img.SetPixel(x, y, true);
    }
  return img;
}

// The page as the sender puts it on the line: eight white rows first.
qv::TFaxPageImage OnTheLine(const qv::TFaxPageImage& page) {
  qv::TFaxPageImage img(1728, 8);
  for (uint32_t y = 0; y < page.Height(); ++y) img.AppendRow(page.RowSpan(y));
  return img;
}

class Class1EcmTest : public EngineTest {};

// The sender's frames of one transmission: FCD frames by number, until
// the three RCP and the empty frame that ends it (each answered with CONNECT,
// the end with OK).
std::map<int, std::string> TakeFrames(FakeModem& m) {
  std::map<int, std::string> frames;
  int rcps = 0;
  for (;;) {
    char end = 0;
    const std::string f = m.TakePage(end);
    EXPECT_EQ(end, '\x03');
    if (f.empty()) break;
    if (f.size() >= 4 && f.compare(0, 3, "\xFF\x03\x06") == 0) frames[uint8_t(f[3])] = f.substr(4);
    else if (f == Bytes({0xFF, 0x03, 0x86})) ++rcps;
    else ADD_FAILURE() << "unexpected frame";
    m.Reply("CONNECT");
  }
  EXPECT_EQ(rcps, 3);
  m.Reply("OK");
  return frames;
}

TEST_F(Class1EcmTest, SenderRepeatsWhatPprNamesAndStepsDownAfterTheFourth) {
  const qv::TFaxPageImage page = TestPage();
  const std::vector<std::string> records = PageRecords(page);

  qv::TFaxSender s;
  s.Common.FaxClass = qv::fcClass1;
  s.Common.StationID = "abc";
  s.Modem.InitString = kInit;
  s.Modem.DesiredBPS = 14400;
  s.Modem.ECMChar = '1';
  s.EcmFrame64 = true;
  Attach(s);
  AddJob({"5551234", MakeFax("one.apf", {records}), ""});

  std::map<int, std::string> frames;
  int count = 0;
  std::vector<size_t> resent;
  modem_.Run([&](FakeModem& m) {
    m.Command(kInit);
    m.Reply("OK");
    m.Command("AT+FCLASS=1");
    m.Reply("OK");
    m.Command("AT+FTM=?");
    m.Reply("24,48,72,73,74,96,97,98,121,122,145,146");
    m.Reply("OK");
    m.Command("AT+FTH=?");
    m.Reply(kFastList);
    m.Reply("OK");
    m.Command("AT+FCLASS=1");
    m.Reply("OK");
    m.Command("ATDT5551234");
    // A remote with V.17, MR, ECM and T.6.
    Deliver(m, Bytes({0xFF, 0x13, 0x80, 0x00, 0xAC, 0xF8, 0x44}));
    m.Command("AT+FTH=3");
    m.Reply("CONNECT");
    m.Expect(Bytes({0xFF, 0x03, 0x43}) + std::string(17, ' ') + "CBA" + kEnd);
    m.Reply("CONNECT");
    // DCS: 14400 V.17, no scan time, ECM with 64-octet frames, T.6.
    m.Expect(Bytes({0xFF, 0x13, 0x83, 0x00, 0x22, 0xF8, 0x4C}) + kEnd);
    m.Reply("OK");
    m.Command("AT+FTM=145");
    m.Reply("CONNECT");
    char end = 0;
    m.TakePage(end);
    m.Reply("OK");
    m.Command("AT+FRH=3");
    Deliver(m, Bytes({0xFF, 0x13, 0x84}));
    m.Command("AT+FTH=146");
    m.Reply("CONNECT");
    frames = TakeFrames(m);
    count = int(frames.size());
    const std::string pps = Bytes({0xFF, 0x13, 0xBF, 0x2F, 0x00, 0x00, count - 1}) + kEnd;
    for (int ppr = 1; ppr <= 4; ++ppr) {
      m.TakeControlFrame(pps);
      m.Command("AT+FRH=3");
      // Frames 1 and 3 (and one past the partial page, which is ignored).
      qv::TEcmFrameMap map{};
      qv::MapSet(map, 1);
      if (ppr == 1) qv::MapSet(map, 3);
      qv::MapSet(map, 250);
      const qv::THdlcFrame f = qv::BuildPpr(map);
      Deliver(m, Bytes({0xFF, 0x13, 0xBC}) + f.Info);
      if (ppr == 4) break;
      m.Command("AT+FTH=146");
      m.Reply("CONNECT");
      const auto again = TakeFrames(m);
      resent.push_back(again.size());
      for (const auto& [n, data] : again) EXPECT_EQ(frames[n], data) << n;
    }
    // The fourth PPR: CTC to 12000, then the frames again with a long training.
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0x13, 0x00, 0x28}) + kEnd);
    m.Command("AT+FRH=3");
    Deliver(m, Bytes({0xFF, 0x13, 0xC4}));
    m.Command("AT+FTH=121");
    m.Reply("CONNECT");
    resent.push_back(TakeFrames(m).size());
    m.TakeControlFrame(pps);
    m.Command("AT+FRH=3");
    Deliver(m, Bytes({0xFF, 0x13, 0x8C}));
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0xFB}) + kEnd);
    m.Command("ATH");
    m.Reply("OK");
  });
  ASSERT_EQ(s.StartFax(), 0);
  ASSERT_TRUE(WaitFinish(30000));
  ExpectScriptOk();
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(s.Modem.Session.BPS, 12000);
  EXPECT_GT(count, 4);
  EXPECT_EQ(resent, (std::vector<size_t>{2, 1, 1, 1}));
  // The frames in order are the page in MMR.
  std::string data;
  for (const auto& [n, d] : frames) data += d;
  qv::TFaxPageImage got;
  ASSERT_EQ(qv::DecodeMmrPage({reinterpret_cast<const uint8_t*>(data.data()), data.size()}, 1728, got), 0);
  EXPECT_TRUE(got == OnTheLine(page));
}

TEST_F(Class1EcmTest, ReceiverAsksForTheDamagedFrameAndKeepsThePageAsMh) {
  const qv::TFaxPageImage page = TestPage();
  const std::vector<uint8_t> mmr = qv::EncodeMmrPage(page);
  std::vector<std::string> frames;
  for (size_t at = 0; at < mmr.size(); at += 64) {
    std::string f = Bytes({0xFF, 0x03, 0x06, int(frames.size())});
    f.append(reinterpret_cast<const char*>(mmr.data()) + at, std::min<size_t>(64, mmr.size() - at));
    frames.push_back(f);
  }
  ASSERT_GT(frames.size(), 3u);
  const int n = int(frames.size());

  qv::TFaxReceiver r;
  r.Common.FaxClass = qv::fcClass1;
  r.Common.StationID = "QV RX";
  r.Common.Options = qv::foExitOnError;
  r.Modem.InitString = kInit;
  r.Modem.DesiredBPS = 9600;
  r.Modem.ECMChar = '1';
  r.OneFax = true;
  r.FrameWaitTicks = 18;
  Attach(r);
  modem_.Run([&](FakeModem& m) {
    m.Command(kInit);
    m.Reply("OK");
    m.Command("AT+FCLASS=1");
    m.Reply("OK");
    m.Command("AT+FRM=?");
    m.Reply("24,48,72,96");
    m.Reply("OK");
    m.Command("AT+FRH=?");
    m.Reply(kFastList);
    m.Reply("OK");
    m.Command("AT+FCLASS=1");
    m.Reply("OK");
    m.Reply("RING");
    m.Command("ATA");
    m.Reply("CONNECT");
    m.Expect(Bytes({0xFF, 0x03, 0x40}) + std::string(15, ' ') + "XR VQ" + kEnd);
    m.Reply("CONNECT");
    // DIS: 9600, fine, 2-D; ECM and T.6.
    m.Expect(Bytes({0xFF, 0x13, 0x80, 0x00, 0xCE, 0xF9, 0x44}) + kEnd);
    m.Reply("OK");
    m.Command("AT+FRH=3");
    Deliver(m, Bytes({0xFF, 0x03, 0x43}) + "          1 ETOMER  ");
    m.Command("AT+FRH=3");
    // DCS: 9600, ECM with 64-octet frames, T.6.
    Deliver(m, Bytes({0xFF, 0x13, 0x83, 0x00, 0x06, 0xF8, 0x4C}));
    m.Command("AT+FRM=96");
    m.Reply("CONNECT");
    m.Write(std::string(1000, '\0') + kEnd);
    m.Reply("NO CARRIER");
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0x84}) + kEnd);
    // The partial page; frame 1 comes damaged.
    for (int i = 0; i < n; ++i) {
      m.Command("AT+FRH=96");
      Deliver(m, frames[size_t(i)], i != 1);
    }
    for (int i = 0; i < 3; ++i) {
      m.Command("AT+FRH=96");
      Deliver(m, Bytes({0xFF, 0x03, 0x86}));
    }
    m.Command("AT+FRH=96");
    m.Reply("NO CARRIER");
    const std::string pps = Bytes({0xFF, 0x13, 0xBE, 0x2E, 0x00, 0x00, n - 1});
    m.Command("AT+FRH=3");
    Deliver(m, pps);
    m.Command("AT+FTH=3");
    m.Reply("CONNECT");
    qv::TEcmFrameMap map{};
    qv::MapSet(map, 1);
    m.Expect(qv::EncodeFrame(qv::BuildPpr(map)));
    m.Reply("OK");
    m.Command("AT+FRH=96");
    Deliver(m, frames[1]);
    m.Command("AT+FRH=96");
    Deliver(m, Bytes({0xFF, 0x03, 0x86}));
    m.Command("AT+FRH=96");
    m.Reply("NO CARRIER");
    m.Command("AT+FRH=3");
    Deliver(m, pps);
    m.TakeControlFrame(Bytes({0xFF, 0x13, 0x8C}) + kEnd);
    m.Command("AT+FRH=3");
    Deliver(m, Bytes({0xFF, 0x13, 0xFB}));
    m.Command("ATH");
    m.Reply("OK");
  });
  ASSERT_EQ(r.StartFax(), 0);
  const bool finished = WaitFinish(30000);
  modem_.Stop();
  ExpectScriptOk();
  ASSERT_TRUE(finished);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(r.Common.TotalPages, 1);
  qv::TFaxPageImage got;
  ASSERT_EQ(qv::DecodeApfPageImage((dir_ / "FAX1.APF").string(), 1, got), 0);
  got.HighRes = false;
  EXPECT_TRUE(got == page);
}

}  // namespace
}  // namespace qvtest
