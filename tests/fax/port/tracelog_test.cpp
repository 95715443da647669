// The trace and log files a port writes.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "fax/port/portlog.h"
#include "portfixture.h"

namespace qvtest {
namespace {

// Splits on CRLF only; text after the last CRLF becomes a final line, and a text ending in CRLF
// gives no empty last line, so "a\r\nb" gives {"a", "b"} and "a\r\n" gives {"a"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST_F(PortTest, TraceShowsHeadingsAndBytesInHexOrDecimal) {
  auto port = MakePort();
  port->SetTracing(qv::TTraceLogState::tlOn);
  port->SetOpen(true);
  port->PutString("AT\r");
  EXPECT_EQ(peer1_.Read(3), "AT\r");
  peer1_.Write("OK\r\n");
  // Waiting until the reply has been read makes sure the trace holds the Receive entry before it
  // is dumped.
  EXPECT_TRUE(port->WaitForString("\n", 36, false, false));
  port->AddTraceEntry('X', 'q');
  // Dump writes the trace file, and tracing then reads back as off.
  port->SetTracing(qv::TTraceLogState::tlDump);
  EXPECT_EQ(port->Tracing(), qv::TTraceLogState::tlOff);
  // In hex mode each byte outside the printable range appears as two hex digits in brackets, and
  // each entry ends with CRLF.
  EXPECT_EQ(ReadText(home_ / "QVCOMM.TRC"), "Transmit: AT[0D]\r\nReceive: OK[0D][0A]\r\nSpecial-X: q\r\n");

  // Decimal, blanks printable; appended to the existing file.
  port->SetTraceHex(false);
  port->SetTracing(qv::TTraceLogState::tlOn);
  // In decimal mode the blank stays as it is and the byte 1 shows as [1] with no leading zero.
  port->PutString("A B\x01");
  // Append adds the new entries to the end of the existing file instead of replacing it.
  port->SetTracing(qv::TTraceLogState::tlAppend);
  EXPECT_EQ(ReadText(home_ / "QVCOMM.TRC"),
            "Transmit: AT[0D]\r\nReceive: OK[0D][0A]\r\nSpecial-X: q\r\nTransmit: A B[1]\r\n");

  // Clear empties the ring, pause stops recording; the oldest entries give way.
  port->SetTraceHex(true);
  // A trace size of 4 keeps only four characters. "gone" is cleared, and "123456" keeps just its
  // newest "3456". "paused" is not recorded at all.
  port->SetTraceSize(4);
  port->SetTraceName("small.trc");
  port->SetTracing(qv::TTraceLogState::tlOn);
  port->PutString("gone");
  port->SetTracing(qv::TTraceLogState::tlClear);
  port->PutString("123456");
  port->SetTracing(qv::TTraceLogState::tlPause);
  port->PutString("paused");
  port->SetTracing(qv::TTraceLogState::tlDump);
  EXPECT_EQ(ReadText(home_ / "small.trc"), "Transmit: 3456\r\n");
}

TEST_F(PortTest, TraceLinesBreakBefore78Columns) {
  auto port = MakePort();
  port->SetTracing(qv::TTraceLogState::tlOn);
  port->SetOpen(true);
  // Each of the 100 control bytes takes four columns as "[01]", which forces several line breaks.
  const std::string data = std::string(100, '\x01') + std::string(100, 'w');
  port->PutString(data);
  port->SetOpen(false);  // closing dumps
  const auto lines = Lines(ReadText(home_ / "QVCOMM.TRC"));
  std::string joined;
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), 78u) << line;
    joined += line;
  }
  // "Transmit: " + 17 pieces of 4 columns fill the first line exactly.
  std::string first = "Transmit: ";
  // 10 columns of heading plus 17 times 4 columns is exactly 78; an 18th piece would reach 82.
  for (int i = 0; i < 17; ++i) first += "[01]";
  EXPECT_EQ(lines[0], first);
  std::string expected = "Transmit: ";
  for (int i = 0; i < 100; ++i) expected += "[01]";
  expected += std::string(100, 'w');
  // Joining the lines without separators rebuilds the whole entry, so a break only splits it and
  // never adds a heading or cuts a bracketed piece.
  EXPECT_EQ(joined, expected);
}

