// Line time of a long fax.  A fax costs the line what its call lasts, so
// this sends the same ten fine pages (1728 x 2200, the virtual line's test
// page) at 14400 bit/s to spandsp's fax terminal over qvmodem's virtual line,
// once with our send component and once with efax, in Class 1 and in
// Class 2, and reads each call's line seconds from dial to on-hook from
// qvmodem's call report.  The far end takes MH only, as efax sends it, so
// the calls differ in how they run, not in how they code the pages (MR and
// MMR are measured by mmr_ecm_line).  The line counts a modem waiting for its program
// at wall-clock speed, so the programs' own pauses weigh as they would with
// a real modem; the rest runs under the speed cap.
//
// The measured value is the call's line time, reported as manual time:
// "speedup classN_line X" with X = efax's line seconds / ours (above 1: our
// calls hold the line for less time).  It also prints each call's report.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "faxdoc/pageimage.h"
#include "faxdoc/tiff/interchange.h"
#include "virtualline.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::bench::Process;

constexpr int kPages = 10;
constexpr int kRows = 2200;  // a fine A4 page
// Line seconds per wall second; a call of about 750 line seconds takes
// some 25 wall seconds.
const char* const kCap = "32";

// The page files and a folder per call.
class Calls {
 public:
  Calls() {
    root_ = fs::temp_directory_path() / ("qvbench-line-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    pbm_ = (root_ / "page.pbm").string();
    Process make({(qv::bench::BinDir() / "qvmodem").string(), "--make-page", pbm_, std::to_string(kRows)},
                 root_ / "make.out");
    make.Wait(30s);
    std::vector<qv::TFaxPageImage> page;
    if (qv::ReadPbmPages(pbm_, page) != 0 || page.size() != 1) return;
    const std::vector<qv::TFaxPageImage> pages(kPages, page[0]);
    apf_ = (root_ / "fax.apf").string();
    if (qv::WriteApfFromImages(apf_, pages, true, "QV BENCH") != 0) apf_.clear();
  }
  ~Calls() {
    std::error_code ec;
    if (!std::getenv("QV_KEEP")) fs::remove_all(root_, ec);
  }
  bool Ready() const { return !apf_.empty(); }
  const std::string& Pbm() const { return pbm_; }
  const std::string& Apf() const { return apf_; }

  // A fresh folder for a call, with the line running: the far end answers
  // and stores the fax.
  std::unique_ptr<Process> StartLine(const std::string& name, fs::path& dir) {
    dir = root_ / name;
    qv::bench::MakeCallFolder(dir);
    return qv::bench::StartLine(dir, {"--answer", (dir / "rx").string(), "--codings", "mh", "--calls", "1",
                                      "--watchdog", "300", "--speed-cap", kCap, "--data-cap", kCap,
                                      "--transcript", (dir / "transcript.txt").string()});
  }

 private:
  fs::path root_;
  std::string pbm_, apf_;
};

// Our send component on the line's modem, as the program sets it up.
bool OurSend(const fs::path& dir, qv::TFaxClass cls, const std::string& apf) {
  qv::bench::SendJob job;
  job.cls = cls;
  job.apf = apf;
  job.header = "$I page $P of $N";
  qv::bench::OurStation station(dir);
  return station.Send(job, 240s);
}

bool EfaxSend(const fs::path& dir, qv::TFaxClass cls, const std::string& pbm) {
  std::vector<std::string> args = {"efax", "-d", (dir / "modem").string(), cls == qv::fcClass1 ? "-o1" : "-o2",
                                   "-v", "ewinc", "-l", "QV BENCH", "-t", "5551234"};
  for (int p = 0; p < kPages; ++p) args.push_back(pbm);
  Process efax(args, dir / "efax.out");
  return efax.Wait(240s) == 0;
}

// One call by `who`; its line seconds, or a skip with the reason.
void LineTime(benchmark::State& state, qv::TFaxClass cls, bool ours) {
  if (!ours && access("/usr/bin/efax", X_OK) != 0) return state.SkipWithError("efax missing");
  for (auto _ : state) {
    Calls calls;
    if (!calls.Ready()) return state.SkipWithError("no test pages");
    fs::path dir;
    auto line = calls.StartLine(std::string(ours ? "ours" : "efax") + (cls == qv::fcClass1 ? "1" : "2"), dir);
    const bool sent = ours ? OurSend(dir, cls, calls.Apf()) : EfaxSend(dir, cls, calls.Pbm());
    const std::string who = std::string(ours ? "ours" : "efax") + ", Class " + (cls == qv::fcClass1 ? "1" : "2");
    qv::bench::RecordLineTime(state, who, dir, *line, sent, kPages);
  }
}

void Class1Ours(benchmark::State& s) { LineTime(s, qv::fcClass1, true); }
void Class1Efax(benchmark::State& s) { LineTime(s, qv::fcClass1, false); }
void Class2Ours(benchmark::State& s) { LineTime(s, qv::fcClass2, true); }
void Class2Efax(benchmark::State& s) { LineTime(s, qv::fcClass2, false); }

}  // namespace

BENCHMARK(Class1Ours)->Name("class1_line/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Class1Efax)->Name("class1_line/peer")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Class2Ours)->Name("class2_line/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Class2Efax)->Name("class2_line/peer")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
