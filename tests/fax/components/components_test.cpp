// The fax components: message tables, the exception tree, property rules,
// start-up checks, receive names, and whole sends and receives through a
// real port component against a scripted modem, with events delivered on
// the test's thread and the fax history written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <sstream>
#include <thread>

#include "../engine/fakemodem.h"
#include "fax/components/faxcomponents.h"
#include "fax/components/faxstrings.h"
#include "fax/port/posixdispatcher.h"
#include "faxdoc/apffile.h"
#include "platform/crossthread.h"
#include "platform/inifile.h"
#include "platform/paths.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;
using namespace qv;

class FastClock : public TFaxClock {
 public:
  void DelayMs(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

template <typename E>
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.ErrorCode();
  }
  return 0;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(FaxStrings, TablesAndTexts) {
  EXPECT_EQ(ErrorMsg(-8064), "Called fax number was busy");
  EXPECT_EQ(ErrorMsg(8001), "File is not an APF file");
  EXPECT_EQ(ErrorMsg(0), "OK");
  EXPECT_EQ(ErrorMsg(-13), std::string(std::strerror(13)));  // the system's text
  EXPECT_EQ(StatusMsg(1), "Initializing modem for fax processing");
  EXPECT_EQ(StatusMsg(43), "Finished");
  EXPECT_EQ(StatusMsg(44), "");
  EXPECT_EQ(StatusMsg(9), "");
  EXPECT_EQ(FaxStrings().Count(), 21u);
  EXPECT_EQ(StrMgrStrings().Count(), 5u);
  EXPECT_EQ(ErrorStrings().Text(15012), "Fax");
}

TEST(FaxStrings, ResourceLayoutAndBadResources) {
  const auto res = BuildStringResource({{7, "seven"}, {3, "drei\xC3\xA4"}});
  ASSERT_GE(res.size(), 8u + 24u);
  EXPECT_EQ(std::string(res.begin(), res.begin() + 4), "STR0");
  EXPECT_EQ(res[4], 2);
  EXPECT_EQ(res[8], 3);    // sorted by identifier
  EXPECT_EQ(res[16], 5);   // "drei" + a-umlaut: 5 UTF-16 characters
  EXPECT_EQ(res[32], 'd');  // texts follow the records
  TStringTable t;
  t.Load(res);
  EXPECT_EQ(t.Text(3), "drei\xC3\xA4");
  EXPECT_EQ(t.Text(7), "seven");
  EXPECT_EQ(t.Text(5), "");
  t.RaiseOnMissing = true;
  try {
    t.Text(5);
    ADD_FAILURE();
  } catch (const EStringResourceError& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_STREQ(e.what(), "String not found: 5");
  }
  auto bad = res;
  bad[12 + 4] = 0xFF;  // second... first record's offset far outside
  bad[8 + 4 + 3] = 0x7F;
  TStringTable u;
  EXPECT_EQ(CodeOf<EStringResourceError>([&] { u.Load(bad); }), 5);
  EXPECT_EQ(CodeOf<EStringResourceError>([&] { u.Load({'S', 'T', 'R'}); }), 5);
  auto unsorted = BuildStringResource({{1, "a"}, {2, "b"}});
  std::swap(unsorted[8], unsorted[20]);
  EXPECT_EQ(CodeOf<EStringResourceError>([&] { u.Load(unsorted); }), 5);
}

TEST(FaxExceptions, ClassesByCode) {
  EXPECT_EQ(CodeOf<EFaxBusy>([] { RaiseFaxError(-8064); }), -8064);
  EXPECT_EQ(CodeOf<EFax>([] { RaiseFaxError(-8069); }), -8069);
  EXPECT_EQ(CodeOf<EInOutError>([] { RaiseFaxError(-2); }), -2);
  EXPECT_EQ(CodeOf<EOutOfMemory>([] { RaiseFaxError(-8); }), -8);
  EXPECT_EQ(CodeOf<EProtocol>([] { RaiseFaxError(-6006); }), -6006);
  EXPECT_EQ(CodeOf<EOutputBufferTooSmall>([] { RaiseFaxError(-3006); }), -3006);
  try {
    RaiseFaxError(-6005);
  } catch (const EFax&) {
    ADD_FAILURE() << "cancel has no class of its own";
  } catch (const EQvException& e) {
    EXPECT_STREQ(e.what(), "Fax engine exception");
  }
  try {
    RaiseFaxError(-8064);
  } catch (const EQvException& e) {
    EXPECT_STREQ(e.what(), "Called fax number was busy");
  }
  EXPECT_EQ(CheckFaxResult(5), 5);
}

TEST(FaxComponents, PropertyRules) {
  TQvSendFax send;
  send.SetModemInit("e0v1");
  EXPECT_EQ(send.ModemInit(), "ATE0V1");
  send.SetModemInit("at&f");
  EXPECT_EQ(send.ModemInit(), "AT&F");
  send.SetModemInit("");
  EXPECT_EQ(send.ModemInit(), "");
  send.SetStationID("123456789012345678901234");
  EXPECT_EQ(send.StationID(), "12345678901234567890");
  EXPECT_EQ(send.FaxClass(), fcDetect);
  EXPECT_EQ(send.DialAttempts(), 3);
  EXPECT_EQ(send.MaxSendCount(), 50);
  EXPECT_EQ(send.BufferMinimum(), 1000);
  EXPECT_EQ(send.DesiredBPS(), 9600);
  EXPECT_EQ(send.FaxFileExt(), "APF");
  EXPECT_EQ(send.Session().Modem.DialWait, SecsToTicks(60));
  send.SetBlindDial(true);
  send.SetDetectBusy(false);
  EXPECT_EQ(send.Session().Modem.InitString, "ATE0Q0V1X1S0=0S2=43");
  send.SetDesiredECM(true);
  EXPECT_EQ(send.Session().Modem.ECMChar, '1');
  TQvReceiveFax recv;
  EXPECT_EQ(recv.AnswerOnRing(), 1);
  recv.SetFaxAndData(true);
  EXPECT_EQ(recv.Session().Modem.FaxAndDataChar, '1');
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    home_ = fs::temp_directory_path() / ("qvcomp-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(home_ / "locks");
    fs::create_directories(home_ / "Receive");
    SetDataHome(home_);
    SetPortLockFolder(home_ / "locks");
    IniFile ini;
    ini.WriteString("Ports", "COM1", modem_.Device());
    ASSERT_TRUE(ini.SaveAs(DataFile("QV.INI")));
    port_.SetComNumber(1);
  }
  void TearDown() override {
    modem_.Stop();
    SetPortLockFolder({});
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  // Runs the test thread's events until the component finished.
  bool PumpUntilFinished(int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!finished_ && std::chrono::steady_clock::now() < end) events_.WaitAndProcess(20);
    return finished_;
  }
  std::string MakeFax(const std::string& name, int pages, char fill) {
    const std::string path = (home_ / name).string();
    TApfWriter w;
    EXPECT_EQ(w.CreateFaxFile(path), 0);
    for (int p = 0; p < pages; ++p) {
      EXPECT_EQ(w.BeginPage(pfLineLengths), 0);
      // A bare EOL first (eleven zeros and a one): the record's bytes reach
      // the line as they are, only the fill after them is cut.
      const std::string rec = std::string("\x00\x08", 2) + std::string(4, char(fill + p)) + std::string(1, '\0');
      EXPECT_EQ(w.AppendLineRecord({reinterpret_cast<const uint8_t*>(rec.data()), rec.size()}), 0);
      EXPECT_EQ(w.EndPage(), 0);
    }
    EXPECT_EQ(w.FinishFaxFile("ME"), 0);
    return path;
  }

  // Modem side of the engine's question for a Class 2 modem's codings,
  // answered as a modem that has no such question does.
  static void OldClass2Capabilities(FakeModem& m) {
    m.Command("AT+FCLASS=2");
    m.Reply("OK");
    m.Command("AT+FDCC=?");
    m.Reply("ERROR");
  }
  // Modem side of a Class 2.0 receive after the init string: set-up, a
  // ring, the caller "CALLER", up to the start of the page data.
  static void Class20Answer(FakeModem& m) {
    m.Command("AT+FCLASS=2.0");
    m.Reply("OK");
    m.Command("AT+FCC=?");
    m.Reply("(0,1),(0-5),(0-2),(0-2),(0),(0),(0),(0-7)");
    m.Reply("OK");
    for (const char* c : {"AT+FCR=1", "AT+FLI=\"RX\"", "AT+FAA=0", "AT+FCLASS=2.0",
                          "AT+FCC=1,3,0,2,0,0,0,0", "AT+FLO=2", "AT+FNR=1,1,1,0"}) {
      m.Command(c);
      m.Reply("OK");
    }
    m.Reply("RING");
    m.Command("ATA");
    m.Reply("+FCO");
    m.Reply("+FTI:CALLER");
    m.Reply("OK");
    m.Command("AT+FDR");
    m.Reply("CONNECT");
    m.Expect("\x12");
  }
  // ... and of one page and the hang-up.
  static void Class20Receive(FakeModem& m) {
    Class20Answer(m);
    m.GivePage("page data");
    m.Reply("+FPS:1");
    m.Reply("+FET:2");
    m.Reply("OK");
    m.Command("AT+FDR");
    m.Reply("+FHS:00");
    m.Reply("OK");
  }
  void SetUpReceive(TQvReceiveFax& recv, TFaxClass cls) {
    recv.SetComPort(&port_);
    recv.SetEventTarget(&events_);
    recv.SetClock(&clock_);
    recv.SetFaxClass(cls);
    recv.SetStationID("RX");
    recv.SetDestinationDir((home_ / "Receive").string());
    recv.SetOnFaxError([this](TQvAbstractFax&, int code) { errors_.push_back(code); });
    recv.SetOnFaxFinish([this](TQvAbstractFax&, int code) {
      finished_ = true;
      finishCode_ = code;
    });
  }

  FakeModem modem_;
  fs::path home_;
  TQvComPort port_;
  std::vector<int> errors_;
  QueueCallTarget events_;
  FastClock clock_;
  bool finished_ = false;
  int finishCode_ = 1;
};

TEST_F(ComponentTest, StartChecks) {
  TQvSendFax send;
  EXPECT_EQ(CodeOf<EPortNotAssigned>([&] { send.StartTransmit(); }), -1005);
  send.SetComPort(&port_);
  EXPECT_EQ(port_.OutSize(), 8192);
  EXPECT_EQ(port_.HWFlowOptions(), hwfUseRTS | hwfRequireCTS);
  port_.SetOutSize(4096);
  EXPECT_EQ(CodeOf<EOutputBufferTooSmall>([&] { send.StartTransmit(); }), -3006);
  port_.SetOutSize(8192);
  port_.SetDeviceLayer(TDeviceLayer::dlWinsock);
  TQvReceiveFax recv;
  recv.SetComPort(&port_);
  port_.SetDeviceLayer(TDeviceLayer::dlWinsock);
  EXPECT_EQ(CodeOf<ECannotUseWithWinSock>([&] { recv.StartReceive(); }), -1009);
}

TEST_F(ComponentTest, DefaultReceiveNames) {
  TQvReceiveFax recv;
  recv.SetDestinationDir((home_ / "Receive").string());
  const std::string first = recv.DefaultFaxName();
  EXPECT_EQ(first, (home_ / "Receive" / "FAX0001.APF").string());
  std::ofstream(first) << "x";
  EXPECT_EQ(recv.DefaultFaxName(), (home_ / "Receive" / "FAX0002.APF").string());
  recv.SetNamingMode(2);
  const std::string mode2 = fs::path(recv.DefaultFaxName()).filename().string();
  EXPECT_EQ(mode2.size(), 12u);
  EXPECT_EQ(mode2.substr(4), "0001.APF");
  recv.SetNamingMode(3);
  EXPECT_EQ(fs::path(recv.DefaultFaxName()).filename().string(), "noname.apf");
}

TEST_F(ComponentTest, TwoListedFilesGoAsOneJoinedTemporaryFile) {
  TQvSendFax send;
  send.SetComPort(&port_);
  send.SetEventTarget(&events_);
  send.SetClock(&clock_);
  send.SetFaxClass(fcClass2);
  send.SetStationID("ME");
  send.SetPhoneNumber("123");
  const std::string a = MakeFax("a.apf", 1, 'a'), b = MakeFax("b.apf", 2, 'x');
  send.FaxFileList() = {a, b};
  TQvFaxLog log;
  send.SetFaxLogger(&log);
  std::vector<int> logs;
  std::string tempDuringSend;
  send.SetOnFaxLog([&](TQvAbstractFax& f, TFaxLogCode c) {
    logs.push_back(c);
    if (c == lfaxTransmitStart) tempDuringSend = static_cast<TQvSendFax&>(f).TempFile();
  });
  send.SetOnFaxFinish([&](TQvAbstractFax&, int code) {
    finished_ = true;
    finishCode_ = code;
  });
  std::vector<std::string> pages;
  modem_.Run([&](FakeModem& m) {
    m.Command("ATE0Q0V1X4S0=0S2=43");
    m.Reply("OK");
    OldClass2Capabilities(m);
    m.Command("AT+FCLASS=2");
    m.Reply("OK");
    m.Command("AT+FLID=\"ME\"");
    m.Reply("OK");
    m.Command("AT+FDIS=0,3,0,2,0,0,0,0");
    m.Reply("OK");
    m.Command("ATDT123");
    m.Reply("+FCON");
    m.Reply("+FCSI:FAR END");
    m.Reply("OK");
    for (int i = 0; i < 3; ++i) {
      char e = 0;
      m.Command("AT+FDT");
      m.Reply("CONNECT");
      pages.push_back(m.TakePage(e));
      m.Reply("OK");
      m.Command(i < 2 ? "AT+FET=0" : "AT+FET=2");
      m.Reply("+FPTS:1");
      if (i == 2) m.Reply("+FHNG:0");
      m.Reply("OK");
    }
  });
  send.StartTransmit();
  ASSERT_TRUE(PumpUntilFinished());
  modem_.Join();
  EXPECT_EQ(modem_.Failure(), "");
  EXPECT_EQ(finishCode_, 0);
  EXPECT_EQ(logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitOk}));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].find("aaaa"), std::string::npos);
  EXPECT_NE(pages[2].find("yyyy"), std::string::npos);
  ASSERT_FALSE(tempDuringSend.empty());
  EXPECT_NE(fs::path(tempDuringSend).filename().string().find("~AP"), std::string::npos);
  EXPECT_FALSE(fs::exists(tempDuringSend));
  EXPECT_EQ(send.RemoteID(), "FAR END");
  const std::string history = ReadText(home_ / "QVFAX.HIS");
  EXPECT_NE(history.find("Transmit " + a + " to 123 started at "), std::string::npos);
  EXPECT_NE(history.find("Transmit " + b + " to 123 started at "), std::string::npos);
  EXPECT_NE(history.find("Transmit to FAR END finished OK at "), std::string::npos);
  EXPECT_NE(history.find(" 0\r\n\r\n"), std::string::npos);
}

