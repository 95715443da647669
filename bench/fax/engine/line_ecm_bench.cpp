// Line time of a text fax with MMR and error correction.  Ten pages of text
// converted to a fine fax go at 14400 bit/s to spandsp's fax terminal over
// qvmodem's virtual line: once from our Class 1 send component with error
// correction wanted (the far end offers it and T.6, so the pages go in MMR
// with ECM), once from efax (MH, no ECM) with the same pages as images.
// Each call's line seconds from dial to on-hook come from qvmodem's call
// report; "speedup mmr_ecm_line X" is efax's line seconds / ours.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "faxdoc/faxconvert.h"
#include "faxdoc/pagedecode.h"
#include "faxdoc/textreader.h"
#include "faxdoc/tiff/interchange.h"
#include "virtualline.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::bench::Process;

constexpr int kPages = 10;
// Line seconds per wall second; while page data flows less, as efax
// divides by the whole wall seconds a page took and must see at least one.
const char* const kCap = "32";
const char* const kDataCap = "8";

// Ten pages of letter text, a form feed after each, converted as the program's
// converter does; the same pages as PBM images for efax.
class TextFax {
 public:
  TextFax() {
    root_ = fs::temp_directory_path() / ("qvbench-ecm-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    const fs::path txt = root_ / "letter.txt";
    {
      std::ofstream out(txt);
      static const char* const kWords[] = {"fax",   "line",   "page",  "modem", "error",  "frame", "quote",
                                           "order", "please", "send",  "the",   "of",     "and",   "a",
                                           "report", "meeting", "copy", "number", "invoice", "delivery"};
      // A business letter a page: sender and recipient blocks, a subject,
      // four paragraphs of lines up to 68 characters, the closing.
      uint32_t seed = 1;
      auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
      };
      auto words = [&](size_t length) {
        std::string line;
        while (line.size() + 8 < length) {
          line += kWords[next(sizeof kWords / sizeof kWords[0])];
          line += ' ';
        }
        return line;
      };
      for (int p = 0; p < kPages; ++p) {
        out << "Quovaline Test Works Ltd\n12 Harbour Road\nPort Example 4021\n\n";
        out << "Ms A. Reader\nPurchasing\nExample Trading Co.\n1 Market Square\n\n";
        out << "Date: 2" << p << " May\n\nRe: order " << 4711 + p << ", " << words(40) << "\n\n";
        out << "Dear Ms Reader,\n\n";
        for (int para = 0; para < 4; ++para) {
          const int lines = 4 + int(next(4));
          for (int l = 0; l < lines; ++l) out << words(l + 1 == lines ? 20 + next(40) : 58 + next(11)) << "\n";
          out << "\n";
        }
        out << "Yours sincerely,\n\n\nJ. Sender\nSales Office\n\f";
      }
    }
    qv::TFaxConverterState state;
    state.HighRes = true;
    state.Reader = std::make_unique<qv::TFaxTextReader>();
    apf_ = (root_ / "letter.apf").string();
    if (qv::LoadFaxFont(state, qv::TFaxFont::ffStandard, true) != 0 ||
        qv::ConvertFile(state, txt.string(), apf_) != 0) {
      apf_.clear();
      return;
    }
    for (int p = 1; p <= kPages; ++p) {
      qv::TFaxPageImage page;
      const std::string pbm = (root_ / ("p" + std::to_string(p) + ".pbm")).string();
      if (qv::DecodeApfPageImage(apf_, uint32_t(p), page) != 0 || qv::WritePbm(pbm, {page}) != 0) {
        apf_.clear();
        return;
      }
      pbms_.push_back(pbm);
    }
  }
  ~TextFax() {
    std::error_code ec;
    if (!std::getenv("QV_KEEP")) fs::remove_all(root_, ec);
  }
  bool Ready() const { return !apf_.empty(); }
  const std::string& Apf() const { return apf_; }
  const std::vector<std::string>& Pbms() const { return pbms_; }

  std::unique_ptr<Process> StartLine(const std::string& name, fs::path& dir) {
    dir = root_ / name;
    qv::bench::MakeCallFolder(dir);
    return qv::bench::StartLine(dir, {"--answer", (dir / "rx").string(), "--calls", "1", "--watchdog", "300",
                                      "--speed-cap", kCap, "--data-cap", kDataCap, "--transcript",
                                      (dir / "transcript.txt").string()});
  }

 private:
  fs::path root_;
  std::string apf_;
  std::vector<std::string> pbms_;
};

bool OurSend(const fs::path& dir, const std::string& apf) {
  qv::bench::SendJob job;
  job.apf = apf;
  job.ecm = true;
  job.header = "$I page $P of $N";
  qv::bench::OurStation station(dir);
  return station.Send(job, 240s);
}

bool EfaxSend(const fs::path& dir, const std::vector<std::string>& pbms) {
  std::vector<std::string> args = {"efax", "-d", (dir / "modem").string(), "-o1", "-v", "ewinc",
                                   "-l", "QV BENCH", "-t", "5551234"};
  args.insert(args.end(), pbms.begin(), pbms.end());
  Process efax(args, dir / "efax.out");
  return efax.Wait(240s) == 0;
}

void LineTime(benchmark::State& state, bool ours) {
  if (!ours && access("/usr/bin/efax", X_OK) != 0) return state.SkipWithError("efax missing");
  for (auto _ : state) {
    TextFax fax;
    if (!fax.Ready()) return state.SkipWithError("no text pages");
    fs::path dir;
    auto line = fax.StartLine(ours ? "ours" : "efax", dir);
    const bool sent = ours ? OurSend(dir, fax.Apf()) : EfaxSend(dir, fax.Pbms());
    qv::bench::RecordLineTime(state, ours ? "ours (MMR, ECM)" : "efax (MH)", dir, *line, sent, kPages);
  }
}

void Ours(benchmark::State& s) { LineTime(s, true); }
void Efax(benchmark::State& s) { LineTime(s, false); }

}  // namespace

BENCHMARK(Ours)->Name("mmr_ecm_line/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Efax)->Name("mmr_ecm_line/peer")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
