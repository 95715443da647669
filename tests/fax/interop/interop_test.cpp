// End-to-end calls over the virtual fax line: the send and receive
// components on one of qvmodem's emulated modems (Class 1, 2 or 2.0), spandsp's
// fax terminal at the far end.  Pages must decode identically on both
// sides.  A failing case keeps its folder (transcript, images).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fax/components/faxcomponents.h"
#include "fax/engine/faxtext.h"
#include "faxdoc/tiff/interchange.h"
#include "faxdoc/pageimage.h"
#include "platform/crossthread.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "fax/port/posixdispatcher.h"
#include "../../common/childprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qv;

// Line seconds per wall second.
const char* kCap = "24";

std::string BinDir() {
  if (const char* d = std::getenv("QV_BIN_DIR")) return d;
  return fs::canonical("/proc/self/exe").parent_path().string();
}

using Process = qv::test::ChildProcess;

// Test pages: blocks, stripes and a noisy band, different on every page.
std::vector<TFaxPageImage> MakePages(int count, bool fine) {
  std::vector<TFaxPageImage> pages;
  uint32_t seed = 12345;
  for (int p = 0; p < count; ++p) {
    TFaxPageImage img(1728, fine ? 400 : 200);
    img.HighRes = fine;
    for (uint32_t y = 0; y < img.Height(); ++y) {
      for (uint32_t x = 0; x < 1728; ++x) {
        bool black = false;
        if (y % 50 < 10 && (x / (40 + 10 * p)) % 2 == 0) black = true;
        if (y > 60 && y < 120 && x > 200 && x < 600) {
          seed = seed * 1103515245u + 12345u;
          black = (seed >> 16) % 5 == 0;
        }
        if (x == 100 + y) black = true;
        if (black) img.SetPixel(x, y, true);
      }
    }
    pages.push_back(std::move(img));
  }
  return pages;
}

// Reads the rows of a raw PBM file.
bool ReadPbm(const fs::path& p, TFaxPageImage& img) {
  std::vector<TFaxPageImage> pages;
  if (ReadPbmPages(p.string(), pages) != 0 || pages.size() != 1) return false;
  img = std::move(pages[0]);
  return true;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The far end's log of a clean Class 1 session of `pages` pages: one DCS, one
// training, every post-page message answered by MCF at the first try.
// `farEndSends`: the far end is the sender.
std::string CleanClass1Frames(int pages, bool farEndSends) {
  const std::string heard = farEndSends ? ">" : "<", said = farEndSends ? "<" : ">";
  std::string log = said + "CSI " + said + "DIS " + heard + "TSI " + heard + "DCS " + said + "CFR";
  for (int p = 1; p <= pages; ++p) log += " " + heard + (p < pages ? "MPS " : "EOP ") + said + "MCF";
  return log + " " + heard + "DCN";
}

// The short-train modulation code the page data uses at `bps`.
std::string PageModulation(int32_t bps) {
  return bps == 14400 ? "146" : bps == 12000 ? "122" : std::to_string(bps / 100);
}

// One of our senders, with what the tests watch: how it finished.
struct OurSender {
  OurSender(TQvComPort& port, CallTarget& events, TFaxClass cls, const std::string& apf, const std::string& number,
            const char* id = "QV INTEROP") {
    send.SetComPort(&port);
    send.SetEventTarget(&events);
    send.SetFaxClass(cls);
    send.SetStationID(id);
    send.SetPhoneNumber(number);
    send.SetFaxFile(apf);
    send.SetExitOnError(true);
    send.SetOnFaxFinish([this](TQvAbstractFax&, int c) {
      finished = true;
      code = c;
    });
    send.SetOnFaxError([](TQvAbstractFax&, int) {});  // the code comes with the finish
  }
  TQvSendFax send;
  bool finished = false;
  int code = 1;
};

// One of our receivers for one fax into `dir`, with what the tests watch: the
// file it opened, how it finished, and whether it has come to wait for a call.
struct OurReceiver {
  OurReceiver(TQvComPort& port, CallTarget& events, TFaxClass cls, const fs::path& dir,
              const char* id = "QV INTEROP") {
    recv.SetComPort(&port);
    recv.SetEventTarget(&events);
    recv.SetFaxClass(cls);
    recv.SetStationID(id);
    recv.SetOneFax(true);
    recv.SetExitOnError(true);
    fs::create_directories(dir);
    recv.SetDestinationDir(dir.string());
    recv.SetOnFaxLog([this](TQvAbstractFax& f, TFaxLogCode c) {
      if (c == lfaxReceiveStart) file = f.GetFaxFile();
    });
    recv.SetOnFaxFinish([this](TQvAbstractFax&, int c) {
      finished = true;
      code = c;
    });
    recv.SetOnFaxError([](TQvAbstractFax&, int) {});  // the code comes with the finish
    recv.SetOnFaxStatus([this](TQvAbstractFax& f, bool, bool) {
      waiting = waiting || f.FaxProgress() == fpWaiting;
      page = std::max(page, int(f.CurrentPage()));
    });
    recv.SetConstantStatus(true);
  }
  // Starts it and waits until it waits for a call.
  bool StartAndWait(QueueCallTarget& events) {
    recv.StartReceive();
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!waiting && !finished && std::chrono::steady_clock::now() < until) events.WaitAndProcess(20);
    return waiting;
  }
  TQvReceiveFax recv;
  bool finished = false, waiting = false;
  int code = 1;
  int page = 0;  // the highest page number it has begun to receive
  std::string file;
};

class InteropBase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qvinterop-" + std::to_string(getpid()) + "-" +
                                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                        std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "locks");
    fs::create_directories(dir_ / "rx");
    SetDataHome(dir_);
    SetPortLockFolder(dir_ / "locks");
    IniFile ini;
    ini.WriteString("Ports", "COM1", (dir_ / "modem").string());
    ASSERT_TRUE(ini.SaveAs(DataFile("QV.INI")));
    port_.SetComNumber(1);
  }
  void TearDown() override {
    SetPortLockFolder({});
    if (!HasFailure() && !std::getenv("QV_KEEP")) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    } else {
      std::printf("kept %s\n", dir_.c_str());
    }
  }
  bool WaitForLink() {
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(dir_ / "modem")) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool Pump(bool& finished, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!finished && std::chrono::steady_clock::now() < end) events_.WaitAndProcess(20);
    return finished;
  }

  // One call to the far end sending `apf`; returns the code the call finished with.
  int SendCall(TFaxClass cls, const std::string& apf, int32_t bps, const std::vector<std::string>& lineArgs = {});
  // The far end calls in and sends `image`; `file` gets the file opened for it.
  int ReceiveCall(TFaxClass cls, const std::string& image, int32_t bps, std::string& file,
                  const std::vector<std::string>& lineArgs = {});
  // Sends `count` test pages to the far end and compares what it stored.
  void SendCase(TFaxClass cls, int count, bool fine, int32_t bps, const std::vector<std::string>& lineArgs = {});
  // The far end calls in and sends `count` test pages.
  void ReceiveCase(TFaxClass cls, int count, bool fine, int32_t bps, const std::vector<std::string>& lineArgs = {});

  static inline int counter_ = 0;
  fs::path dir_;
  bool resolution_ = false;  // the receiver's session resolution after a call
  int dialWait_ = 0;         // seconds the sender waits for an answer; 0: the default
  bool ecm_ = false;         // our side asks for error correction
  TQvComPort port_;
  QueueCallTarget events_;
};

