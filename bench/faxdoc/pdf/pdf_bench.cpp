// PDF input against Ghostscript's fax device, file to file: a 20-page text
// PDF (written by Qt) into a fine APF file, and the same file into a fine
// G3 TIFF by gs -sDEVICE=tiffg3 -r204x196 (run as a program).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "faxdoc/faxconverter.h"
#include "faxdoc/pdf/pdfrender.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A folder of the run's own for the document and the outputs, removed when
// the program ends.
struct TScratch {
  fs::path dir = fs::temp_directory_path() / ("qv_bench_pdf_" + std::to_string(::getpid()));
  TScratch() { fs::create_directories(dir); }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string Scratch(const std::string& name) {
  static const TScratch scratch;
  return (scratch.dir / name).string();
}

// 20 A4 pages of 50 lines of body text under a heading, as a word processor
// would print a letter or a report.
const std::string& TextPdf() {
  static const std::string path = [] {
    static int argc = 1;
    static char name[] = "qv_bench_pdf";
    static char* argv[] = {name, nullptr};
    // Fonts need the GUI library, not a screen.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(argc, argv);
    const std::string p = Scratch("report.pdf");
    QPdfWriter pdf(QString::fromStdString(p));
    pdf.setResolution(1200);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&pdf);
    for (int page = 0; page < 20; ++page) {
      if (page > 0) pdf.newPage();
      painter.setFont(QFont("Liberation Sans", 16, QFont::Bold));
      painter.drawText(QPoint(1200, 1400), QString("Quarterly report, page %1").arg(page + 1));
      painter.setFont(QFont("Liberation Serif", 11));
      for (int line = 0; line < 50; ++line)
        painter.drawText(QPoint(1200, 2000 + line * 200),
                         QString("%1.%2 The quick brown fox jumps over the lazy dog; sales rose 4.2 % to 1 234 567 "
                                 "units in the third quarter.")
                             .arg(page + 1)
                             .arg(line + 1));
    }
    return p;
  }();
  return path;
}

void Ours(benchmark::State& st) {
  const std::string& in = TextPdf();
  qv::InstallPdfRenderer();
  for (auto _ : st) {
    qv::TQvFaxConverter c;
    c.SetInputDocumentType(qv::TFaxInputDocumentType::idPdf);
    c.SetResolution(qv::TFaxResolution::frHigh);
    c.SetDocumentFile(in);
    c.SetOutFileName(Scratch("out.apf"));
    try {
      c.ConvertToFile();
    } catch (const std::exception& e) {
      st.SkipWithError(e.what());
    }
  }
}

void Peer(benchmark::State& st) {
  const std::string& in = TextPdf();
  const std::string out = "-sOutputFile=" + Scratch("out.tif");
  std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg3", "-r204x196",
                                   out, in};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : st) {
    pid_t pid;
    if (posix_spawnp(&pid, "gs", nullptr, nullptr, argv.data(), environ) != 0) {
      st.SkipWithError("gs cannot run");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) st.SkipWithError("gs failed");
  }
}

BENCHMARK(Ours)->Name("pdf20fine/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Peer)->Name("pdf20fine/peer")->Unit(benchmark::kMillisecond);

}  // namespace
