// Class 1 control frames: building, reading, DIS/DCS fields and speed tables.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "fax/engine/hdlc.h"
#include "framebytes.h"

namespace {

using namespace qv;
using qvtest::Bytes;

TEST(Class1Hdlc, IdFramesGoOutReversedBehindBlanks) {
  const THdlcFrame f = IdFrame(kFcfTSI, "ABC");
  EXPECT_EQ(f.Info, std::string(17, ' ') + "CBA");
  EXPECT_EQ(EncodeFrame(f), Bytes({0xFF, 0x03, 0x43}) + std::string(17, ' ') + "CBA" +
                                Bytes({0x10, 0x03}));
  EXPECT_EQ(RemoteIdOf(f), "ABC");
  // Longer IDs keep their first 20 characters; an empty one is all blanks.
  EXPECT_EQ(IdFrame(kFcfCSI, "123456789012345678901234").Info, "09876543210987654321");
  EXPECT_EQ(IdFrame(kFcfCSI, "").Info, std::string(20, ' '));
  // A received ID frame with the modem's two check bytes behind it.
  THdlcFrame got;
  got.Info = std::string(13, ' ') + "4321 94" + Bytes({0x12, 0x34});
  EXPECT_EQ(RemoteIdOf(got), "49 1234");
}

TEST(Class1Hdlc, DleInsideFramesIsStuffedAndUnstuffed) {
  THdlcFrame f;
  f.Final = true;
  f.Fcf = kFcfDCS;
  f.Info = Bytes({0x10, 0x03, 0x10, 0x00});
  const std::string wire = EncodeFrame(f);
  EXPECT_EQ(wire, Bytes({0xFF, 0x13, 0x83, 0x10, 0x10, 0x03, 0x10, 0x10, 0x00, 0x10, 0x03}));
  // Noise before the address is dropped; the modem's "OK" follows the frame.
  THdlcCollector c;
  int ends = 0;
  for (char ch : Bytes({0x00, 0x41}) + wire + "\r\nOK\r\n")
    if (c.Add(uint8_t(ch))) ++ends;
  EXPECT_EQ(ends, 1);
  ASSERT_TRUE(c.Valid());
  EXPECT_TRUE(c.Frame().Final);
  EXPECT_EQ(c.Frame().Fcf, 0x83);
  EXPECT_EQ(c.Frame().Info, f.Info);
  // DLE SUB stands for two DLEs; a frame shorter than address, control, FCF
  // or without an address is reported but not valid.
  c.Clear();
  for (int b : {0xFF, 0x03, 0x40, 0x10, 0x1A, 0x10}) c.Add(uint8_t(b));
  EXPECT_TRUE(c.Add(0x03));
  EXPECT_EQ(c.Frame().Info, Bytes({0x10, 0x10}));
  for (const std::string& bad : {Bytes({0xFF, 0x13, 0x10, 0x03}), Bytes({0x13, 0x84, 0x10, 0x03})}) {
    c.Clear();
    bool ended = false;
    for (char ch : bad) ended = c.Add(uint8_t(ch));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(c.Valid());
  }
  // A frame longer than the buffer lost its head: it is not valid, however
  // much its tail looks like a frame (a long NSF with 0xFF and a CFR-like
  // byte near its end must not pass for a CFR).  Noise before a frame is
  // no frame's head: a long run of it leaves the frame after it valid.  The
  // collector is ready for the next frame either way.
  const std::string cfr = Bytes({0xFF, 0x13, 0x84, 0x10, 0x03});
  const std::string nsf = Bytes({0xFF, 0x03, 0x20}) + std::string(200, 'n') + cfr;
  const std::string noise = std::string(300, 'n') + cfr;
  for (const auto& [what, bytes, valid] :
       {std::tuple{"long NSF", nsf, false}, std::tuple{"noise first", noise, true},
        std::tuple{"endless address bytes", std::string(1000, '\xFF') + cfr, false}}) {
    c.Clear();
    bool ended = false;
    for (char ch : bytes) ended = c.Add(uint8_t(ch));
    EXPECT_TRUE(ended) << what;
    EXPECT_EQ(c.Valid(), valid) << what;
    if (valid) {
      EXPECT_EQ(c.Frame().Fcf, 0x84) << what;
    }
    bool again = false;
    for (char ch : cfr) again = c.Add(uint8_t(ch));
    EXPECT_TRUE(again && c.Valid() && c.Frame().Fcf == 0x84) << what;
  }
}

TEST(Class1Hdlc, FcfValues) {
  struct Case {
    int fcf;
    TFrameKind kind;
  };
  for (const Case& c : {Case{0x80, TFrameKind::DIS}, Case{0x81, TFrameKind::DIS},
                        Case{0x40, TFrameKind::ID}, Case{0x43, TFrameKind::ID},
                        Case{0x82, TFrameKind::DCS}, Case{0x83, TFrameKind::DCS},
                        Case{0x85, TFrameKind::CFR}, Case{0x44, TFrameKind::FTT},
                        Case{0x4D, TFrameKind::RTN}, Case{0x8C, TFrameKind::MCF},
                        Case{0xCC, TFrameKind::RTP}, Case{0xFA, TFrameKind::DCN},
                        Case{0xFB, TFrameKind::DCN}, Case{0x2F, TFrameKind::Other},
                        Case{0x4F, TFrameKind::Other}})
    EXPECT_EQ(KindOfFcf(uint8_t(c.fcf)), c.kind) << std::hex << c.fcf;
}

TEST(Class1Hdlc, DisAndDcsFields) {
  // Our DIS at each top speed (2-D coding offered).
  struct DisCase {
    int speed, byte2;
  };
  for (const DisCase& c : {DisCase{1, 0xC2}, DisCase{2, 0xCA}, DisCase{3, 0xCE},
                           DisCase{4, 0xCE}, DisCase{5, 0xEE}, DisCase{6, 0xEE}}) {
    const THdlcFrame f = BuildDIS(c.speed);
    EXPECT_TRUE(f.Final);
    EXPECT_EQ(f.Fcf, 0x80);
    EXPECT_EQ(f.Info, Bytes({0x00, c.byte2, 0xF9, 0x00})) << c.speed;
  }
  // DCS: speed bits, fine, wide and the scan-time bits, and back again.
  struct DcsCase {
    int speed;
    bool fine, wide;
    int scan, byte2, byte3;
  };
  for (const DcsCase& c :
       {DcsCase{4, false, false, 0, 0x06, 0xF8}, DcsCase{6, true, false, 3, 0x62, 0xA8},
        DcsCase{2, false, true, 7, 0x0A, 0xC9}, DcsCase{1, true, false, 5, 0x42, 0x88},
        DcsCase{3, false, false, 1, 0x0E, 0x98}, DcsCase{5, false, false, 6, 0x2A, 0xC8}}) {
    const THdlcFrame f = BuildDCS(c.speed, c.fine, c.wide, c.scan);
    EXPECT_EQ(f.Fcf, 0x83);
    EXPECT_EQ(f.Info, Bytes({0x00, c.byte2, c.byte3, 0x00})) << c.speed << " " << c.scan;
    const TDcsParams p = DecodeDCS(f.Info);
    EXPECT_EQ(p.Speed, c.speed);
    EXPECT_EQ(p.Fine, c.fine);
    EXPECT_EQ(p.Wide, c.wide);
  }
  // Received DCS speed bits (T.30 bits 11 to 14): with bit 14 the
  // modulation is V.17 at every rate, and the receiver's AT+FRM codes say so.
  struct RxCase {
    int bits, speed;
    bool v17;
    const char *longCode, *shortCode;
  };
  for (const RxCase& c : {RxCase{0x00, 1, false, "24", "24"}, RxCase{0x08, 2, false, "48", "48"},
                          RxCase{0x0C, 3, false, "72", "72"}, RxCase{0x04, 4, false, "96", "96"},
                          RxCase{0x2C, 3, true, "73", "74"}, RxCase{0x24, 4, true, "97", "98"},
                          RxCase{0x28, 5, true, "121", "122"}, RxCase{0x20, 6, true, "145", "146"}}) {
    const TDcsParams p = DecodeDCS(Bytes({0x00, 0x42 | c.bits, 0x88, 0x00}));
    EXPECT_EQ(p.Speed, c.speed) << c.bits;
    EXPECT_EQ(p.V17, c.v17) << c.bits;
    EXPECT_TRUE(p.Fine);
    EXPECT_EQ(std::string(LongTrainCode(p.Speed, p.V17)), c.longCode) << c.bits;
    EXPECT_EQ(std::string(ShortTrainCode(p.Speed, p.V17)), c.shortCode) << c.bits;
  }
  // A remote DIS offering V.17 with fine, wide A4+B4, scan code 0.
  const TDisCaps caps = DecodeDIS(Bytes({0x00, 0x6E, 0x71, 0x00, 0x55, 0xAA}));
  EXPECT_EQ(caps.Speeds, 0x7E);
  EXPECT_TRUE(caps.Fine);
  EXPECT_TRUE(caps.Wide);
  EXPECT_EQ(caps.ScanCode, 0);
  // V.27ter only, truncated frame: the missing bytes count as zero.
  const TDisCaps slow = DecodeDIS(Bytes({0x00, 0x08}));
  EXPECT_EQ(slow.Speeds, kBaseSpeeds);
  EXPECT_FALSE(slow.Fine);
  EXPECT_EQ(slow.ScanCode, 5);
  EXPECT_EQ(DecodeDIS(Bytes({0x00, 0x04})).Speeds, kBaseSpeeds | (1u << 4));
}

// T.30 bits 16 (2-D), 27 (ECM), 28 (64-octet frames) and 31 (T.6): what
// we offer, what a remote's DIS offers, what the sender picks and how the
// DCS carries it to the receiver.
TEST(Class1Hdlc, CodingAndErrorCorrectionBits) {
  using qv::TFaxCoding;
  EXPECT_EQ(BuildDIS(4, {false, false, false}).Info, Bytes({0x00, 0x4E, 0xF9, 0x00}));
  EXPECT_EQ(BuildDIS(4, {true, true, true}).Info, Bytes({0x00, 0xCE, 0xF9, 0x44}));
  // T.6 is not offered without error correction.
  EXPECT_EQ(BuildDIS(4, {true, false, true}).Info, Bytes({0x00, 0xCE, 0xF9, 0x00}));

  struct Case {
    const char* what;
    std::string dis;
    bool wantEcm, modemEcm;
    TFaxCoding coding;
    bool ecm;
  };
  const Case cases[] = {
      {"MH only", Bytes({0x00, 0x4E, 0xF8, 0x00}), true, true, TFaxCoding::MH, false},
      {"MR", Bytes({0x00, 0xCE, 0xF8, 0x00}), true, true, TFaxCoding::MR, false},
      {"MR and ECM", Bytes({0x00, 0xCE, 0xF8, 0x04}), true, true, TFaxCoding::MR, true},
      {"all", Bytes({0x00, 0xCE, 0xF8, 0x44}), true, true, TFaxCoding::MMR, true},
      {"MMR without ECM counts for nothing", Bytes({0x00, 0x4E, 0xF8, 0x40}), true, true, TFaxCoding::MH, false},
      {"we do not want ECM", Bytes({0x00, 0xCE, 0xF8, 0x44}), false, true, TFaxCoding::MR, false},
      {"our modem cannot", Bytes({0x00, 0xCE, 0xF8, 0x44}), true, false, TFaxCoding::MR, false},
      {"byte 4 without the extend bit", Bytes({0x00, 0xCE, 0x78, 0x44}), true, true, TFaxCoding::MR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TDcsCoding choice = ChooseCoding(DecodeDIS(c.dis), c.wantEcm, c.modemEcm);
    EXPECT_EQ(choice.Coding, c.coding);
    EXPECT_EQ(choice.ECM, c.ecm);
    for (bool frame64 : {false, true}) {
      TDcsCoding sent = choice;
      sent.Frame64 = frame64 && sent.ECM;
      const TDcsParams p = DecodeDCS(BuildDCS(6, true, false, 0, sent).Info);
      EXPECT_EQ(p.Coding, c.coding);
      EXPECT_EQ(p.ECM, c.ecm);
      EXPECT_EQ(p.Frame64, sent.Frame64);
      EXPECT_EQ(p.Speed, 6);
      EXPECT_TRUE(p.Fine);
    }
  }
  EXPECT_EQ(BuildDCS(4, false, false, 0, {TFaxCoding::MMR, true, true}).Info, Bytes({0x00, 0x06, 0xF8, 0x4C}));
  EXPECT_EQ(BuildDCS(4, false, false, 0, {TFaxCoding::MR, false, false}).Info, Bytes({0x00, 0x86, 0xF8, 0x00}));
}

TEST(Class1Hdlc, ScanTimesAndMinimumBytes) {
  const int codeOfBits[8] = {5, 1, 3, 4, 7, 6, 2, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ScanCodeOfBits(uint8_t(i << 4)), codeOfBits[i]);
  // What a DCS writes decodes to a code whose time is the same for that
  // resolution (T.30 halves some times in fine).
  for (int code = 0; code < 8; ++code)
    for (bool fine : {false, true})
      EXPECT_EQ(MinBytesPerLine(ScanCodeOfBits(ScanBitsForDcs(code, fine)), fine, 9600),
                MinBytesPerLine(code, fine, 9600))
          << code << fine;
  EXPECT_EQ(MinBytesPerLine(7, false, 14400), 72);
  EXPECT_EQ(MinBytesPerLine(4, true, 9600), 12);
  EXPECT_EQ(MinBytesPerLine(2, false, 2400), 3);
  EXPECT_EQ(MinBytesPerLine(0, true, 14400), 0);
}

TEST(Class1Hdlc, SpeedsAndModulationCodes) {
  EXPECT_EQ(ParseSpeedList("24,48,72,73,74,96,97,98,121,122,145,146"), 0x7E);
  EXPECT_EQ(ParseSpeedList("(24,48,72,96)"), 0x1E);
  EXPECT_EQ(ParseSpeedList("24,48,1450,14"), kBaseSpeeds);
  EXPECT_EQ(HighestSpeed(0x1E), 4);
  // A remote offering 14400 with 9600 wanted gives 9600 and "96".
  const TSpeedSet all = 0x7E;
  const int s = ChooseSpeed(all, DecodeDIS(Bytes({0, 0x6E, 0xF9, 0})).Speeds, 9600);
  EXPECT_EQ(s, 4);
  EXPECT_EQ(std::string(LongTrainCode(s)), "96");
  EXPECT_EQ(BuildDCS(s, false, false, 0).Info[1] & 0x3C, 0x04);
  EXPECT_EQ(ChooseSpeed(all, all, 14400), 6);
  EXPECT_EQ(ChooseSpeed(0x1E, all, 14400), 4);
  EXPECT_EQ(ChooseSpeed(all, all, 1200), 1);
  // Falling back only through speeds both sides have.
  EXPECT_EQ(LowerSpeed(all, all, 4), 3);
  EXPECT_EQ(LowerSpeed(all, kBaseSpeeds | (1u << 4), 4), 2);
  EXPECT_EQ(LowerSpeed(all, all, 1), 0);
  EXPECT_EQ(std::string(LongTrainCode(5)), "121");
  EXPECT_EQ(std::string(ShortTrainCode(6)), "146");
  EXPECT_EQ(std::string(ShortTrainCode(7)), "");
  EXPECT_EQ(BitRateOfSpeed(3), 7200);
}

}  // namespace