TEST_F(PortTest, LogHasItsHeaderColumnsAndNamedEntries) {
  auto port = MakePort();
  port->SetLogging(qv::TTraceLogState::tlOn);
  port->SetLogSize(65500);
  port->SetOpen(true);
  // Allocating the trigger is itself logged as a TrigAllc entry whose Data column is the handle in
  // eight hex digits.
  const uint16_t handle = port->AddStatusTrigger(qv::stOutBuffFree);
  port->PutString("AT\r");
  peer1_.Read(3);
  peer1_.Write("OK");
  EXPECT_TRUE(port->WaitForString("OK", 36, false, false));
  // The same status bits are decoded into names only for the Dispatch entry; the User entry leaves
  // that column blank.
  port->AddLogEntry(qv::ltUser, qv::lsModemStatus, qv::msCTS | qv::msDCTS, nullptr, 0);
  port->AddLogEntry(qv::ltDispatch, qv::lsModemStatus, qv::msCTS | qv::msDSR | qv::msDCTS, nullptr, 0);
  port->SetLogging(qv::TTraceLogState::tlDump);
  const auto lines = Lines(ReadText(home_ / "QVCOMM.LOG"));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "QVCOMM v2.56");
  EXPECT_EQ(lines[1].rfind("Compiler : ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Operating System : Linux ", 0), 0u);
  EXPECT_EQ(lines[4], "Time      Type      SubType       Data      OtherData");
  EXPECT_EQ(lines[5], "--------  --------  ------------  --------  ---------");
  char handleHex[16];
  std::snprintf(handleHex, sizeof handleHex, "%08x", handle);
  // Each entry: the time as "dddd.ddd", then the columns.
  auto hasEntry = [&](const std::string& rest) {
    for (size_t i = 6; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      // An entry line starts with a time of four digits, a dot and three digits, and its columns
      // begin at index 8.
      if (l.size() < 8 || l[4] != '.' || l.substr(8) != rest) continue;
      if (std::all_of(l.begin(), l.begin() + 4, ::isdigit) && std::all_of(l.begin() + 5, l.begin() + 8, ::isdigit))
        return true;
    }
    return false;
  };
  const std::string text = ReadText(home_ / "QVCOMM.LOG");
  EXPECT_TRUE(hasEntry(std::string("  TrigAllc  Status        ") + handleHex + "  (Output buffer free)")) << text;
  EXPECT_TRUE(hasEntry("  Dispatch  WriteCom      00000003  AT[0D]")) << text;
  // The two bytes may arrive in one read or in two, so either logging is accepted.
  EXPECT_TRUE(hasEntry("  Dispatch  ReadCom       00000002  OK") ||
              (hasEntry("  Dispatch  ReadCom       00000001  O") && hasEntry("  Dispatch  ReadCom       00000001  K")))
      << text;
  EXPECT_TRUE(hasEntry("  User      Modem status  00000011  ")) << text;
  EXPECT_TRUE(hasEntry("  Dispatch  Modem status  00000031  (DCTS CTS DSR )")) << text;
}

TEST_F(PortTest, LogDropsWholeOldestEntriesAndOversizedOnes) {
  auto port = MakePort();
  // 58 bytes of room hold only three of the two-byte entries, so entries 1 and 2 are dropped whole
  // and the 60-byte entry is never kept.
  port->SetLogSize(16 * 3 + 10);
  port->SetLogging(qv::TTraceLogState::tlOn);
  port->SetOpen(true);
  port->SetLogging(qv::TTraceLogState::tlClear);  // forget the opening entries
  for (uint32_t i = 1; i <= 5; ++i) port->AddLogEntry(qv::ltUser, qv::lsData, i, "ab", 2);
  port->AddLogEntry(qv::ltUser, qv::lsData, 99, std::string(60, 'x').data(), 60);  // too long
  port->SetLogging(qv::TTraceLogState::tlDump);
  const auto lines = Lines(ReadText(home_ / "QVCOMM.LOG"));
  // Six header lines come first, followed by entries 3, 4 and 5.
  ASSERT_EQ(lines.size(), 6u + 3u);
  EXPECT_NE(lines[6].find("00000003  ab"), std::string::npos);
  EXPECT_NE(lines[8].find("00000005  ab"), std::string::npos);
}

}  // namespace
}  // namespace qvtest
