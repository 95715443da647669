// Class 1 turnaround under load.  With a Class 1 modem the computer runs
// T.30 itself, so every frame exchange waits on the program: the modem
// reports a result or a frame and expects the next command or frame in time.
// This runs 20 calls with our send and receive components (10 sends of a
// short page to spandsp's fax terminal over qvmodem's virtual line, 10
// receptions from it) while two processes spin on the two cores, and reads
// qvmodem's turnaround log: per DTE turn, the wall-clock gap between the
// modem's last byte and the program's answer.  The engine's deliberate
// pauses are subtracted; what is left is the delay the machine added.  The
// peer, efax (which drives Class 1 itself), makes the same 20 calls.
//
// The measured value is the largest excess delay of all turns, reported as
// manual time: "speedup class1_max_excess_delay X" with X = efax's largest
// excess / ours (above 1: we answer faster).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faxdoc/pageimage.h"
#include "faxdoc/tiff/interchange.h"
#include "virtualline.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::bench::BinDir;
using qv::bench::Process;
using qv::bench::ReadText;

constexpr int kCallsEachWay = 10;
constexpr int kPageRows = 120;  // a short page: the call is mostly frame exchanges
constexpr int kSpinners = 2;    // busy processes, one per core
// Line seconds per wall second; efax divides by the whole wall seconds a
// page took, so page data runs slower.
const char* const kSpeedCap = "16";
const char* const kDataCap = "5";