class Interop : public InteropBase, public ::testing::WithParamInterface<std::tuple<TFaxClass, int, bool>> {};

TEST_P(Interop, SendToTheFarEnd) {
  const auto [cls, count, fine] = GetParam();
  SendCase(cls, count, fine, 14400);
}

int InteropBase::SendCall(TFaxClass cls, const std::string& apf, int32_t bps,
                          const std::vector<std::string>& lineArgs) {
  port_.SetOpen(false);  // a port left open on an earlier call's modem
  std::vector<std::string> args = {BinDir() + "/qvmodem", "--link", (dir_ / "modem").string(), "--answer",
                                   (dir_ / "rx").string(), "--transcript", (dir_ / "transcript.txt").string(),
                                   "--calls", "1", "--watchdog", "150", "--speed-cap", kCap};
  args.insert(args.end(), lineArgs.begin(), lineArgs.end());
  Process modem(args, dir_ / "qvmodem.out");
  if (!WaitForLink()) {
    ADD_FAILURE() << "no modem";
    return 1;
  }
  OurSender our(port_, events_, cls, apf, "5551234");
  TQvSendFax& send = our.send;
  send.SetDesiredBPS(bps);
  send.SetDesiredECM(ecm_);
  send.SetHeaderLine("QV $I page $P of $N");
  if (dialWait_ > 0) {
    send.SetDialWait(dialWait_);
    send.SetDialAttempts(1);
  }
  send.StartTransmit();
  EXPECT_TRUE(Pump(our.finished, 150));
  EXPECT_EQ(modem.Wait(30s), 0);
  return our.code;
}

void InteropBase::SendCase(TFaxClass cls, int count, bool fine, int32_t bps,
                           const std::vector<std::string>& lineArgs) {
  const auto pages = MakePages(count, fine);
  const std::string apf = (dir_ / "out.apf").string();
  ASSERT_EQ(WriteApfFromImages(apf, pages, fine, "QV INTEROP"), 0);
  std::vector<TFaxPageImage> sent;
  ASSERT_EQ(ReadApfPages(apf, 0, sent), 0);
  EXPECT_EQ(SendCall(cls, apf, bps, lineArgs), 0);
  const std::string report = ReadFile(dir_ / "qvmodem.out");
  EXPECT_NE(report.find("result 0 (OK)"), std::string::npos);
  // The report gives the call's line time and the session the DCS set up.
  if (lineArgs.empty()) {
    const std::string rate = bps == 14400 ? "14400 V.17" : bps == 9600 ? "9600 V.29" : "4800 V.27ter";
    // V.27ter's dot is matched by the pattern's "." as any character.
    EXPECT_THAT(report, ::testing::ContainsRegex("OK\\), line [0-9]+\\.[0-9] s, DCS " + rate +
                                                 (fine ? " fine" : " normal") + " M[HR] no ECM"));
  }
  if (cls == fcClass1 && lineArgs.empty()) {
    EXPECT_NE(report.find("far end frames: " + CleanClass1Frames(count, false) + "\n"), std::string::npos) << report;
    EXPECT_NE(ReadFile(dir_ / "transcript.txt").find("--> AT+FTM=" + PageModulation(bps)), std::string::npos);
  }
  // The far end's pages: the 8 white lines the engine puts before every
  // page, the header line in the small fax font 50 pixels from the left,
  // then the page as sent.
  TFaxFontCells font;
  ASSERT_EQ(LoadFaxFont(true, fine, font), 0);
  for (int p = 0; p < count; ++p) {
    const std::string text = "QV QV INTEROP page " + std::to_string(p + 1) + " of " + std::to_string(count);
    TFaxPageImage header(1728, 0);
    for (const auto& row : RenderTextRows(font, text, 1728, 50)) {
      TFaxPageImage line(1728, 1);
      for (uint32_t x = 0; x < row.size() * 8; ++x)
        if (row[x / 8] & (0x80 >> (x % 8))) line.SetPixel(x + 50, 0, true);
      header.AppendRow(line.RowSpan(0));
    }
    TFaxPageImage got;
    ASSERT_TRUE(ReadPbm(dir_ / "rx" / ("rx-001-p" + std::to_string(p + 1) + ".pbm"), got)) << p;
    const uint32_t top = 8 + header.Height();
    ASSERT_EQ(got.Height(), sent[size_t(p)].Height() + top) << p;
    bool same = true, headerSame = true;
    for (uint32_t y = 0; y < 8; ++y) same = same && got.RowIsWhite(y);
    for (uint32_t y = 0; y < header.Height(); ++y)
      headerSame = headerSame && std::equal(got.RowSpan(y + 8).begin(), got.RowSpan(y + 8).end(),
                                            header.RowSpan(y).begin());
    for (uint32_t y = 0; y < sent[size_t(p)].Height(); ++y)
      same = same && std::equal(got.RowSpan(y + top).begin(), got.RowSpan(y + top).end(),
                                sent[size_t(p)].RowSpan(y).begin());
    EXPECT_TRUE(same) << "page " << p + 1;
    EXPECT_TRUE(headerSame) << "header of page " << p + 1;
  }
  EXPECT_FALSE(fs::exists(dir_ / "rx" / ("rx-001-p" + std::to_string(count + 1) + ".pbm")));
}

TEST_P(Interop, ReceiveFromTheFarEnd) {
  const auto [cls, count, fine] = GetParam();
  ReceiveCase(cls, count, fine, 14400);
}

int InteropBase::ReceiveCall(TFaxClass cls, const std::string& image, int32_t bps, std::string& file,
                             const std::vector<std::string>& lineArgs) {
  port_.SetOpen(false);  // a port left open on an earlier call's modem
  std::vector<std::string> args = {BinDir() + "/qvmodem", "--link", (dir_ / "modem").string(), "--send", image,
                                   "--call-after", "2", "--transcript", (dir_ / "transcript.txt").string(),
                                   "--calls", "1", "--watchdog", "150", "--speed-cap", kCap};
  args.insert(args.end(), lineArgs.begin(), lineArgs.end());
  Process modem(args, dir_ / "qvmodem.out");
  if (!WaitForLink()) {
    ADD_FAILURE() << "no modem";
    return 1;
  }
  OurReceiver our(port_, events_, cls, dir_ / "Receive");
  our.recv.SetDesiredBPS(bps);
  our.recv.SetDesiredECM(ecm_);
  our.recv.StartReceive();
  EXPECT_TRUE(Pump(our.finished, 150));
  EXPECT_EQ(modem.Wait(30s), 0);
  file = our.file;
  resolution_ = our.recv.SessionResolution();
  return our.code;
}

