// Runs qvmodem with real DTE programs on its pseudo-terminals: efax sends to
// and receives from the spandsp fax terminal, two efax processes fax each
// other over a two-modem line, and scripted call outcomes reach the DTE.
// Pages are compared pixel by pixel after decoding with netpbm's tifftopnm.
// A failing test keeps its folder (transcript, qvmodem output, images).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/childprocess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Line seconds per wall second in these runs; page data runs slower because
// efax divides by the whole wall seconds a page took and must see at least one.
const char* kCap = "16";
const char* kDataCap = "5";

// qvmodem is built next to this test program.
std::string BinDir() {
  static const std::string dir = fs::canonical("/proc/self/exe").parent_path().string();
  return dir;
}

bool HaveProgram(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/"})
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  return false;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using Process = qv::test::ChildProcess;

struct Image {
  int width = 0, height = 0;
  std::vector<std::string> rows;
};

// Reads a raw PBM (P4) file written by netpbm or qvmodem.
bool ReadPbm(const fs::path& p, Image* img) {
  std::ifstream f(p, std::ios::binary);
  std::string magic;
  f >> magic >> img->width >> img->height;
  if (magic != "P4" || img->width <= 0 || img->height <= 0) return false;
  f.get();
  const int stride = (img->width + 7) / 8;
  img->rows.assign(img->height, std::string(stride, '\0'));
  for (auto& r : img->rows) f.read(r.data(), stride);
  return static_cast<bool>(f);
}

class VirtualLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("efax") || !HaveProgram("tifftopnm")) GTEST_SKIP() << "efax or netpbm missing";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(BinDir()).parent_path() / "test-artifacts" / "qvmodem" /
           (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (HasFailure())
      std::printf("artefacts kept in %s\n", dir_.c_str());
    else if (!dir_.empty())
      fs::remove_all(dir_);
  }

  fs::path MakePage(const std::string& name, int rows) {
    const fs::path p = dir_ / name;
    if (fs::exists(p)) return p;
    Process mk({BinDir() + "/qvmodem", "--make-page", p.string(), std::to_string(rows)},
               dir_ / (name + ".log"));
    EXPECT_EQ(mk.Wait(10s), 0);
    return p;
  }

  // Starts qvmodem with its files in `run` (default: the test's folder).
  std::unique_ptr<Process> StartLine(std::vector<std::string> extra, fs::path run = {}) {
    if (run.empty()) run = dir_;
    fs::create_directories(run);
    std::vector<std::string> args = {BinDir() + "/qvmodem", "--link", (run / "modem").string(),
                                     "--speed-cap", kCap, "--data-cap", kDataCap, "--watchdog", "90",
                                     "--transcript", (run / "transcript.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto p = std::make_unique<Process>(args, run / "qvmodem.out");
    const fs::path last = extra.size() > 1 && extra[0] == "--link" ? fs::path(extra[1])
                                                                   : run / "modem";
    for (int i = 0; i < 500 && !fs::exists(last); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(last)) << ReadFile(run / "qvmodem.out");
    return p;
  }

  // The page as a receiver decoded it, after netpbm's tifftopnm.
  Image Decode(const fs::path& tiff) {
    const fs::path pbm = tiff.string() + ".pbm";
    Process conv({"sh", "-c", "tifftopnm '" + tiff.string() + "' > '" + pbm.string() + "'"},
                 dir_ / "tifftopnm.log");
    EXPECT_EQ(conv.Wait(20s), 0) << ReadFile(dir_ / "tifftopnm.log");
    Image img;
    EXPECT_TRUE(ReadPbm(pbm, &img)) << pbm;
    return img;
  }

  // efax puts a header band of blank-ish rows on top of every page it sends;
  // below it the page must be the original, pixel for pixel.
  static void ExpectSamePage(const Image& sent, const Image& got, bool header_band) {
    ASSERT_EQ(got.width, sent.width);
    const int band = got.height - sent.height;
    if (header_band) {
      ASSERT_GE(band, 0);
      ASSERT_LE(band, 32);
    } else {
      ASSERT_EQ(band, 0);
    }
    for (int y = 0; y < sent.height; ++y)
      ASSERT_EQ(got.rows[band + y], sent.rows[y]) << "row " << y << " differs";
  }

  fs::path dir_;
};

TEST_F(VirtualLine, EfaxSendsTwoPagesToTheFarEndTerminal) {
  const fs::path p1 = MakePage("p1.pbm", 220), p2 = MakePage("p2.pbm", 200);
  auto line = StartLine({"--answer", dir_.string(), "--calls", "1"});
  Process efax({"efax", "-d", (dir_ / "modem").string(), "-v", "ewinc", "-t", "T5551234",
                p1.string(), p2.string()},
               dir_ / "efax.out");
  ASSERT_EQ(efax.Wait(60s), 0) << ReadFile(dir_ / "efax.out");
  ASSERT_EQ(line->Stop(30s), 0);
  const std::string report = ReadFile(dir_ / "qvmodem.out");
  EXPECT_NE(report.find("dialled \"5551234\": connected, far end received 2 page(s), result 0"),
            std::string::npos)
      << report;
  // Both pages travel in one document: the transcript shows MPS (0x4f: 0x72 sent least significant bit first, with the X bit).
  EXPECT_NE(ReadFile(dir_ / "transcript.txt").find("ff 13 4f 10 03"), std::string::npos);
  Image s1, s2;
  ASSERT_TRUE(ReadPbm(p1, &s1));
  ASSERT_TRUE(ReadPbm(p2, &s2));
  ExpectSamePage(s1, Decode(dir_ / "rx-001.tif"), true);
  // The second page is the second directory of the same TIFF; qvmodem's own
  // per-page PBM of it is cross-checked against the first decoded page too.
  Image q1, q2;
  ASSERT_TRUE(ReadPbm(dir_ / "rx-001-p1.pbm", &q1));
  ASSERT_TRUE(ReadPbm(dir_ / "rx-001-p2.pbm", &q2));
  ExpectSamePage(s1, q1, true);
  ExpectSamePage(s2, q2, true);
}

TEST_F(VirtualLine, EfaxReceivesFromTheFarEndTerminal) {
  const fs::path p1 = MakePage("p1.pbm", 160), p2 = MakePage("p2.pbm", 90);
  // Two images in one PBM file make a two-page fax.
  {
    std::ofstream both(dir_ / "both.pbm", std::ios::binary);
    both << ReadFile(p1) << ReadFile(p2);
  }
  auto line = StartLine({"--send", (dir_ / "both.pbm").string(), "--calls", "1"});
  Process efax({"efax", "-d", (dir_ / "modem").string(), "-v", "ewinc", "-r",
                (dir_ / "got").string()},
               dir_ / "efax.out");
  ASSERT_EQ(efax.Wait(60s), 0) << ReadFile(dir_ / "efax.out");
  ASSERT_EQ(line->Stop(30s), 0);
  EXPECT_NE(ReadFile(dir_ / "qvmodem.out").find("far end sent 2 page(s), result 0"),
            std::string::npos)
      << ReadFile(dir_ / "qvmodem.out");
  Image s1, s2;
  ASSERT_TRUE(ReadPbm(p1, &s1));
  ASSERT_TRUE(ReadPbm(p2, &s2));
  ExpectSamePage(s1, Decode(dir_ / "got.001"), false);
  ExpectSamePage(s2, Decode(dir_ / "got.002"), false);
}

TEST_F(VirtualLine, TwoEfaxProgramsFaxEachOtherOverADelayedLine) {
  const fs::path page = MakePage("page.pbm", 220);
  auto line = StartLine({"--modems", "2", "--link", (dir_ / "modem2").string(), "--delay-ms",
                         "20", "--calls", "1"});
  // The receiver answers on the first RING (S0=1) and waits for CONNECT.
  Process rx({"efax", "-d", (dir_ / "modem2").string(), "-v", "ewinc", "-iS0=1", "-w", "-r",
              (dir_ / "got").string()},
             dir_ / "efax-rx.out");
  // Dial only once the receiver has set auto-answer.
  for (int i = 0; i < 400; ++i) {
    const std::string t = ReadFile(dir_ / "transcript.txt");
    const size_t at = t.find("2 --> ATS0=1");
    if (at != std::string::npos && t.find("2 <-- OK", at) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  Process tx({"efax", "-d", (dir_ / "modem").string(), "-v", "ewinc", "-t", "2", page.string()},
             dir_ / "efax-tx.out");
  ASSERT_EQ(tx.Wait(60s), 0) << ReadFile(dir_ / "efax-tx.out");
  ASSERT_EQ(rx.Wait(30s), 0) << ReadFile(dir_ / "efax-rx.out");
  ASSERT_EQ(line->Stop(30s), 0);
  // Between two modems the DCS is read from the frames the DTEs exchange.
  const std::string report = ReadFile(dir_ / "qvmodem.out");
  const size_t line_s = report.find(", line ");
  ASSERT_NE(line_s, std::string::npos) << report;
  const size_t dcs = report.find(" s, DCS ", line_s);
  ASSERT_NE(dcs, std::string::npos) << report;
  EXPECT_NE(report.find(" no ECM", dcs), std::string::npos) << report;
  Image sent;
  ASSERT_TRUE(ReadPbm(page, &sent));
  ExpectSamePage(sent, Decode(dir_ / "got.001"), true);
}

// Class 2 and 2.0: efax (-o2, -o0) and mgetty's sendfax (-C cls2, c2.0) send a
// two-page fax through the modem's own Class 2 layer; the far end gets both
// pages in one call (MPS between them) and pixel for pixel.
class Class2Line : public VirtualLine {
 protected:
  // One DTE sends two pages through the Class 2 / 2.0 layer to the far end.
  void SendTwoPages(bool efax, const std::string& option) {
    if (!efax && (!HaveProgram("sendfax") || !HaveProgram("pbm2g3")))
      GTEST_SKIP() << "mgetty-fax missing";
    const fs::path p1 = MakePage("p1.pbm", 210), p2 = MakePage("p2.pbm", 200);
    Image s1, s2;
    ASSERT_TRUE(ReadPbm(p1, &s1));
    ASSERT_TRUE(ReadPbm(p2, &s2));
    auto line = StartLine({"--answer", dir_.string(), "--calls", "1"});
    std::vector<std::string> dte;
    if (efax) {
      dte = {"efax", "-d", (dir_ / "modem").string(), option, "-v", "ewinc", "-t", "77",
             p1.string(), p2.string()};
    } else {
      for (const fs::path& p : {p1, p2}) {
        Process conv({"sh", "-c", "pbm2g3 '" + p.string() + "' > '" + p.string() + ".g3'"},
                     dir_ / "pbm2g3.log");
        ASSERT_EQ(conv.Wait(20s), 0);
      }
      // sendfax wants a device under /dev: the pty itself.
      const std::string pty = fs::read_symlink(dir_ / "modem").string();
      dte = {"sendfax", "-v", "-x", "0", "-C", option, "-l", pty.substr(5), "77",
             p1.string() + ".g3", p2.string() + ".g3"};
    }
    Process sender(dte, dir_ / "dte.out");
    ASSERT_EQ(sender.Wait(60s), 0) << ReadFile(dir_ / "dte.out");
    ASSERT_EQ(line->Stop(30s), 0);
    const std::string report = ReadFile(dir_ / "qvmodem.out");
    ASSERT_NE(report.find("far end received 2 page(s), result 0"), std::string::npos) << report;
    Image q1, q2;
    ASSERT_TRUE(ReadPbm(dir_ / "rx-001-p1.pbm", &q1));
    ASSERT_TRUE(ReadPbm(dir_ / "rx-001-p2.pbm", &q2));
    // efax puts its header band on top; sendfax sends the pages as they are.
    ExpectSamePage(s1, q1, efax);
    ExpectSamePage(s2, q2, efax);
    const bool class20 = option == "-o0" || option == "c2.0";
    EXPECT_NE(ReadFile(dir_ / "transcript.txt").find(class20 ? "<-- +FCS:" : "<-- +FDCS:"),
              std::string::npos);
  }

  // efax receives a two-page fax through the layer (+FDR).
  void ReceiveTwoPages(const std::string& option) {
    const fs::path p1 = MakePage("p1.pbm", 160), p2 = MakePage("p2.pbm", 90);
    {
      std::ofstream both(dir_ / "both.pbm", std::ios::binary);
      both << ReadFile(p1) << ReadFile(p2);
    }
    Image s1, s2;
    ASSERT_TRUE(ReadPbm(p1, &s1));
    ASSERT_TRUE(ReadPbm(p2, &s2));
    auto line = StartLine({"--send", (dir_ / "both.pbm").string(), "--calls", "1"});
    Process efax({"efax", "-d", (dir_ / "modem").string(), option, "-v", "ewinc", "-r",
                  (dir_ / "got").string()},
                 dir_ / "efax.out");
    ASSERT_EQ(efax.Wait(60s), 0) << ReadFile(dir_ / "efax.out");
    ASSERT_EQ(line->Stop(30s), 0);
    EXPECT_NE(ReadFile(dir_ / "qvmodem.out").find("far end sent 2 page(s), result 0"),
              std::string::npos);
    ExpectSamePage(s1, Decode(dir_ / "got.001"), false);
    ExpectSamePage(s2, Decode(dir_ / "got.002"), false);
  }
};

// Pages go to the far end in one call, MPS between them, pixel for pixel.
TEST_F(Class2Line, EfaxSendsInClass2) { SendTwoPages(true, "-o2"); }
TEST_F(Class2Line, EfaxSendsInClass20) { SendTwoPages(true, "-o0"); }
TEST_F(Class2Line, SendfaxSendsInClass2) { SendTwoPages(false, "cls2"); }
TEST_F(Class2Line, SendfaxSendsInClass20) { SendTwoPages(false, "c2.0"); }
TEST_F(Class2Line, EfaxReceivesInClass2) { ReceiveTwoPages("-o2"); }
TEST_F(Class2Line, EfaxReceivesInClass20) { ReceiveTwoPages("-o0"); }

// Scripted outcomes of a dial reach the DTE as the result codes a real modem gives.
TEST_F(VirtualLine, DialOutcomesReachTheDte) {
  const fs::path page = MakePage("page.pbm", 40);
  auto line = StartLine({"--on", "1=busy", "--on", "2=no-answer", "--on", "3=no-dialtone",
                         "--calls", "3"});
  for (const char* number : {"1", "2", "3"}) {
    Process efax({"efax", "-d", (dir_ / "modem").string(), "-v", "ewinc", "-t", number,
                  page.string()},
                 dir_ / "efax.out");
    EXPECT_NE(efax.Wait(60s), 0) << number;
  }
  ASSERT_EQ(line->Stop(30s), 0);
  const std::string t = ReadFile(dir_ / "transcript.txt");
  for (const char* code : {"<-- BUSY", "<-- NO ANSWER", "<-- NO DIALTONE"})
    EXPECT_NE(t.find(code), std::string::npos) << code;
  const std::string report = ReadFile(dir_ / "qvmodem.out");
  for (const char* what : {"\"1\": busy", "\"2\": no answer", "\"3\": no dial tone"})
    EXPECT_NE(report.find(what), std::string::npos) << report;
}

// One efax send per case, each with its own line options.
struct LineCase {
  const char* name;
  std::vector<std::string> args;
  bool delivered;
};

class LineFaults : public VirtualLine {
 protected:
  void Run(const std::vector<LineCase>& cases) {
    const fs::path page = MakePage("page.pbm", 220);
    Image sent;
    ASSERT_TRUE(ReadPbm(page, &sent));
    for (const LineCase& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path run = dir_ / c.name;
      std::vector<std::string> args = {"--answer", run.string(), "--calls", "1"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      auto line = StartLine(args, run);
      Process efax(
          {"efax", "-d", (run / "modem").string(), "-v", "ewinc", "-t", "5", page.string()},
          run / "efax.out");
      const int rc = efax.Wait(60s);
      ASSERT_EQ(line->Stop(30s), 0);
      if (c.delivered) {
        ASSERT_EQ(rc, 0) << ReadFile(run / "efax.out");
        ExpectSamePage(sent, Decode(run / "rx-001.tif"), true);
      } else {
        EXPECT_GT(rc, 0) << ReadFile(run / "efax.out");
        EXPECT_FALSE(fs::exists(run / "rx-001.tif"));
      }
    }
  }
};

// A far end that is no fax machine (a person, a data modem) fails the send.
TEST_F(LineFaults, VoiceAndDataAnswersFailTheSend) {
  Run({{"voice", {"--on", "*=voice"}, false}, {"data", {"--on", "*=data"}, false}});
}

// Noise 30 dB below the signal still lets the page through intact, and so
// does a far end that rejects the first training with FTT: efax trains again.
TEST_F(LineFaults, NoiseAndARejectedTrainingStillDeliver) {
  Run({{"noise", {"--snr", "30"}, true}, {"ftt", {"--ftt", "1"}, true}});
  EXPECT_NE(ReadFile(dir_ / "ftt" / "transcript.txt").find("<-- <7 bytes> ff 13 44"),
            std::string::npos);  // the FTT frame (0x44) reached the DTE
}

// The far end hanging up mid-page must fail the send, not pass as delivered.
TEST_F(VirtualLine, FarEndHangingUpMidPageFailsTheSend) {
  const fs::path page = MakePage("page.pbm", 1500);
  auto line = StartLine({"--answer", dir_.string(), "--hangup-at", "12", "--calls", "1"});
  Process efax({"efax", "-d", (dir_ / "modem").string(), "-v", "ewinc", "-t", "9", page.string()},
               dir_ / "efax.out");
  EXPECT_NE(efax.Wait(90s), 0) << ReadFile(dir_ / "efax.out");
  EXPECT_EQ(line->Stop(30s), 0);
  EXPECT_EQ(ReadFile(dir_ / "qvmodem.out").find("result 0 (OK)"), std::string::npos);
}

// A DTE that speaks to a modem directly: commands, frames and answers.
class RawDte {
 public:
  explicit RawDte(const fs::path& dev) : fd_(open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~RawDte() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Send(const std::string& bytes) {
    EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `until` has come (or 20 s passed); returns all read.
  std::string ReadUntil(const std::string& until) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && got_.find(until) == std::string::npos) {
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) got_.append(buf, static_cast<size_t>(n));
      else std::this_thread::sleep_for(2ms);
    }
    const size_t at = got_.find(until);
    const size_t cut = at == std::string::npos ? got_.size() : at + until.size();
    std::string out = got_.substr(0, cut);
    got_.erase(0, cut);
    return out;
  }
  std::string Command(const std::string& cmd, const std::string& until) {
    Send(cmd + "\r");
    return ReadUntil(until);
  }

 private:
  int fd_;
  std::string got_;
};

// A frame as a DTE sends it: DLE doubled, DLE ETX at the end.
std::string Stuffed(const std::string& frame) {
  std::string out;
  for (char c : frame) {
    out.push_back(c);
    if (c == '\x10') out.push_back(c);
  }
  return out + "\x10\x03";
}

// HDLC frames at a page rate (AT+FTH=145 / AT+FRH=145), as error
// correction sends its page data: every frame arrives with its two check
// octets and OK, DLE octets in the data survive, a final frame ends the
// transmission with OK, an empty frame after non-final ones ends it too,
// and the receiver hears NO CARRIER after the last frame.
TEST_F(VirtualLine, HdlcFramesAtThePageRateCrossTheLine) {
  auto line = StartLine({"--modems", "2", "--link", (dir_ / "modem2").string(), "--calls", "1"});
  for (int i = 0; i < 500 && !fs::exists(dir_ / "modem2"); ++i) std::this_thread::sleep_for(10ms);
  RawDte a(dir_ / "modem"), b(dir_ / "modem2");
  ASSERT_TRUE(a.ok() && b.ok());
  for (RawDte* d : {&a, &b}) {
    EXPECT_NE(d->Command("ATE0V1", "OK\r\n").find("OK"), std::string::npos);
    EXPECT_EQ(d->Command("AT+FCLASS=1", "OK\r\n"), "\r\nOK\r\n");
  }
  EXPECT_EQ(a.Command("AT+FTH=?", "OK\r\n"), "\r\n3,24,48,72,73,74,96,97,98,121,122,145,146\r\n\r\nOK\r\n");
  a.Send("ATD2\r");
  b.ReadUntil("RING");
  EXPECT_NE(b.Command("ATA", "CONNECT\r\n").find("CONNECT"), std::string::npos);
  // A V.21 frame first, as every call starts.
  b.Send(Stuffed(std::string("\xFF\x13\x80\x00\x00", 5)));
  EXPECT_NE(b.ReadUntil("OK\r\n").find("OK"), std::string::npos);
  EXPECT_NE(a.ReadUntil("OK\r\n").find("OK"), std::string::npos);

  std::vector<std::string> frames;
  for (int n = 0; n < 4; ++n) {
    std::string f("\xFF\x03\x06", 3);
    f.push_back(static_cast<char>(n));
    for (int i = 0; i < 256; ++i) f.push_back(static_cast<char>((i * 7 + n) & 0xFF));  // DLE among them
    frames.push_back(f);
  }
  for (int i = 0; i < 3; ++i) frames.push_back(std::string("\xFF\x03\x86", 3));
  EXPECT_EQ(a.Command("AT+FTH=145", "CONNECT\r\n"), "\r\nCONNECT\r\n");
  b.Send("AT+FRH=145\r");
  for (const std::string& f : frames) {
    a.Send(Stuffed(f));
    EXPECT_EQ(a.ReadUntil("CONNECT\r\n"), "\r\nCONNECT\r\n");
  }
  a.Send("\x10\x03");
  EXPECT_EQ(a.ReadUntil("OK\r\n"), "\r\nOK\r\n");
  for (const std::string& f : frames) {
    const std::string got = b.ReadUntil("OK\r\n");
    ASSERT_EQ(got.substr(0, 11), "\r\nCONNECT\r\n");
    std::string frame;
    for (size_t i = 11; i + 1 < got.size() && !(got[i] == '\x10' && got[i + 1] == '\x03'); ++i) {
      frame.push_back(got[i]);
      if (got[i] == '\x10') ++i;
    }
    ASSERT_EQ(frame.size(), f.size() + 2) << "two check octets follow the frame";
    EXPECT_EQ(frame.substr(0, f.size()), f);
    b.Send("AT+FRH=145\r");
  }
  EXPECT_NE(b.ReadUntil("NO CARRIER\r\n").find("NO CARRIER"), std::string::npos);

  // A final frame ends the transmission on its own.
  EXPECT_EQ(b.Command("AT+FTH=145", "CONNECT\r\n"), "\r\nCONNECT\r\n");
  a.Send("AT+FRH=145\r");
  b.Send(Stuffed(std::string("\xFF\x13\xBF\x2F\x00\x00\x03", 7)));
  EXPECT_EQ(b.ReadUntil("OK\r\n"), "\r\nOK\r\n");
  const std::string got = a.ReadUntil("OK\r\n");
  EXPECT_NE(got.find(std::string("\xFF\x13\xBF\x2F", 4)), std::string::npos);
  a.Send("ATH\r");
  b.Send("ATH\r");
  EXPECT_EQ(line->Wait(30s), 0);
}

// The escape "+++" between guard times of a second takes a Class 2 modem out
// of a page transfer into command state with OK, the call still up.  A page
// the modem was delivering (+FDR) counts as not delivered: the next +FDR
// delivers it again, and only then does the far end get its confirmation.
TEST_F(VirtualLine, EscapeEndsAClass2PageDelivery) {
  const fs::path page = MakePage("page.pbm", 1200);
  auto line = StartLine({"--send", page.string(), "--calls", "1"});
  RawDte dte(dir_ / "modem");
  ASSERT_TRUE(dte.ok());
  EXPECT_NE(dte.Command("ATE0V1", "OK\r\n").find("OK"), std::string::npos);
  EXPECT_EQ(dte.Command("AT+FCLASS=2", "OK\r\n"), "\r\nOK\r\n");
  ASSERT_NE(dte.ReadUntil("RING").find("RING"), std::string::npos);
  ASSERT_NE(dte.Command("ATA", "\r\nOK\r\n").find("+FDCS:"), std::string::npos);
  ASSERT_NE(dte.Command("AT+FDR", "CONNECT\r\n").find("CONNECT"), std::string::npos);
  auto escape = [&] {
    std::this_thread::sleep_for(1200ms);
    dte.Send("+++");
    std::this_thread::sleep_for(1200ms);
  };
  dte.Send("\x12");  // DC2: the page data starts
  escape();
  // What the DTE had not taken yet is dropped, the page's status with it.
  const std::string broken = dte.ReadUntil("\r\nOK\r\n");
  EXPECT_NE(broken.find("\r\nOK\r\n"), std::string::npos);
  EXPECT_EQ(broken.find("+FPTS:"), std::string::npos);
  ASSERT_NE(dte.Command("AT+FDR", "CONNECT\r\n").find("CONNECT"), std::string::npos);
  dte.Send("\x12");
  dte.ReadUntil("\x10\x03");
  const std::string status = dte.ReadUntil("OK\r\n");
  EXPECT_NE(status.find("+FPTS:1"), std::string::npos) << status;
  EXPECT_NE(status.find("+FET:2"), std::string::npos) << status;
  EXPECT_NE(dte.Command("AT+FDR", "OK\r\n").find("+FHNG:0"), std::string::npos);
  ASSERT_EQ(line->Stop(30s), 0);
  EXPECT_NE(ReadFile(dir_ / "qvmodem.out").find("far end sent 1 page(s), result 0"),
            std::string::npos)
      << ReadFile(dir_ / "qvmodem.out");
  EXPECT_NE(ReadFile(dir_ / "transcript.txt").find("modem 1: escape to command state"),
            std::string::npos);
}

// A page the DTE is handing over (+FDT) is broken off by the escape: OK, no
// +FET for it, and the far end gets no page once the DTE hangs up; ATH gets
// its OK alone.
TEST_F(VirtualLine, EscapeBreaksOffAClass2PageBeingSent) {
  auto line = StartLine({"--answer", dir_.string(), "--calls", "1"});
  RawDte dte(dir_ / "modem");
  ASSERT_TRUE(dte.ok());
  EXPECT_NE(dte.Command("ATE0V1", "OK\r\n").find("OK"), std::string::npos);
  EXPECT_EQ(dte.Command("AT+FCLASS=2", "OK\r\n"), "\r\nOK\r\n");
  ASSERT_NE(dte.Command("ATD5", "\r\nOK\r\n").find("+FDIS:"), std::string::npos);
  ASSERT_NE(dte.Command("AT+FDT", "\x11").find("CONNECT"), std::string::npos);
  std::string rows;
  for (int i = 0; i < 200; ++i) rows += std::string("\x00\x80\x01", 3);  // EOLs and a black run
  dte.Send(rows);
  std::this_thread::sleep_for(1200ms);
  dte.Send("+++");
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(dte.ReadUntil("OK\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(dte.Command("AT+FET=2", "ERROR\r\n"), "\r\nERROR\r\n");
  EXPECT_EQ(dte.Command("ATH", "OK\r\n"), "\r\nOK\r\n");
  ASSERT_EQ(line->Stop(30s), 0);
  const std::string report = ReadFile(dir_ / "qvmodem.out");
  EXPECT_EQ(report.find("result 0"), std::string::npos) << report;
  EXPECT_EQ(report.find("received 1 page"), std::string::npos) << report;
}

// Plain AT commands, a configured AT+FCLASS=? reply, and the watchdog's exit code.
TEST_F(VirtualLine, CommandsAndWatchdog) {
  auto line = StartLine({"--fclass-answer", "0,1,2,2.0", "--watchdog", "3"});
  const int fd = open((dir_ / "modem").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  auto ask = [&](const std::string& cmd) {
    EXPECT_EQ(write(fd, cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end &&
           got.find("OK\r\n") == std::string::npos && got.find("ERROR") == std::string::npos) {
      char buf[256];
      fcntl(fd, F_SETFL, O_NONBLOCK);
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      else std::this_thread::sleep_for(5ms);
    }
    return got;
  };
  EXPECT_NE(ask("ATE0\r").find("OK"), std::string::npos);
  EXPECT_EQ(ask("AT+FCLASS=?\r"), "\r\n0,1,2,2.0\r\n\r\nOK\r\n");
  EXPECT_EQ(ask("ATS0=2\r"), "\r\nOK\r\n");
  EXPECT_EQ(ask("ATS0?\r"), "\r\n002\r\n\r\nOK\r\n");
  EXPECT_EQ(ask("AT+FCLASS=1\r"), "\r\nOK\r\n");
  // The Class 2 layer: its parameters, S registers, errors, and the way back.
  EXPECT_EQ(ask("AT+FCLASS=2.0\r"), "\r\nOK\r\n");
  EXPECT_EQ(ask("AT+FCLASS?\r"), "\r\n2.0\r\n\r\nOK\r\n");
  EXPECT_EQ(ask("AT+FLI=\"+1 555 0100\";+FLI?\r"), "\r\n\"+1 555 0100\"\r\n\r\nOK\r\n");
  EXPECT_EQ(ask("AT+FIS=0,3;+FIS?\r"), "\r\n0,3,0,2,0,0,0,0,0\r\n\r\nOK\r\n");
  EXPECT_EQ(ask("ATS7=45S7?\r"), "\r\n045\r\n\r\nOK\r\n");
  EXPECT_EQ(ask("AT+FNOPE=1\r"), "\r\nERROR\r\n");
  EXPECT_EQ(ask("AT+FDT\r"), "\r\nERROR\r\n");  // no call to send on
  EXPECT_EQ(ask("AT+FCLASS=1\r"), "\r\nOK\r\n");
  EXPECT_EQ(ask("AT+FCLASS?\r"), "\r\n1\r\n\r\nOK\r\n");
  close(fd);
  EXPECT_EQ(line->Wait(20s), 3);
  EXPECT_NE(ReadFile(dir_ / "qvmodem.out").find("watchdog"), std::string::npos);
}

}  // namespace