// Processes that keep every core busy while they live.
class Load {
 public:
  explicit Load(int n) {
    for (int i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long x = 0;
        for (;;) x = x + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// One line of qvmodem's turnaround log.
struct Turn {
  int call = 0;
  double gapMs = 0;
  std::string before, said, answer;
  int lastFcf = -1;  // the frame exchanged last before the answer (X bit cleared)
};

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  return out;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The FCF of a "<frame CC FF>" item with the T.30 X bit cleared, -1 if none.
int FcfOf(const std::string& item) {
  unsigned ctl = 0, fcf = 0;
  if (std::sscanf(item.c_str(), "<frame %x %x>", &ctl, &fcf) != 2) return -1;
  return int(fcf & 0xFE);
}

// The last frame in what the modem said (-1: none).
int LastFcfIn(const std::string& said) {
  int fcf = -1;
  for (size_t at = said.find("<frame"); at != std::string::npos; at = said.find("<frame", at + 1))
    fcf = FcfOf(said.substr(at, said.find('>', at) - at + 1));
  return fcf;
}

std::vector<Turn> ReadTurns(const fs::path& p) {
  std::vector<Turn> turns;
  std::ifstream in(p);
  int lastFcf = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = Split(line, '\t');
    if (f.size() != 7) continue;
    Turn t;
    t.call = std::atoi(f[0].c_str());
    t.gapMs = std::atof(f[3].c_str());
    t.before = f[4];
    t.said = f[5];
    t.answer = f[6];
    if (LastFcfIn(t.said) >= 0) lastFcf = LastFcfIn(t.said);
    t.lastFcf = lastFcf;
    if (FcfOf(t.answer) >= 0) lastFcf = FcfOf(t.answer);
    // Only turns inside a call, answered after the modem's output was taken;
    // the answer to a ring waits for the set ring on purpose, and a ring
    // during the set-up is no fax protocol turn.
    if (t.call == 0 || t.gapMs < 0 || t.answer == "ATA" || t.said.find("RING") != std::string::npos)
      continue;
    turns.push_back(t);
  }
  return turns;
}

std::string FrameName(int fcf) {
  static const std::map<int, std::string> names = {
      {0x80, "DIS"}, {0x40, "CSI"}, {0x42, "TSI"}, {0x82, "DCS"}, {0x84, "CFR"}, {0x44, "FTT"},
      {0x4E, "MPS"}, {0x2E, "EOP"}, {0x8E, "EOM"}, {0x8C, "MCF"}, {0x4C, "RTN"}, {0xCC, "RTP"},
      {0xFA, "DCN"}};
  auto it = names.find(fcf);
  if (it != names.end()) return it->second;
  char b[8];
  std::snprintf(b, sizeof b, "%02X", fcf);
  return b;
}

std::string AnswerKind(const std::string& answer) {
  if (answer.rfind("<frame", 0) == 0) return "frame";
  if (answer == "<data>") return "data";
  const size_t eq = answer.find('=');
  if (answer.rfind("AT+FTM=", 0) == 0 || answer.rfind("AT+FRM=", 0) == 0) return answer.substr(0, eq);
  return answer;
}

// The transition a turn answers, named by what the modem said last (a frame
// it delivered, or the result of what the program sent) and the answer.
std::string KindOf(const Turn& t) {
  const auto said = Words(t.said);
  const std::string last = said.empty() ? "-" : said.back();
  std::string what;
  if (last == "OK") {
    const int rx = LastFcfIn(t.said);
    if (rx >= 0) {
      what = "rx " + FrameName(rx) + " OK";
    } else {
      const int tx = FcfOf(t.before);
      what = "OK after " + (tx >= 0 ? "tx " + FrameName(tx) : t.before == "<data>" ? "data" : AnswerKind(t.before));
    }
  } else if (t.said.find("NO CARRIER") != std::string::npos) {
    what = "NO CARRIER";
  } else {
    what = last;
  }
  if (t.answer == "<data>") return what + (t.lastFcf == 0x82 ? " -> training check" : " -> page data");
  return what + " -> " + AnswerKind(t.answer);
}

// The pauses our engine makes on purpose before its answer: 20 ms before a
// frame, 40 ms before AT+FTH=3/AT+FRH=3/AT+FTM=/AT+FRM= (and ATH), plus the
// 200 ms (twice after DIS) waits of some states and the 80 ms before a
// post-page message.
double OurPauseMs(const Turn& t) {
  const std::string answer = AnswerKind(t.answer);
  if (answer == "frame") return 20;
  if (answer == "data" || answer == "AT") return 0;
  const bool hdlc = answer == "AT+FTH=3" || answer == "AT+FRH=3";
  const auto said = Words(t.said);
  const std::string last = said.empty() ? "" : said.back();
  if (t.said.find("NO CARRIER") != std::string::npos) {
    // After the training check (answered with AT+FTH=3) a good one gets
    // its CFR 20 ms on, a bad one its FTT 40 ms on; after a page (AT+FRH=3)
    // 40 ms.  The smaller is taken.
    return answer == "AT+FTH=3" ? 20 : 40;
  }
  double pause = 40;
  if (last != "OK") return pause;
  const int rx = LastFcfIn(t.said);
  if (rx == 0x80 || rx == 0x84 || rx == 0x44) return pause + 200;  // DIS, CFR, FTT
  if (rx >= 0) return pause;
  const int tx = FcfOf(t.before);
  if (tx == 0x80) return pause + 400;                            // after our DIS
  if (tx == 0x4E || tx == 0x2E) return pause + 200;              // after MPS/EOP
  if (tx == 0x8C && hdlc) return pause + 200;                    // after the last MCF
  // After the training check 200 + 40 ms; after a page the post-page
  // message waits 80 ms in all.
  if (t.before == "<data>") return answer == "AT+FTH=3" ? 80 : pause + 200;
  return pause;
}

struct KindStats {
  std::vector<double> gaps, excess;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The measured turns of one program, grouped by transition.
struct Summary {
  std::map<std::string, KindStats> kinds;
  double maxExcess = 0;
  std::string maxKind;
  int calls = 0, failed = 0;
};

// `pause` gives the deliberate pause of a turn; without one (efax, whose
// pauses are not documented) the smallest gap seen for the transition is
// taken as its deliberate pause.
Summary Summarise(const std::vector<Turn>& turns, double (*pause)(const Turn&)) {
  Summary s;
  std::map<std::string, double> floor;
  for (const auto& t : turns) {
    const std::string k = KindOf(t);
    auto it = floor.find(k);
    floor[k] = it == floor.end() ? t.gapMs : std::min(it->second, t.gapMs);
  }
  for (const auto& t : turns) {
    const std::string k = KindOf(t);
    const double excess = t.gapMs - (pause ? pause(t) : floor[k]);
    s.kinds[k].gaps.push_back(t.gapMs);
    s.kinds[k].excess.push_back(excess);
    if (excess > s.maxExcess) {
      s.maxExcess = excess;
      s.maxKind = k;
    }
  }
  return s;
}

void Print(const char* who, const Summary& s) {
  std::printf("\n%s: %d calls (%d failed), %d spinning processes on %u cores\n", who, s.calls, s.failed,
              kSpinners, std::thread::hardware_concurrency());
  std::printf("  %-34s %5s %9s %9s %9s %9s\n", "transition", "count", "med ms", "max ms", "med exc", "max exc");
  for (const auto& [k, v] : s.kinds)
    std::printf("  %-34s %5zu %9.1f %9.1f %9.1f %9.1f\n", k.c_str(), v.gaps.size(), Median(v.gaps),
                *std::max_element(v.gaps.begin(), v.gaps.end()), Median(v.excess),
                *std::max_element(v.excess.begin(), v.excess.end()));
  std::vector<double> all;
  for (const auto& [k, v] : s.kinds) all.insert(all.end(), v.excess.begin(), v.excess.end());
  std::sort(all.begin(), all.end());
  if (!all.empty())
    std::printf("  all %zu turns: median excess %.1f ms, 95th percentile %.1f ms, 99th %.1f ms\n", all.size(),
                all[all.size() / 2], all[all.size() * 95 / 100], all[all.size() * 99 / 100]);
  std::printf("  largest excess delay: %.1f ms (%s)\n", s.maxExcess, s.maxKind.c_str());
  std::printf("  T.30 for comparison: a response frame starts 75 +/- 20 ms after the command ends;\n"
              "  the response timer T4 is 3 s; the 1 s V.21 preamble before a frame is what a late\n"
              "  AT+FRH=3 can still catch.\n");
  std::fflush(stdout);
}

// The folder, page files and per-call line of one benchmark run.
class Calls {
 public:
  explicit Calls(const std::string& name) {
    root_ = fs::temp_directory_path() / ("qvbench-class1-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    pbm_ = (root_ / "page.pbm").string();
    Process make({(BinDir() / "qvmodem").string(), "--make-page", pbm_, std::to_string(kPageRows)},
                 root_ / "make.out");
    make.Wait(30s);
    std::vector<qv::TFaxPageImage> pages;
    if (qv::ReadPbmPages(pbm_, pages) == 0) {
      apf_ = (root_ / "page.apf").string();
      if (qv::WriteApfFromImages(apf_, pages, false, "QV BENCH") != 0) apf_.clear();
    }
  }
  ~Calls() {
    std::error_code ec;
    if (!std::getenv("QV_KEEP")) fs::remove_all(root_, ec);
  }
  bool Ready() const { return !apf_.empty(); }
  const std::string& Pbm() const { return pbm_; }
  const std::string& Apf() const { return apf_; }

  // A fresh folder for call `n` and its virtual line (a far end that answers
  // and stores, or one that calls in and sends the page).
  fs::path Folder(int n) {
    const fs::path dir = root_ / ("call" + std::to_string(n));
    qv::bench::MakeCallFolder(dir);
    return dir;
  }
  std::unique_ptr<Process> StartLine(const fs::path& dir, bool farSends) {
    std::vector<std::string> args = {"--calls", "1", "--watchdog", "120", "--speed-cap", kSpeedCap,
                                     "--data-cap", kDataCap, "--turnaround", (dir / "turns.txt").string(),
                                     "--transcript", (dir / "transcript.txt").string()};
    if (farSends) {
      // The far end calls once the program has set its modem up (RingWhenQuiet).
      args.insert(args.end(), {"--send", pbm_, "--call-after", "-1"});
    } else {
      args.insert(args.end(), {"--answer", (dir / "rx").string()});
    }
    return qv::bench::StartLine(dir, args);
  }
  // Makes the far end of `line` call in once the program's modem set-up is
  // over: its dialogue has started and then stayed quiet for 700 ms.
  static void RingWhenQuiet(const fs::path& dir, const Process& line) {
    std::error_code ec;
    auto size = [&] { return fs::exists(dir / "transcript.txt") ? fs::file_size(dir / "transcript.txt", ec) : 0; };
    const auto end = std::chrono::steady_clock::now() + 30s;
    uintmax_t last = 0;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
      const uintmax_t now = size();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      } else if (now > 0 && std::chrono::steady_clock::now() - since > 700ms) {
        break;
      }
    }
    if (line.Pid() > 0) kill(line.Pid(), SIGUSR1);
  }
  // Ends the line, then checks the far end's report and collects the turns.
  bool Finish(const fs::path& dir, Process& line, bool programOk) {
    const bool lineOk = line.Wait(60s) == 0;
    const bool farOk = ReadText(dir / "qvmodem.out").find("result 0 (OK)") != std::string::npos;
    const auto got = ReadTurns(dir / "turns.txt");
    turns_.insert(turns_.end(), got.begin(), got.end());
    const bool ok = programOk && lineOk && farOk;
    if (!ok) std::printf("call in %s failed (program %d, line %d, far end %d)\n", dir.c_str(), programOk, lineOk, farOk);
    return ok;
  }
  const std::vector<Turn>& Turns() const { return turns_; }

 private:
  fs::path root_;
  std::string pbm_, apf_;
  std::vector<Turn> turns_;
};

// Our components on the line of `dir`, as the program sets them up.
class OurSide : public qv::bench::OurStation {
 public:
  using OurStation::OurStation;

  bool Send(const std::string& apf) {
    qv::bench::SendJob job;
    job.apf = apf;
    return OurStation::Send(job, 120s);
  }

  bool Receive(const fs::path& dir) {
    qv::TQvReceiveFax recv;
    recv.SetComPort(&Port());
    recv.SetEventTarget(&Events());
    recv.SetFaxClass(qv::fcClass1);
    recv.SetDesiredBPS(14400);
    recv.SetStationID("QV BENCH");
    recv.SetOneFax(true);
    recv.SetExitOnError(true);
    fs::create_directories(dir / "Receive");
    recv.SetDestinationDir((dir / "Receive").string());
    bool finished = false;
    int code = 1;
    recv.SetOnFaxFinish([&](qv::TQvAbstractFax&, int c) {
      finished = true;
      code = c;
    });
    recv.StartReceive();
    return Pump(finished, 120s) && code == 0;
  }
};

void Report(benchmark::State& state, const char* who, Calls& calls, int failed,
            double (*pause)(const Turn&)) {
  Summary s = Summarise(calls.Turns(), pause);
  s.calls = 2 * kCallsEachWay;
  s.failed = failed;
  Print(who, s);
  state.SetIterationTime(std::max(s.maxExcess, 0.001) / 1000.0);
  state.counters["max_excess_ms"] = s.maxExcess;
  state.counters["failed_calls"] = failed;
  if (failed > 0) state.SkipWithError("calls failed");
}

// Runs the 20 calls under load, alternately sending and receiving; `call`
// makes one with the line started, its folder given, and says whether it
// went through.
template <class Call>
void RunCalls(benchmark::State& state, const char* who, double (*pause)(const Turn&), Call call) {
  for (auto _ : state) {
    Calls calls(who);
    if (!calls.Ready()) return state.SkipWithError("no test page");
    int failed = 0;
    {
      Load load(kSpinners);
      for (int i = 0; i < 2 * kCallsEachWay; ++i) {
        const bool sending = i % 2 == 0;
        const fs::path dir = calls.Folder(i);
        auto line = calls.StartLine(dir, !sending);
        const bool ok = call(calls, dir, *line, sending);
        if (!calls.Finish(dir, *line, ok)) ++failed;
      }
    }
    Report(state, who, calls, failed, pause);
  }
}

void Class1Turnaround_Ours(benchmark::State& state) {
  RunCalls(state, "ours", OurPauseMs, [](Calls& calls, const fs::path& dir, Process& line, bool sending) {
    std::thread ring;
    if (!sending) ring = std::thread([&] { Calls::RingWhenQuiet(dir, line); });
    OurSide ours(dir);
    const bool ok = sending ? ours.Send(calls.Apf()) : ours.Receive(dir);
    if (ring.joinable()) ring.join();
    return ok;
  });
}

void Class1Turnaround_Efax(benchmark::State& state) {
  if (access("/usr/bin/efax", X_OK) != 0) return state.SkipWithError("efax missing");
  RunCalls(state, "efax", nullptr, [](Calls& calls, const fs::path& dir, Process& line, bool sending) {
    const std::string modem = (dir / "modem").string();
    std::vector<std::string> args = {"efax", "-d", modem, "-o1", "-v", "ewinc"};
    if (sending) {
      args.insert(args.end(), {"-t", "1", calls.Pbm()});
    } else {
      args.insert(args.end(), {"-iS0=1", "-w", "-r", (dir / "got").string()});
    }
    Process efax(args, dir / "efax.out");
    if (!sending) Calls::RingWhenQuiet(dir, line);
    return efax.Wait(120s) == 0;
  });
}

}  // namespace

BENCHMARK(Class1Turnaround_Ours)->Name("class1_max_excess_delay/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Class1Turnaround_Efax)->Name("class1_max_excess_delay/peer")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