void InteropBase::ReceiveCase(TFaxClass cls, int count, bool fine, int32_t bps,
                              const std::vector<std::string>& lineArgs) {
  const auto pages = MakePages(count, fine);
  const std::string tif = (dir_ / "in.tif").string();
  ASSERT_EQ(WriteTiffClassF(tif, pages), 0);
  std::string file;
  EXPECT_EQ(ReceiveCall(cls, tif, bps, file, lineArgs), 0);
  const std::string report = ReadFile(dir_ / "qvmodem.out");
  EXPECT_NE(report.find("result 0 (OK)"), std::string::npos);
  if (cls == fcClass1 && lineArgs.empty()) {
    EXPECT_NE(report.find("far end frames: " + CleanClass1Frames(count, true) + "\n"), std::string::npos) << report;
    EXPECT_NE(ReadFile(dir_ / "transcript.txt").find("--> AT+FRM=" + PageModulation(bps)), std::string::npos);
  }
  ASSERT_FALSE(file.empty());
  std::vector<TFaxPageImage> got;
  ASSERT_EQ(ReadApfPages(file, 0, got), 0);
  ASSERT_EQ(got.size(), size_t(count));
  for (int p = 0; p < count; ++p) {
    // The page flag follows the modem's session report (+FDCS / +FCS).
    EXPECT_EQ(got[size_t(p)].HighRes, resolution_);
    EXPECT_TRUE(got[size_t(p)] == pages[size_t(p)]) << "page " << p + 1;
  }
}

// Class 1: the engine runs T.30 itself against spandsp's T.31 modem.
// Parameters: pages, fine, bit rate wanted.
class Class1Interop : public InteropBase, public ::testing::WithParamInterface<std::tuple<int, bool, int>> {};

TEST_P(Class1Interop, SendToTheFarEnd) {
  const auto [count, fine, bps] = GetParam();
  SendCase(fcClass1, count, fine, bps);
}

// Faults on the line in a Class 1 call: each ends with its own code, in
// bounded time, and nothing that did not arrive whole is kept.
class Class1Faults : public InteropBase {
 protected:
  std::string Transcript() { return ReadFile(dir_ / "transcript.txt"); }
  std::string Report() { return ReadFile(dir_ / "qvmodem.out"); }
  // One tall page, so a drop of the line can land in the middle of its data.
  std::string TallPage() {
    auto pages = MakePages(1, true);
    TFaxPageImage tall(1728, 0);
    for (int i = 0; i < 4; ++i)
      for (uint32_t y = 0; y < pages[0].Height(); ++y) tall.AppendRow(pages[0].RowSpan(y));
    const std::string apf = (dir_ / "tall.apf").string();
    EXPECT_EQ(WriteApfFromImages(apf, {tall}, true, "QV INTEROP"), 0);
    return apf;
  }
};

// The far end rejects the first training: the engine falls back to 7200,
// trains again and the page arrives intact.
TEST_F(Class1Faults, RejectedTrainingFallsBackAndDelivers) {
  SendCase(fcClass1, 1, false, 9600, {"--ftt", "1"});
  EXPECT_NE(Transcript().find("AT+FTM=72"), std::string::npos);
}

TEST_F(Class1Faults, SendingCallsThatFail) {
  struct Case {
    const char* what;
    std::vector<std::string> line;
    int code;
    const char* farEnd;      // in the far end's frame log
    const char* transcript;  // non-null: the training steps down through every speed
    int dialWait = 0;        // seconds; 0: the default
  };
  const Case cases[] = {
      // Every training rejected: 9600, 7200, 4800, 2400, then no lower speed.
      {"training", {"--ftt", "9"}, ecFaxTrainError, ">CSI >DIS <TSI <DCS >FTT <DCS >FTT <DCS >FTT <DCS >FTT",
       "AT+FTM=24"},
      {"RTN", {"--rtn", "1"}, ecFaxSessionError, "<EOP >RTN", nullptr},
      // The line goes dead in the page: the far end never confirms it, our
      // EOP goes unanswered three times.
      {"line dead mid-page", {"--drop-at", "16", "--drop-for", "4"}, ecFaxTimeout, ">CFR", nullptr},
      // Nobody picks up: the modem gives up ringing, the one attempt is used.
      {"no answer", {"--on", "*=no-answer"}, ecFaxBusy, nullptr, nullptr, 8},
      // Somebody picks up, but no fax ever speaks.
      {"voice answers", {"--on", "*=voice"}, ecFaxNoCarrier, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "rx");
    fs::create_directories(dir_ / "rx");
    const std::string apf = TallPage();
    dialWait_ = c.dialWait;
    EXPECT_EQ(SendCall(fcClass1, apf, 9600, c.line), -c.code);
    const std::string report = Report();
    if (c.farEnd) {
      EXPECT_NE(report.find(c.farEnd), std::string::npos) << report;
      EXPECT_EQ(report.find(">MCF"), std::string::npos) << report;
    }
    if (c.transcript) {
      const std::string t = Transcript();
      size_t at = 0;
      for (const char* code : {"96", "72", "48", "24"}) {
        at = t.find(std::string("--> AT+FTM=") + code, at);
        EXPECT_NE(at, std::string::npos) << code;
      }
    }
    EXPECT_FALSE(fs::exists(dir_ / "rx" / "rx-001-p1.pbm"));
  }
  dialWait_ = 0;
}

// A 2048-pixel page to a far end that offers 1728 pixels only: the
// engine refuses with 8060 and says DCN before it hangs up, so the far end
// hears the end of the call instead of repeating its DIS.
TEST_F(Class1Faults, WidePageToANarrowFarEndGetsDcn) {
  TFaxPageImage wide(2048, 200);
  for (uint32_t y = 0; y < 200; ++y) wide.SetPixel(y * 10, y, true);
  const std::string apf = (dir_ / "wide.apf").string();
  ASSERT_EQ(WriteApfFromImages(apf, {wide}, false, "QV INTEROP"), 0);
  EXPECT_EQ(SendCall(fcClass1, apf, 14400), -ecFaxBadMachine);
  EXPECT_NE(Report().find("far end frames: >CSI >DIS <DCN\n"), std::string::npos) << Report();
  EXPECT_FALSE(fs::exists(dir_ / "rx" / "rx-001-p1.pbm"));
}