TEST_F(ComponentTest, AFailedCallLeavesThePortReadyForTheNext) {
  TQvSendFax send;
  send.SetComPort(&port_);
  send.SetEventTarget(&events_);
  send.SetClock(&clock_);
  send.SetFaxClass(fcClass2);
  send.SetStationID("ME");
  send.SetPhoneNumber("123");
  send.SetFaxFile(MakeFax("one.apf", 1, 'a'));
  std::vector<int> errors;
  send.SetOnFaxError([&](TQvAbstractFax&, int code) { errors.push_back(code); });
  send.SetOnFaxFinish([&](TQvAbstractFax&, int code) {
    finished_ = true;
    finishCode_ = code;
  });
  auto setup = [](FakeModem& m) {
    OldClass2Capabilities(m);
    for (const char* c : {"AT+FCLASS=2", "AT+FLID=\"ME\"", "AT+FDIS=0,3,0,2,0,0,0,0"}) {
      m.Command(c);
      m.Reply("OK");
    }
  };
  modem_.Run([&](FakeModem& m) {
    m.Command("ATE0Q0V1X4S0=0S2=43");
    m.Write("\x01\xFF garbage \r\n");
    m.Reply("OK");
    setup(m);
    m.Command("ATDT123");
    m.Reply("NO DIALTONE");
    m.Expect("ATH0\r");
    // The second start sets the modem up anew.
    m.Command("ATE0Q0V1X4S0=0S2=43");
    m.Reply("OK");
    setup(m);
    m.Command("ATDT123");
    m.Reply("+FCON");
    m.Reply("OK");
    char e = 0;
    m.Command("AT+FDT");
    m.Reply("CONNECT");
    m.TakePage(e);
    m.Reply("OK");
    m.Command("AT+FET=2");
    m.Reply("+FPTS:1");
    m.Reply("OK");
  });
  send.StartTransmit();
  ASSERT_TRUE(PumpUntilFinished());
  EXPECT_EQ(finishCode_, -8067);
  EXPECT_FALSE(send.InProgress());
  finished_ = false;
  send.StartTransmit();
  ASSERT_TRUE(PumpUntilFinished());
  modem_.Join();
  EXPECT_EQ(modem_.Failure(), "");
  EXPECT_EQ(finishCode_, 0);
  EXPECT_EQ(errors, (std::vector<int>{-8067}));
}

