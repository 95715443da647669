// The modem response collector and the parsers of reported parameters.
#include <gtest/gtest.h>

#include "fax/engine/faxsession.h"
#include "fax/engine/responses.h"

namespace {

using namespace qv;

// Feeds the bytes one at a time; Add returns true when a line is complete, and Line() then returns
// it.
std::vector<std::string> Collect(const std::string& in) {
  TResponseCollector c;
  std::vector<std::string> lines;
  for (char ch : in)
    if (c.Add(uint8_t(ch))) lines.push_back(c.Line());
  return lines;
}

TEST(Responses, CollectorSplitsTrimsAndDropsEmptyLines) {
  // Leading and trailing blanks are trimmed and empty lines dropped, but a CR inside a line is
  // kept, so CONN\rECT stays one line.
  EXPECT_EQ(Collect("\r\nOK\r\n\r\n  +FCON \r\nCONN\rECT\r\n"),
            (std::vector<std::string>{"OK", "+FCON", "CONN\rECT"}));
  // A doubled CR before the LF still yields a single RING and no empty line.
  EXPECT_EQ(Collect("\r\r\nRING\r\n"), (std::vector<std::string>{"RING"}));
  // A line longer than the buffer keeps its last 128 characters.
  const auto lines = Collect(std::string(300, 'A') + "B\r\n");
  ASSERT_EQ(lines.size(), 1u);
  // 301 characters come back as 126 ending in B, so the characters dropped are the earliest ones.
  EXPECT_EQ(lines[0].size(), 126u);
  EXPECT_EQ(lines[0].back(), 'B');
}

TEST(Responses, SessionParameters) {
  struct Case {
    const char* line;
    bool fine;
    int bps;
    bool wide, ecm;
    int scan, minBytes;
  };
  // The first field gives Fine, the second the bit rate (0 is 2400, 3 is 9600, 4 is 12000, 5 is
  // 14400), the third Wide, a nonzero sixth ECM, and the eighth the scan code; missing fields and
  // the out-of-range 9s keep 9600 bit/s and scan 0, and a blank after the colon is accepted.
  for (const Case& c : {Case{"+FDCS:0,3,0,2,0,0,0,0", false, 9600, false, false, 0, 0},
                        Case{"+FDCS: 1,5,1,2,0,1,0,3", true, 14400, true, true, 3, 18},
                        Case{"+FCS:0,0,0,2,0,2,0,7", false, 2400, false, true, 7, 12},
                        Case{"+FIS:1,4", true, 12000, false, false, 0, 0},
                        Case{"+FDIS", false, 9600, false, false, 0, 0},
                        Case{"+FDCS:0,9,0,2,0,0,0,9", false, 9600, false, false, 0, 0}}) {
    SCOPED_TRACE(c.line);
    const TSessionParams p = ParseSessionParams(c.line);
    EXPECT_EQ(p.Fine, c.fine);
    EXPECT_EQ(p.BPS, c.bps);
    EXPECT_EQ(p.Wide, c.wide);
    EXPECT_EQ(p.ECM, c.ecm);
    EXPECT_EQ(p.ScanCode, c.scan);
    // MinBytesPerLine follows scan code and rate: scan 3 at 14400 gives 18, scan 7 at 2400 gives
    // 12, and scan 0 gives 0.
    EXPECT_EQ(p.MinBytesPerLine, c.minBytes);
  }
}

TEST(Responses, StationIDsAndSmallFields) {
  // StripID drops the quotes and surrounding blanks, loses the trailing !!, cuts the ID to 20
  // characters, and gives an empty string when there is no colon.
  EXPECT_EQ(StripID("+FCSI:\"  REMOTE 1 \""), "REMOTE 1");
  EXPECT_EQ(StripID("+FTSI: +49 30 1234!!"), "+49 30 1234");
  EXPECT_EQ(StripID("+FTI:\"12345678901234567890123\""), "12345678901234567890");
  EXPECT_EQ(StripID("+FCSI"), "");
  // CharAfterColon skips a blank after the colon and returns 0 when nothing follows it.
  EXPECT_EQ(CharAfterColon("+FPTS:2,1000"), '2');
  EXPECT_EQ(CharAfterColon("+FET: 1"), '1');
  EXPECT_EQ(CharAfterColon("+FET:"), 0);
  EXPECT_EQ(HangupCodeOf("+FHNG:50"), 50);
  EXPECT_EQ(HangupCodeOf("+FHS:00"), 0);
  // An overflowing code is capped at 99999, and the Class 2.0 form 00 reads as 0.
  EXPECT_EQ(HangupCodeOf("+FHNG:99999999999"), 99999);
  for (auto [bps, code] : {std::pair{2400, '0'}, {4800, '1'}, {7200, '2'}, {9600, '3'}, {12000, '4'},
                           {14400, '5'}, {19200, '3'}}) {
    EXPECT_EQ(BitRateCode(bps), code);
  }
}

TEST(Responses, ClassLists) {
  // Each class is one bit at its enum position.
  const uint8_t c1 = 1u << fcClass1, c2 = 1u << fcClass2, c20 = 1u << fcClass2_0;
  EXPECT_EQ(ParseClassList("0,1,2,2.0"), c1 | c2 | c20);
  EXPECT_EQ(ParseClassList("+FCLASS: (0,1,2)"), c1 | c2);
  // 1.0, 0 and 8 set no bit, and the +FCLASS: prefix and parentheses are skipped.
  EXPECT_EQ(ParseClassList("0,1,1.0,2.0"), c1 | c20);
  EXPECT_EQ(ParseClassList("0,8"), 0);
  // BestClass prefers Class 2 over Class 1 and gives fcUnknown for an empty set.
  EXPECT_EQ(TFaxSession::BestClass(c1 | c2), fcClass2);
  EXPECT_EQ(TFaxSession::BestClass(c1), fcClass1);
  EXPECT_EQ(TFaxSession::BestClass(0), fcUnknown);
}

TEST(Responses, InitStringVariants) {
  // Only the digit after X changes: it is 2, plus 2 when the second flag is set, minus 1 when the
  // first is, so it runs from X1 to X4.
  EXPECT_EQ(ModemInitString(true, false), "ATE0Q0V1X1S0=0S2=43");
  EXPECT_EQ(ModemInitString(false, false), "ATE0Q0V1X2S0=0S2=43");
  EXPECT_EQ(ModemInitString(true, true), "ATE0Q0V1X3S0=0S2=43");
  EXPECT_EQ(ModemInitString(false, true), "ATE0Q0V1X4S0=0S2=43");
}

TEST(Responses, DleFramingAndBitOrder) {
  std::string stuffed;
  const uint8_t data[] = {0x10, 0x03, 0x10, 0x10, 0x41};
  AppendDleStuffed(stuffed, data, sizeof data);
  // Each 0x10 is doubled and the 0x03 left alone, so five bytes become eight.
  EXPECT_EQ(stuffed, std::string("\x10\x10\x03\x10\x10\x10\x10\x41", 8));
  TDleUnstuffer u;
  std::string out;
  bool ended = false;
  // After the stuffed bytes, DLE 42 stores 42 by itself, and DLE ETX reports PageEnd without
  // storing anything.
  for (char c : stuffed + std::string("\x10\x42\x10\x03", 4)) {
    uint8_t b = 0;
    const auto r = u.Feed(uint8_t(c), b);
    if (r == TDleUnstuffer::Result::Stored) out.push_back(char(b));
    if (r == TDleUnstuffer::Result::PageEnd) ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(out, std::string("\x10\x03\x10\x10\x41\x42", 6));
  EXPECT_EQ(ReverseBits(0x01), 0x80);
  // 0xB2 is 10110010, which reads backwards as 01001101, 0x4D.
  EXPECT_EQ(ReverseBits(0xB2), 0x4D);
  EXPECT_EQ(ReverseBits(0xFF), 0xFF);
}

TEST(Responses, Class2Table) {
  const TClass2Table t2 = TClass2Table::For(fcClass2), t20 = TClass2Table::For(fcClass2_0);
  // Command puts AT+ before the class's name and Response puts + before it, while Hangup holds the
  // bare name.
  EXPECT_EQ(t2.Command(t2.LocalID), "AT+FLID");
  EXPECT_EQ(t20.Command(t20.LocalID), "AT+FLI");
  EXPECT_EQ(TClass2Table::Response(t2.PageStatus), "+FPTS");
  EXPECT_EQ(TClass2Table::Response(t20.PageStatus), "+FPS");
  EXPECT_EQ(t2.Hangup, "FHNG");
  EXPECT_EQ(t20.Hangup, "FHS");
  EXPECT_EQ(t20.Command(t20.SelectClass), "AT+FCLASS=2.0");
}

}  // namespace