// A noisy line: white noise 24 dB below the signal all through, and a
// burst that drowns three seconds in the middle of the page.  (Steady noise
// alone never brings RTN here: noise strong enough to spoil one row in
// twenty fails the training check first, and the call steps down.)  Without
// error correction the far end answers the page with RTN, as it always has;
// with it the far end asks for the damaged frames with PPR, they come again
// and the page arrives identical.
TEST_F(Class1Faults, NoisyLineNeedsErrorCorrection) {
  const std::vector<std::string> line = {"--snr", "24", "--rtn", "1", "--codings", "mh", "--ecm", "on"};
  {
    SCOPED_TRACE("without ECM");
    const std::string apf = TallPage();
    EXPECT_EQ(SendCall(fcClass1, apf, 9600, line), -ecFaxSessionError);
    EXPECT_NE(Report().find("<EOP >RTN"), std::string::npos) << Report();
  }
  fs::remove_all(dir_ / "rx");
  fs::create_directories(dir_ / "rx");
  {
    SCOPED_TRACE("with ECM");
    ecm_ = true;
    SendCase(fcClass1, 1, false, 9600, line);
    ecm_ = false;
    const std::string report = Report();
    EXPECT_NE(report.find("9600 V.29 normal MH ECM"), std::string::npos) << report;
    // PPR, the damaged frames again, and at last MCF.
    EXPECT_NE(report.find(">PPR <FCD"), std::string::npos) << report;
    EXPECT_THAT(report, ::testing::ContainsRegex("( <FCD)+ <RCP <RCP <RCP <PPS >MCF <DCN\n"));
  }
}

TEST_F(Class1Faults, ReceivingCallsThatFail) {
  // A page wider than our DIS offers: the far end gives up with DCN before
  // any page, out of turn for us.
  const std::string wide = (dir_ / "wide.pbm").string();
  {
    TFaxPageImage page(2432, 100);
    for (uint32_t y = 0; y < 100; y += 4) page.SetPixel(y, y, true);
    ASSERT_EQ(WritePbm(wide, {page}), 0);
  }
  std::string file;
  EXPECT_EQ(ReceiveCall(fcClass1, wide, 14400, file), -ecFaxCancel);
  EXPECT_NE(Report().find("far end frames: <CSI <DIS >DCN"), std::string::npos) << Report();
  EXPECT_TRUE(file.empty());

  // The line goes dead in the middle of the far end's page and comes back
  // before its EOP: the page data stops short of the end-of-page code, so
  // the page is answered with RTN and not kept (spandsp's sender then gives
  // up with DCN).
  std::vector<TFaxPageImage> pages;
  ASSERT_EQ(ReadApfPages(TallPage(), 0, pages), 0);
  const std::string tif = (dir_ / "tall.tif").string();
  ASSERT_EQ(WriteTiffClassF(tif, pages), 0);
  file.clear();
  EXPECT_EQ(ReceiveCall(fcClass1, tif, 9600, file, {"--drop-at", "16", "--drop-for", "4"}), -ecFaxCancel);
  EXPECT_NE(Report().find(">EOP <RTN >DCN"), std::string::npos) << Report();
  std::vector<TFaxPageImage> got;
  if (!file.empty() && fs::exists(file)) {
    ASSERT_EQ(ReadApfPages(file, 0, got), 0);
    EXPECT_TRUE(got.empty());
  }
}

// The far end sends at 14400 and its first two training checks reach us
// spoiled: we answer FTT twice, it steps down through V.17 at 12000 to V.17
// at 9600 (DCS speed bits 0x24), which our modem is told to receive as V.17
// (97 for the check, 98 for the page), and the page arrives intact.
TEST_F(Class1Faults, SenderSteppingDownAfterFttDelivers) {
  const auto pages = MakePages(1, false);
  const std::string tif = (dir_ / "in.tif").string();
  ASSERT_EQ(WriteTiffClassF(tif, pages), 0);
  std::string file;
  EXPECT_EQ(ReceiveCall(fcClass1, tif, 14400, file, {"--ftt", "2"}), 0);
  EXPECT_NE(Report().find(">DCS <FTT >TSI >DCS <FTT >TSI >DCS <CFR >EOP <MCF >DCN"), std::string::npos) << Report();
  const std::string t = Transcript();
  size_t at = 0;
  for (const char* code : {"145", "121", "97", "98"}) {
    at = t.find(std::string("--> AT+FRM=") + code, at);
    EXPECT_NE(at, std::string::npos) << code;
  }
  ASSERT_FALSE(file.empty());
  std::vector<TFaxPageImage> got;
  ASSERT_EQ(ReadApfPages(file, 0, got), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == pages[0]);
}

TEST_P(Class1Interop, ReceiveFromTheFarEnd) {
  const auto [count, fine, bps] = GetParam();
  ReceiveCase(fcClass1, count, fine, bps);
}

// Codings and error correction in Class 1, both ways: the far end offers
// the codings of the case (and error correction), our side asks for error
// correction or not.  The session the DCS sets up is the best both sides
// share; the page arrives identical and the far end's log shows no repeat.
// Parameters: error correction, coding, bit rate, fine.
class CodingInterop : public InteropBase,
                      public ::testing::WithParamInterface<std::tuple<bool, TFaxCoding, int, bool>> {
 protected:
  // The far end's codings for the case: up to the case's coding.
  std::vector<std::string> LineArgs() const {
    const TFaxCoding coding = std::get<1>(GetParam());
    return {"--codings", coding == TFaxCoding::MH ? "mh" : coding == TFaxCoding::MR ? "mh,mr" : "mh,mr,mmr",
            "--ecm", "on"};
  }
  // The session the far end reports: rate, resolution, coding, ECM.
  std::string Session() const {
    const auto [ecm, coding, bps, fine] = GetParam();
    const char* names[] = {"MH", "MR", "MMR"};
    return std::string("DCS ") + (bps == 14400 ? "14400 V.17" : "9600 V.29") + (fine ? " fine " : " normal ") +
           names[int(coding)] + (ecm ? " ECM" : " no ECM");
  }
  // The far end's frames of a clean one-page call, as a pattern: with
  // error correction the page's frames, three RCP, PPS and MCF.
  std::string CleanFrames(bool farEndSends) const {
    std::string log = CleanClass1Frames(1, farEndSends);
    if (std::get<0>(GetParam())) {
      const std::string heard = farEndSends ? ">" : "<", said = farEndSends ? "<" : ">";
      log.replace(log.find(heard + "EOP"), 4,
                  "(" + heard + "FCD )+" + heard + "RCP " + heard + "RCP " + heard + "RCP " + heard + "PPS");
    }
    return "far end frames: " + log + "\n";
  }
};

TEST_P(CodingInterop, SendToTheFarEnd) {
  const auto [ecm, coding, bps, fine] = GetParam();
  ecm_ = ecm;
  SendCase(fcClass1, 1, fine, bps, LineArgs());
  const std::string report = ReadFile(dir_ / "qvmodem.out");
  EXPECT_NE(report.find(Session() + ","), std::string::npos) << report;
  EXPECT_THAT(report, ::testing::ContainsRegex(CleanFrames(false)));
}

TEST_P(CodingInterop, ReceiveFromTheFarEnd) {
  const auto [ecm, coding, bps, fine] = GetParam();
  ecm_ = ecm;
  ReceiveCase(fcClass1, 1, fine, bps, LineArgs());
  const std::string report = ReadFile(dir_ / "qvmodem.out");
  EXPECT_NE(report.find(Session() + "\n"), std::string::npos) << report;
  EXPECT_THAT(report, ::testing::ContainsRegex(CleanFrames(true)));
}