TEST_F(ComponentTest, ReceiveAcceptsEveryCallWithoutAHandlerAndLogsIt) {
  TQvReceiveFax recv;
  recv.SetComPort(&port_);
  recv.SetEventTarget(&events_);
  recv.SetClock(&clock_);
  recv.SetFaxClass(fcClass2_0);
  recv.SetStationID("RX");
  recv.SetOneFax(true);
  recv.SetDestinationDir((home_ / "Receive").string());
  TQvFaxLog log;
  recv.SetFaxLogger(&log);
  std::vector<std::string> files;
  recv.SetOnFaxLog([&](TQvAbstractFax& f, TFaxLogCode c) {
    if (c == lfaxReceiveStart) files.push_back(f.GetFaxFile());
  });
  recv.SetOnFaxFinish([&](TQvAbstractFax&, int code) {
    finished_ = true;
    finishCode_ = code;
  });
  modem_.Run([&](FakeModem& m) {
    m.Command("ATE0Q0V1X4S0=0S2=43");
    m.Reply("OK");
    Class20Receive(m);
  });
  recv.StartReceive();
  ASSERT_TRUE(PumpUntilFinished());
  modem_.Join();
  EXPECT_EQ(modem_.Failure(), "");
  EXPECT_EQ(finishCode_, 0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], (home_ / "Receive" / "FAX0001.APF").string());
  EXPECT_EQ(recv.GetFaxFile(), "");
  TFaxFileHeader h;
  ASSERT_EQ(ReadFaxHeader(files[0], h), 0);
  EXPECT_EQ(h.PageCount, 1);
  const std::string history = ReadText(home_ / "QVFAX.HIS");
  EXPECT_NE(history.find("Receive " + files[0] + " from CALLER started at "), std::string::npos);
  EXPECT_NE(history.find("Receive finished OK at "), std::string::npos);
}

