// The fax viewer against netpbm's tifftopnm decoding the same pages from a
// TIFF Class F file to PBM, the cheapest other way to get those pixels on
// screen:
//  open200:  open a 200-page fine fax and paint page 1; the peer decodes
//            page 1 (a one-page TIFF).
//  page1to50: open the fax and go from page 1 to page 50 one Page Down at a
//            time, each page painted at the viewer window's opening zoom;
//            the peer decodes pages 1 to 50 (a 50-page TIFF) in one run.
// Then the viewer's peak memory while paging through all 200 pages, from a
// process of its own: "memory viewer_paging200_peak_mb X (limit 100)".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "faxdoc/qt/faxviewer.h"
#include "faxdoc/tiff/interchange.h"
#include "pagegen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qv::TFaxPageImage;

constexpr int kPages = 200;
constexpr int kPaged = 50;

std::string Scratch(const std::string& name) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qv_bench_viewer_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return (dir / name).string();
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "qv_bench_viewer";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Runs a program with stdout to a file; false when it cannot run or fails.
bool RunProgram(std::vector<std::string> args, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct TInputs {
  std::string Apf, Tiff1, Tiff50;
};

const TInputs& Inputs() {
  static const TInputs in = [] {
    TInputs t{Scratch("fax200.apf"), Scratch("page1.tif"), Scratch("pages50.tif")};
    std::vector<TFaxPageImage> pages;
    for (int i = 0; i < kPages; ++i) {
      // A4 at fine resolution: 1728 x 2290.
      pages.push_back(qv::test::MakePage(qv::test::TPageKind::Text, 1728, 2290, uint32_t(i + 1)));
      pages.back().HighRes = true;
    }
    qv::WriteApfFromImages(t.Apf, pages, true);
    qv::WriteTiffClassF(t.Tiff1, {pages.front()});
    qv::WriteTiffClassF(t.Tiff50, std::vector<TFaxPageImage>(pages.begin(), pages.begin() + kPaged));
    return t;
  }();
  return in;
}

void WaitShown(qv::TQvFaxViewer& viewer, benchmark::State& st) {
  while (!viewer.PageReady()) {
    if (viewer.qvwViewGetCurPage() == 0) {
      st.SkipWithError("the viewer closed the file");
      return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(50);
  }
  viewer.viewport()->repaint();
}

void OpenOurs(benchmark::State& st) {
  App();
  const TInputs& in = Inputs();
  for (auto _ : st) {
    qv::TQvFaxViewer viewer;
    viewer.resize(1000, 700);
    viewer.show();
    if (viewer.qvwViewSetFile(QString::fromStdString(in.Apf)) != 0) st.SkipWithError("open failed");
    WaitShown(viewer, st);
  }
}

void PagingOurs(benchmark::State& st) {
  App();
  const TInputs& in = Inputs();
  for (auto _ : st) {
    qv::TQvFaxViewer viewer;
    viewer.resize(1000, 700);
    viewer.show();
    if (viewer.qvwViewSetFile(QString::fromStdString(in.Apf)) != 0) st.SkipWithError("open failed");
    viewer.qvwViewSetScale(1, 2, 1, 2);
    WaitShown(viewer, st);
    for (int page = 2; page <= kPaged; ++page) {
      QTest::keyClick(&viewer, Qt::Key_PageDown);
      WaitShown(viewer, st);
    }
    if (viewer.ActivePage() != kPaged) st.SkipWithError("paging went wrong");
  }
}

void Peer(benchmark::State& st, const std::string& tiff) {
  for (auto _ : st)
    if (!RunProgram({"tifftopnm", tiff}, Scratch("out.pbm"))) st.SkipWithError("tifftopnm failed");
}

void OpenPeer(benchmark::State& st) { Peer(st, Inputs().Tiff1); }
void PagingPeer(benchmark::State& st) { Peer(st, Inputs().Tiff50); }

void PeakMemory(benchmark::State& st) {
  const TInputs& in = Inputs();
  long peakKb = 0;
  for (auto _ : st) {
    if (!RunProgram({QV_PAGEMEM_PROGRAM, in.Apf}, Scratch("mem.txt"))) {
      st.SkipWithError("qv_viewer_pagemem failed");
      return;
    }
    FILE* f = std::fopen(Scratch("mem.txt").c_str(), "r");
    if (!f || std::fscanf(f, "peak_kb %ld", &peakKb) != 1) st.SkipWithError("no memory figure");
    if (f) std::fclose(f);
  }
  st.counters["peak_MB"] = double(peakKb) / 1024.0;
  std::printf("memory viewer_paging200_peak_mb %.1f (limit 100)\n", double(peakKb) / 1024.0);
}

BENCHMARK(OpenOurs)->Name("open200/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(OpenPeer)->Name("open200/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(PagingOurs)->Name("page1to50/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PagingPeer)->Name("page1to50/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(PeakMemory)->Name("memory/paging200")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