std::string CodingCaseName(const ::testing::TestParamInfo<CodingInterop::ParamType>& info) {
  const auto [ecm, coding, bps, fine] = info.param;
  const char* names[] = {"MH", "MR", "MMR"};
  return std::string(ecm ? "Ecm_" : "NoEcm_") + names[int(coding)] + "_" + std::to_string(bps) +
         (fine ? "_Fine" : "_Normal");
}

INSTANTIATE_TEST_SUITE_P(Ecm, CodingInterop,
                         ::testing::Combine(::testing::Values(true),
                                            ::testing::Values(TFaxCoding::MH, TFaxCoding::MR, TFaxCoding::MMR),
                                            ::testing::Values(14400, 9600), ::testing::Bool()),
                         CodingCaseName);

INSTANTIATE_TEST_SUITE_P(NoEcm, CodingInterop,
                         ::testing::Combine(::testing::Values(false),
                                            ::testing::Values(TFaxCoding::MH, TFaxCoding::MR),
                                            ::testing::Values(14400, 9600), ::testing::Bool()),
                         CodingCaseName);

// Our Class 2 and 2.0 engine through the virtual Class 2 modem, asking for
// error correction: the modem sends the engine's rows as they come, so MR
// without error correction on a send; on a receive the far end's MMR with
// error correction reaches the engine as MMR (MR without it).
class Class2CodingInterop : public InteropBase,
                            public ::testing::WithParamInterface<std::tuple<TFaxClass, bool, bool>> {};

TEST_P(Class2CodingInterop, SessionAndPages) {
  const auto [cls, send, ecm] = GetParam();
  ecm_ = ecm;
  const std::vector<std::string> line = {"--codings", "mh,mr,mmr", "--ecm", "on"};
  if (send)
    SendCase(cls, 2, true, 14400, line);
  else
    ReceiveCase(cls, 2, true, 14400, line);
  const std::string session = send ? "DCS 14400 V.17 fine MR no ECM" : ecm ? "DCS 14400 V.17 fine MMR ECM"
                                                                           : "DCS 14400 V.17 fine MR no ECM";
  EXPECT_NE(ReadFile(dir_ / "qvmodem.out").find(session), std::string::npos) << ReadFile(dir_ / "qvmodem.out");
}

std::string Class2CodingName(const ::testing::TestParamInfo<Class2CodingInterop::ParamType>& info) {
  const auto [cls, send, ecm] = info.param;
  return std::string(cls == fcClass2 ? "Class2" : "Class20") + (send ? "Sends" : "Receives") +
         (ecm ? "WithEcm" : "WithoutEcm");
}

INSTANTIATE_TEST_SUITE_P(Classes, Class2CodingInterop,
                         ::testing::Values(std::make_tuple(fcClass2, true, true), std::make_tuple(fcClass2, false, true),
                                           std::make_tuple(fcClass2, false, false),
                                           std::make_tuple(fcClass2_0, true, true),
                                           std::make_tuple(fcClass2_0, false, true),
                                           std::make_tuple(fcClass2_0, false, false)),
                         Class2CodingName);

bool HaveEfax() { return access("/usr/bin/efax", X_OK) == 0; }