// Every start sets the modem up: after a reset that turned echo on (the
// modem tools, a power cut), the second receive start on the same component
// gets through its set-up, and an init string edited meanwhile goes first.
// A cancel is reported through OnFaxError as well as the finish.
TEST_F(ComponentTest, EveryReceiveStartSetsTheModemUp) {
  TQvReceiveFax recv;
  SetUpReceive(recv, fcClass1);
  recv.SetConstantStatus(true);
  bool waiting = false;
  recv.SetOnFaxStatus([&](TQvAbstractFax& f, bool, bool) { waiting = waiting || f.FaxProgress() == fpWaiting; });
  // `echo`: the modem repeats each command line until ATE0 turns that off.
  auto setUp = [](FakeModem& m, bool echo, const std::vector<std::string>& first) {
    std::vector<std::string> commands = first;
    for (const char* c : {"ATE0Q0V1X4S0=0S2=43", "AT+FCLASS=1", "AT+FRM=?", "AT+FCLASS=1"}) commands.push_back(c);
    for (const std::string& c : commands) {
      m.Command(c);
      if (echo) m.Write(c + "\r");
      if (c.rfind("ATE0", 0) == 0) echo = false;
      if (c == "AT+FRM=?") m.Reply("24,48,72,96");
      m.Reply("OK");
    }
  };
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second);
    modem_.Run([&](FakeModem& m) {
      setUp(m, second, second ? std::vector<std::string>{"ATZ"} : std::vector<std::string>{});
      m.Expect("ATH\r");
    });
    if (second) recv.SetModemInit("atz");
    finished_ = waiting = false;
    recv.StartReceive();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!waiting && !finished_ && std::chrono::steady_clock::now() < until) events_.WaitAndProcess(20);
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(finished_);
    recv.CancelFax();
    ASSERT_TRUE(PumpUntilFinished());
    modem_.Stop();
    EXPECT_EQ(modem_.Failure(), "");
    EXPECT_EQ(finishCode_, -ecFaxCancel);
  }
  EXPECT_EQ(errors_, (std::vector<int>{-ecFaxCancel, -ecFaxCancel}));
}