std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Rows of `got` below a band of at most `maxBand` rows equal the rows of
// `sent` from row `from` on.
::testing::AssertionResult SameBelowBand(const TFaxPageImage& sent, const TFaxPageImage& got, uint32_t maxBand,
                                         uint32_t from = 0) {
  if (got.Width() != sent.Width() || got.Height() < sent.Height() || got.Height() - sent.Height() > maxBand)
    return ::testing::AssertionFailure() << "sizes " << got.Width() << "x" << got.Height() << " against "
                                         << sent.Width() << "x" << sent.Height();
  const uint32_t band = got.Height() - sent.Height();
  for (uint32_t y = from; y < sent.Height(); ++y)
    if (!std::equal(sent.RowSpan(y).begin(), sent.RowSpan(y).end(), got.RowSpan(y + band).begin()))
      return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

// efax on the second modem of a two-modem line, our components on the first.
class EfaxPeer : public InteropBase {
 protected:
  // efax divides by the whole wall seconds a page took: its pages must last one.
  std::unique_ptr<Process> StartLine(const char* dataCap = "5", const char* speedCap = "16") {
    auto p = std::make_unique<Process>(
        std::vector<std::string>{BinDir() + "/qvmodem", "--modems", "2", "--link", (dir_ / "modem").string(),
                                 "--link", (dir_ / "modem2").string(), "--delay-ms", "20", "--calls", "1",
                                 "--speed-cap", speedCap, "--data-cap", dataCap, "--watchdog", "150", "--transcript",
                                 (dir_ / "transcript.txt").string()},
        dir_ / "qvmodem.out");
    for (int i = 0; i < 500 && !fs::exists(dir_ / "modem2"); ++i) std::this_thread::sleep_for(10ms);
    return p;
  }
  // efax answers and stores our two pages.
  void EfaxReceives(TFaxClass cls);
  // efax calls and sends two pages to our receiver.
  void EfaxSends(TFaxClass cls);
  // The DTE program `dte` on the second modem sends `pages` to our receiver
  // on the first; each arrives the same below a header band of up to `band`
  // rows, from row `from` on.
  void PeerSendsToUs(TFaxClass cls, const std::vector<std::string>& dte, const std::vector<TFaxPageImage>& pages,
                     uint32_t band, uint32_t from);
};

TEST_F(EfaxPeer, EfaxReceivesOurClass2Fax) {
  if (!HaveEfax()) GTEST_SKIP() << "efax missing";
  EfaxReceives(fcClass2);
}

TEST_F(EfaxPeer, EfaxReceivesOurClass1Fax) {
  if (!HaveEfax()) GTEST_SKIP() << "efax missing";
  EfaxReceives(fcClass1);
}

void EfaxPeer::EfaxReceives(TFaxClass cls) {
  const auto pages = MakePages(2, false);
  const std::string apf = (dir_ / "out.apf").string();
  ASSERT_EQ(WriteApfFromImages(apf, pages, false, "QV INTEROP"), 0);
  std::vector<TFaxPageImage> sent;
  ASSERT_EQ(ReadApfPages(apf, 0, sent), 0);
  auto line = StartLine();
  Process rx({"efax", "-d", (dir_ / "modem2").string(), "-v", "ewinc", "-iS0=1", "-w", "-r",
              (dir_ / "got").string()},
             dir_ / "efax-rx.out");
  for (int i = 0; i < 400; ++i) {
    const std::string t = ReadText(dir_ / "transcript.txt");
    const size_t at = t.find("2 --> ATS0=1");
    if (at != std::string::npos && t.find("2 <-- OK", at) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  OurSender our(port_, events_, cls, apf, "2");
  our.send.SetDesiredECM(ecm_);
  our.send.StartTransmit();
  ASSERT_TRUE(Pump(our.finished, 150));
  EXPECT_EQ(our.code, 0);
  ASSERT_EQ(rx.Wait(60s), 0) << ReadText(dir_ / "efax-rx.out");
  for (int p = 0; p < 2; ++p) {
    std::vector<TFaxPageImage> got;
    ASSERT_EQ(ReadTiffPages((dir_ / ("got.00" + std::to_string(p + 1))).string(), got), 0) << p;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(SameBelowBand(sent[size_t(p)], got[0], 8)) << "page " << p + 1;
  }
}

// efax speaks neither error correction nor 2-D coding: with error
// correction wanted on our side the session falls back to MH without it,
// both ways.
TEST_F(EfaxPeer, EcmWantedFallsBackToMhWhenEfaxReceives) {
  if (!HaveEfax()) GTEST_SKIP() << "efax missing";
  ecm_ = true;
  EfaxReceives(fcClass1);
  EXPECT_THAT(ReadText(dir_ / "qvmodem.out"), ::testing::ContainsRegex("DCS [0-9]+ V[^ ]+ normal MH no ECM"));
}

TEST_F(EfaxPeer, EcmWantedFallsBackToMhWhenEfaxSends) {
  if (!HaveEfax()) GTEST_SKIP() << "efax missing";
  ecm_ = true;
  EfaxSends(fcClass1);
  EXPECT_THAT(ReadText(dir_ / "qvmodem.out"), ::testing::ContainsRegex("DCS [0-9]+ V[^ ]+ (normal|fine) MH no ECM"));
}

TEST_F(EfaxPeer, EfaxSendsToOurClass20Receiver) {
  if (!HaveEfax()) GTEST_SKIP() << "efax missing";
  EfaxSends(fcClass2_0);
}

TEST_F(EfaxPeer, EfaxSendsToOurClass1Receiver) {
  if (!HaveEfax()) GTEST_SKIP() << "efax missing";
  EfaxSends(fcClass1);
}

void EfaxPeer::EfaxSends(TFaxClass cls) {
  const auto pages = MakePages(2, false);
  const std::string pbm = (dir_ / "in.pbm").string();
  std::vector<std::string> pbms;
  for (int p = 0; p < 2; ++p) {
    pbms.push_back((dir_ / ("in" + std::to_string(p) + ".pbm")).string());
    ASSERT_EQ(WritePbm(pbms.back(), {pages[size_t(p)]}), 0);
  }
  auto line = StartLine("1");
  // efax draws its header text a few rows into the top of the page.
  PeerSendsToUs(cls, {"efax", "-d", (dir_ / "modem2").string(), "-v", "ewinc", "-t", "1", pbms[0], pbms[1]},
                pages, 32, 8);
}

void EfaxPeer::PeerSendsToUs(TFaxClass cls, const std::vector<std::string>& dte,
                             const std::vector<TFaxPageImage>& pages, uint32_t band, uint32_t from) {
  OurReceiver our(port_, events_, cls, dir_ / "Receive");
  our.recv.SetDesiredECM(ecm_);
  our.recv.SetDesiredBPS(14400);
  ASSERT_TRUE(our.StartAndWait(events_));
  Process tx(dte, dir_ / "dte.out");
  ASSERT_TRUE(Pump(our.finished, 150));
  EXPECT_EQ(our.code, 0);
  EXPECT_EQ(tx.Wait(60s), 0) << ReadText(dir_ / "dte.out");
  ASSERT_FALSE(our.file.empty());
  std::vector<TFaxPageImage> got;
  ASSERT_EQ(ReadApfPages(our.file, 0, got), 0);
  ASSERT_EQ(got.size(), pages.size());
  for (size_t p = 0; p < pages.size(); ++p)
    EXPECT_TRUE(SameBelowBand(pages[p], got[p], band, from)) << "page " << p + 1;
}

// Ten dense pages (1728 x 1100, an ordered dither of a grey wedge that differs
// from page to page) from efax (-o2, -o0) or mgetty's sendfax (cls2, c2.0) to
// our Class 2 receiver: the sending modem runs DCS and training as soon as
// the DTE asks for its first page and sends each page while the DTE hands it
// over, so our receiver never waits a whole hand-over for +FDCS.  About 85
// line seconds a page; both caps at 32 keep the call near half a minute.
class Class2LongCall : public EfaxPeer, public ::testing::WithParamInterface<const char*> {};

std::vector<TFaxPageImage> DensePages(int count) {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<TFaxPageImage> pages;
  for (int p = 0; p < count; ++p) {
    TFaxPageImage img(1728, 1100);
    for (uint32_t y = 0; y < img.Height(); ++y)
      for (uint32_t x = 0; x < 1728; ++x) {
        // Grey up to one eighth, in bands that move from page to page.
        const int level = int((x + 160 * p) % 1728) * 2 / 1728;  // 0 or 1 of 16
        if (kBayer[y % 4][x % 4] < level + int(y / 100 + uint32_t(p)) % 2) img.SetPixel(x, y, true);
      }
    pages.push_back(std::move(img));
  }
  return pages;
}

TEST_P(Class2LongCall, TenDensePagesReachOurClass2Receiver) {
  const std::string dte = GetParam();
  const bool efax = dte[0] == '-';
  if (efax ? !HaveEfax() : (access("/usr/sbin/sendfax", X_OK) != 0 || access("/usr/bin/pbm2g3", X_OK) != 0))
    GTEST_SKIP() << "peer missing";
  const auto pages = DensePages(10);
  std::vector<std::string> files;
  for (int p = 0; p < 10; ++p) {
    const std::string pbm = (dir_ / ("in" + std::to_string(p) + ".pbm")).string();
    ASSERT_EQ(WritePbm(pbm, {pages[size_t(p)]}), 0);
    if (efax) {
      files.push_back(pbm);
    } else {
      Process conv({"sh", "-c", "pbm2g3 '" + pbm + "' > '" + pbm + ".g3'"}, dir_ / "pbm2g3.log");
      ASSERT_EQ(conv.Wait(20s), 0);
      files.push_back(pbm + ".g3");
    }
  }
  auto line = StartLine("32", "32");
  std::vector<std::string> args;
  if (efax) {
    args = {"efax", "-d", (dir_ / "modem2").string(), dte, "-v", "ewinc", "-t", "1"};
  } else {
    // sendfax wants a device under /dev: the pty itself.
    const std::string pty = fs::read_symlink(dir_ / "modem2").string();
    args = {"sendfax", "-v", "-x", "0", "-C", dte, "-l", pty.substr(5), "1"};
  }
  args.insert(args.end(), files.begin(), files.end());
  PeerSendsToUs(fcClass2, args, pages, efax ? 32 : 0, efax ? 8 : 0);
  if (HasFatalFailure()) return;
  // The sender's first page status follows the receiver's session report: the
  // pages went out one by one, not collected before DCS.
  // One DCS for the whole call, as the sending modem heard and sent it.
  EXPECT_THAT(ReadText(dir_ / "qvmodem.out"),
              ::testing::ContainsRegex("line [0-9]+\\.[0-9] s, DCS 14400 V\\.17 (fine|normal) MH no ECM"));
  const std::string t = ReadText(dir_ / "transcript.txt");
  const size_t dcs = t.find("1 <-- +FDCS:");
  size_t pts = std::min(t.find("2 <-- +FPTS:1"), t.find("2 <-- +FPS:1"));
  ASSERT_NE(dcs, std::string::npos);
  ASSERT_NE(pts, std::string::npos);
  EXPECT_LT(dcs, pts);
}

INSTANTIATE_TEST_SUITE_P(Peers, Class2LongCall, ::testing::Values("-o2", "-o0", "cls2", "c2.0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string d = info.param;
                           return d == "-o2" ? std::string("EfaxClass2") : d == "-o0" ? std::string("EfaxClass20")
                                  : d == "cls2" ? std::string("SendfaxClass2") : std::string("SendfaxClass20");
                         });

// mgetty answering on the second modem: an independent Class 2 / 2.0
// receiver for our Class 2 / 2.0 sender.  mgetty keeps its lock, log, pid,
// configuration and incoming folders at fixed places; it runs in a mount
// namespace of its own in which the test's folders stand in for them, so
// nothing of the system's set-up is read or written (and no mail script of
// the system runs for the fax).  It receives one call and exits.
class MgettyPeer : public EfaxPeer, public ::testing::WithParamInterface<TFaxClass> {
 protected:
  static bool Available() {
    if (access("/usr/sbin/mgetty", X_OK) != 0 || access("/usr/bin/g32pbm", X_OK) != 0 ||
        access("/usr/bin/unshare", X_OK) != 0 || !fs::is_directory("/etc/mgetty") ||
        !fs::is_directory("/var/log/mgetty") || !fs::is_directory("/var/spool/fax/incoming"))
      return false;
    Process probe({"unshare", "--mount", "--propagation", "private", "true"}, "/dev/null");
    return probe.Wait(10s) == 0;
  }
};

TEST_P(MgettyPeer, MgettyReceivesOurFaxIdentical) {
  if (!Available()) GTEST_SKIP() << "mgetty, g32pbm or a private mount namespace missing";
  const TFaxClass cls = GetParam();
  const auto pages = MakePages(3, true);
  const std::string apf = (dir_ / "out.apf").string();
  ASSERT_EQ(WriteApfFromImages(apf, pages, true, "QV INTEROP"), 0);
  auto line = StartLine("8", "32");
  const fs::path w = dir_ / "mgetty";
  for (const char* sub : {"log", "run", "lock", "etc", "in"}) fs::create_directories(w / sub);
  {
    std::ofstream script(dir_ / "mgetty.sh");
    script << "W=\"$1\"\n"
              "run=$(readlink -f /var/run); lock=$(readlink -f /var/lock)\n"
              "mount --bind \"$W/log\" /var/log/mgetty && mount --bind \"$W/etc\" /etc/mgetty &&\n"
              "mount --bind \"$W/in\" /var/spool/fax/incoming && mount --bind \"$W/run\" \"$run\" || exit 90\n"
              "case \"$lock\" in \"$run\"/*) mkdir -p \"$lock\" ;; *) mount --bind \"$W/lock\" \"$lock\" || exit 91 ;; esac\n"
              "exec mgetty -x 5 -F -n 1 -C \"$3\" \"$2\"\n";
  }
  // mgetty wants the device's name below /dev.
  const std::string pty = fs::read_symlink(dir_ / "modem2").string().substr(5);
  Process mgetty({"unshare", "--mount", "--propagation", "private", "sh", (dir_ / "mgetty.sh").string(), w.string(),
                  pty, cls == fcClass2 ? "cls2" : "c2.0"},
                 dir_ / "mgetty.out");
  // Dial once mgetty has set its modem up (its last command: the capabilities).
  for (int i = 0; i < 400; ++i) {
    const std::string t = ReadText(dir_ / "transcript.txt");
    const size_t at = std::min(t.find("2 --> AT+FDCC="), t.find("2 --> AT+FCC="));
    if (at != std::string::npos && t.find("2 <-- OK", at) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  OurSender our(port_, events_, cls, apf, "2");
  our.send.SetDesiredBPS(14400);
  our.send.StartTransmit();
  ASSERT_TRUE(Pump(our.finished, 150));
  EXPECT_EQ(our.code, 0);
  EXPECT_EQ(mgetty.Wait(60s), 0) << ReadText(dir_ / "mgetty.out");
  EXPECT_THAT(ReadText(dir_ / "qvmodem.out"), ::testing::ContainsRegex("line [0-9]+\\.[0-9] s, DCS 14400 V\\.17 fine MH no ECM"));
  // One file per page, named by mgetty with the page number last.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(w / "in")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u) << ReadText(dir_ / "mgetty.out");
  for (size_t p = 0; p < files.size(); ++p) {
    EXPECT_EQ(files[p].extension(), ".0" + std::to_string(p + 1));
    const fs::path pbm = files[p].string() + ".pbm";
    Process conv({"sh", "-c", "g32pbm '" + files[p].string() + "' > '" + pbm.string() + "'"}, dir_ / "g32pbm.log");
    ASSERT_EQ(conv.Wait(20s), 0) << ReadText(dir_ / "g32pbm.log");
    TFaxPageImage got;
    ASSERT_TRUE(ReadPbm(pbm, got)) << pbm;
    EXPECT_TRUE(SameBelowBand(pages[p], got, 32)) << "page " << p + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, MgettyPeer, ::testing::Values(fcClass2, fcClass2_0),
                         [](const ::testing::TestParamInfo<TFaxClass>& info) {
                           return std::string(info.param == fcClass2 ? "Class2" : "Class20");
                         });

// Our sender and our receiver, each on its own emulated Class 1 modem, on
// one line: three fine pages go through in one call, identical.
class TwoOfOurs : public EfaxPeer {};

TEST_F(TwoOfOurs, Class1SenderToClass1Receiver) {
  const auto pages = MakePages(3, true);
  const std::string apf = (dir_ / "out.apf").string();
  ASSERT_EQ(WriteApfFromImages(apf, pages, true, "QV INTEROP"), 0);
  auto line = StartLine();
  TQvComPort port2;
  {
    IniFile ini(DataFile("QV.INI"));
    ini.WriteString("Ports", "COM2", (dir_ / "modem2").string());
    ASSERT_TRUE(ini.SaveAs(DataFile("QV.INI")));
  }
  port2.SetComNumber(2);
  OurReceiver rx(port2, events_, fcClass1, dir_ / "Receive", "QV RECEIVER");
  ASSERT_TRUE(rx.StartAndWait(events_));
  OurSender tx(port_, events_, fcClass1, apf, "2", "QV SENDER");
  tx.send.StartTransmit();
  ASSERT_TRUE(Pump(tx.finished, 150));
  ASSERT_TRUE(Pump(rx.finished, 60));
  EXPECT_EQ(tx.code, 0);
  EXPECT_EQ(rx.code, 0);
  EXPECT_EQ(rx.recv.RemoteID(), "QV SENDER");
  ASSERT_FALSE(rx.file.empty());
  std::vector<TFaxPageImage> got;
  ASSERT_EQ(ReadApfPages(rx.file, 0, got), 0);
  ASSERT_EQ(got.size(), 3u);
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(got[size_t(p)].HighRes);
    EXPECT_TRUE(SameBelowBand(pages[size_t(p)], got[size_t(p)], 32)) << "page " << p + 1;
  }
}

// A receiver that hangs up once the sender's first page is confirmed, while
// the second is on its way: its modem leaves the line at once, so the
// sender's post-page message goes unanswered and the sender ends with a
// failure, not with a success for a page nobody took.  The receiver (ours,
// on the first modem) keeps the first page and nothing of the second.  It
// hangs up by cancelling or by dropping DTR through its port alone; on a
// pseudo-terminal the port drops DTR by setting the speed to B0, which the
// virtual modem takes as DTR going down.  Cancelling drops DTR as well before
// "+++" and ATH.
struct HangUpCase {
  const char* name;
  TFaxClass rxClass;
  const char* efax;  // the Class 2 sender's efax option; null: our Class 1 sender
  bool dtr;
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class ReceiverHangsUp : public EfaxPeer, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(ReceiverHangsUp, SenderFailsAndOnlyConfirmedPagesAreKept) {
  const HangUpCase& c = GetParam();
  if (c.efax && !HaveEfax()) GTEST_SKIP() << "efax missing";
  const auto pages = MakePages(3, false);
  auto line = StartLine(c.efax ? "1" : "5");
  OurReceiver rx(port_, events_, c.rxClass, dir_ / "Receive");
  ASSERT_TRUE(rx.StartAndWait(events_));
  std::unique_ptr<Process> efax;
  std::unique_ptr<OurSender> ours;
  TQvComPort port2;
  if (c.efax) {
    std::vector<std::string> args = {"efax", "-d", (dir_ / "modem2").string(), c.efax, "-v", "ewinc", "-t", "1"};
    for (int p = 0; p < 3; ++p) {
      args.push_back((dir_ / ("in" + std::to_string(p) + ".pbm")).string());
      ASSERT_EQ(WritePbm(args.back(), {pages[size_t(p)]}), 0);
    }
    efax = std::make_unique<Process>(args, dir_ / "dte.out");
  } else {
    const std::string apf = (dir_ / "out.apf").string();
    ASSERT_EQ(WriteApfFromImages(apf, pages, false, "QV INTEROP"), 0);
    IniFile ini(DataFile("QV.INI"));
    ini.WriteString("Ports", "COM2", (dir_ / "modem2").string());
    ASSERT_TRUE(ini.SaveAs(DataFile("QV.INI")));
    port2.SetComNumber(2);
    ours = std::make_unique<OurSender>(port2, events_, fcClass1, apf, "1", "QV SENDER");
    ours->send.StartTransmit();
  }
  // The second page has begun: the first one has its confirmation.
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (rx.page < 2 && !rx.finished && std::chrono::steady_clock::now() < until) events_.WaitAndProcess(20);
  ASSERT_EQ(rx.page, 2) << ReadText(dir_ / "transcript.txt");
  if (c.dtr)
    port_.SetDTR(false);
  else
    rx.recv.CancelFax();
  if (c.efax) {
    const int rc = efax->Wait(90s);
    EXPECT_NE(rc, 0) << ReadText(dir_ / "dte.out");
    EXPECT_NE(rc, -1) << "efax did not end";
  } else {
    ASSERT_TRUE(Pump(ours->finished, 90));
    EXPECT_NE(ours->code, 0);
  }
  rx.recv.CancelFax();  // one that only dropped DTR is still waiting for data
  ASSERT_TRUE(Pump(rx.finished, 60));
  EXPECT_NE(rx.code, 0);
  const std::string t = ReadText(dir_ / "transcript.txt");
  EXPECT_NE(t.find("modem 1: DTR dropped"), std::string::npos);
  // No success reported to the sender for the pages the receiver never took:
  // a Class 2 sending modem says its MPS went unanswered three times.
  for (const char* ok : {"2 <-- +FHNG:0\n", "2 <-- +FHS:00\n"}) EXPECT_EQ(t.find(ok), std::string::npos) << ok;
  if (c.efax) {
    EXPECT_NE(t.find(c.rxClass == fcClass2 ? "2 <-- +FHNG:52\n" : "2 <-- +FHS:52\n"), std::string::npos) << t;
  }
  ASSERT_FALSE(rx.file.empty());
  std::vector<TFaxPageImage> got;
  ASSERT_EQ(ReadApfPages(rx.file, 0, got), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(SameBelowBand(pages[0], got[0], 32, c.efax ? 8 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    VirtualLine, ReceiverHangsUp,
    ::testing::Values(HangUpCase{"EfaxClass2ToOurClass2Cancelled", fcClass2, "-o2", false},
                      HangUpCase{"EfaxClass2ToOurClass2DroppingDtr", fcClass2, "-o2", true},
                      HangUpCase{"EfaxClass20ToOurClass20Cancelled", fcClass2_0, "-o0", false},
                      HangUpCase{"OurClass1ToOurClass1Cancelled", fcClass1, nullptr, false},
                      HangUpCase{"OurClass1ToOurClass1DroppingDtr", fcClass1, nullptr, true}),
    [](const ::testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.name); });

std::string CaseName(const ::testing::TestParamInfo<Interop::ParamType>& info) {
  const auto [cls, count, fine] = info.param;
  return std::string(cls == fcClass2 ? "Class2" : "Class20") + "_" + std::to_string(count) + "Pages_" +
         (fine ? "Fine" : "Normal");
}

INSTANTIATE_TEST_SUITE_P(VirtualLine, Interop,
                         ::testing::Values(std::make_tuple(fcClass2, 1, false), std::make_tuple(fcClass2, 3, true),
                                           std::make_tuple(fcClass2_0, 1, false),
                                           std::make_tuple(fcClass2_0, 3, true)),
                         CaseName);

std::string Class1CaseName(const ::testing::TestParamInfo<Class1Interop::ParamType>& info) {
  const auto [count, fine, bps] = info.param;
  return "Class1_" + std::to_string(count) + "Pages_" + (fine ? "Fine_" : "Normal_") + std::to_string(bps);
}

INSTANTIATE_TEST_SUITE_P(VirtualLine, Class1Interop,
                         ::testing::Combine(::testing::Values(1, 3), ::testing::Bool(),
                                            ::testing::Values(14400, 9600, 4800)),
                         Class1CaseName);

}  // namespace