// A send whose set-up fails (a modem that refuses, or one that is off and
// answers nothing) ends with 8061, and the status display that its first
// report opened gets the last report, which closes it.
TEST_F(ComponentTest, SendSetUpFailureClosesTheStatusDisplay) {
  struct Recorder : TQvAbstractFaxStatus {
    void UpdateDisplay(bool first, bool last) override { reports.emplace_back(first, last); }
    std::vector<std::pair<bool, bool>> reports;
  };
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    TQvSendFax send;
    Recorder status;
    send.SetStatusDisplay(&status);
    send.SetComPort(&port_);
    send.SetEventTarget(&events_);
    send.SetClock(&clock_);
    send.SetFaxClass(fcClass2);
    send.SetPhoneNumber("123");
    send.SetFaxFile(MakeFax("one.apf", 1, 'a'));
    send.Session().Modem.ResponseTimeout = 9;  // half a second for the silent modem
    errors_.clear();
    send.SetOnFaxError([this](TQvAbstractFax&, int code) { errors_.push_back(code); });
    send.SetOnFaxFinish([this](TQvAbstractFax&, int code) {
      finished_ = true;
      finishCode_ = code;
    });
    modem_.Run([&](FakeModem& m) {
      m.Command("ATE0Q0V1X4S0=0S2=43");
      if (!silent) m.Reply("ERROR");
    });
    finished_ = false;
    send.StartTransmit();
    ASSERT_TRUE(PumpUntilFinished());
    EXPECT_EQ(finishCode_, -ecFaxBadModemResult);
    EXPECT_EQ(errors_, (std::vector<int>{-ecFaxBadModemResult}));
    ASSERT_FALSE(status.reports.empty());
    EXPECT_TRUE(status.reports.front().first);
    EXPECT_TRUE(status.reports.back().second);
    EXPECT_FALSE(send.InProgress());
    modem_.Stop();
  }
}

// A name handler that outlives the engine's 1000 ms wait: the engine goes on
// with the default name at once and the fax arrives in it; the late answer
// is left to the handler and never reaches the session.
TEST_F(ComponentTest, LateNameHandlerGetsTheDefaultName) {
  TQvReceiveFax recv;
  SetUpReceive(recv, fcClass2_0);
  recv.SetOneFax(true);
  const fs::path late = home_ / "late.apf";
  recv.SetOnFaxName([&](TQvAbstractFax&, std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    name = late.string();
  });
  std::vector<std::string> files;
  recv.SetOnFaxLog([&](TQvAbstractFax& f, TFaxLogCode c) {
    if (c == lfaxReceiveStart) files.push_back(f.Session().Common.FaxFileName);
  });
  modem_.Run([&](FakeModem& m) {
    m.Command("ATE0Q0V1X4S0=0S2=43");
    m.Reply("OK");
    Class20Receive(m);
  });
  recv.StartReceive();
  ASSERT_TRUE(PumpUntilFinished());
  modem_.Join();
  EXPECT_EQ(modem_.Failure(), "");
  EXPECT_EQ(finishCode_, 0);
  const std::string expected = (home_ / "Receive" / "FAX0001.APF").string();
  EXPECT_EQ(files, std::vector<std::string>{expected});
  EXPECT_EQ(recv.Session().ReceiveName, expected);
  TFaxFileHeader h;
  ASSERT_EQ(ReadFaxHeader(expected, h), 0);
  EXPECT_EQ(h.PageCount, 1);
  EXPECT_FALSE(fs::exists(late));
}

// A component destroyed while its call runs and page data pours in: the
// engine is cut off before any part of the component or its machine goes
// (the sanitizer build catches a pass on a half-destroyed object).
TEST_F(ComponentTest, DestroyedMidCallWhileDataFlows) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto recv = std::make_unique<TQvReceiveFax>();
    SetUpReceive(*recv, fcClass2_0);
    bool started = false;
    recv->SetOnFaxLog([&](TQvAbstractFax&, TFaxLogCode c) { started = started || c == lfaxReceiveStart; });
    modem_.Run([&](FakeModem& m) {
      m.Command("ATE0Q0V1X4S0=0S2=43");
      m.Reply("OK");
      Class20Answer(m);
      const std::string chunk(2048, '\x55');
      for (int i = 0; i < 200; ++i) m.Write(chunk);
    });
    recv->StartReceive();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started && std::chrono::steady_clock::now() < until) events_.WaitAndProcess(5);
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 20 * round));
    recv.reset();
    modem_.Stop();
    events_.ProcessPending();  // a finish posted before the end finds nothing
  }
}

}  // namespace
}  // namespace qvtest
