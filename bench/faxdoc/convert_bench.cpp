// Converter speed, file to file, against netpbm's pbmtog3 (run as a
// program on the same pages in PBM form, writing G3 1-D to a file):
//  text10: a 10-page text file (60 lines a page) drawn with the fax font
//          and coded into an APF file; the peer codes those same 10 pages.
//  bitmap: a full 1728 x 2200 text-like page from a 1-bit BMP file into an
//          APF file; the peer codes the same page from a PBM file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "faxdoc/faxconvert.h"
#include "faxdoc/imagereaders.h"
#include "faxdoc/tiff/interchange.h"
#include "faxdoc/textreader.h"
#include "pagegen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qv::TFaxPageImage;

std::string Scratch(const std::string& name) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qv_bench_convert_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return (dir / name).string();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One image as binary PBM.
std::string Pbm(const TFaxPageImage& img) {
  std::string s = "P4\n" + std::to_string(img.Width()) + " " + std::to_string(img.Height()) + "\n";
  const auto bits = img.Bits();
  s.append(reinterpret_cast<const char*>(bits.data()), bits.size());
  return s;
}

// The same image as a bottom-up 1-bit BMP (palette: 0 black, 1 white).
std::string Bmp(const TFaxPageImage& img) {
  const uint32_t stride = (img.Width() + 31) / 32 * 4;
  std::string s = "BM";
  auto put32 = [&s](uint32_t v) { for (int i = 0; i < 4; ++i) s += char(v >> (8 * i)); };
  auto put16 = [&s](uint32_t v) { s += char(v); s += char(v >> 8); };
  put32(62 + stride * img.Height());
  put32(0);
  put32(62);
  put32(40);
  put32(img.Width());
  put32(img.Height());
  put16(1);
  put16(1);
  for (int i = 0; i < 6; ++i) put32(0);
  put32(0);
  put32(0x00FFFFFF);
  for (uint32_t i = 0; i < img.Height(); ++i) {
    std::string row(stride, char(0xFF));
    const uint8_t* src = img.Row(img.Height() - 1 - i);
    for (size_t k = 0; k < img.Stride(); ++k) row[k] = char(~src[k]);
    s += row;
  }
  return s;
}

// pbmtog3 < in > out; false when it cannot run.
bool RunPbmtog3(const std::string& in, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char prog[] = "pbmtog3";
  char* argv[] = {prog, nullptr};
  pid_t pid;
  const int rc = posix_spawnp(&pid, prog, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct TInputs {
  std::string TextFile, TextPbm, BitmapBmp, BitmapPbm;
};

const TInputs& Inputs() {
  static const TInputs in = [] {
    TInputs t{Scratch("doc.txt"), Scratch("doc.pbm"), Scratch("page.bmp"), Scratch("page.pbm")};
    std::string text;
    for (int page = 0; page < 10; ++page)
      for (int line = 0; line < 60; ++line)
        text += "Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
                ": The quick brown fox jumps over the lazy dog 0123456789.\r\n";
    WriteBytes(t.TextFile, text);
    // The peer gets the converted pages as one PBM image.
    qv::TFaxConverterState s;
    qv::LoadFaxFont(s, qv::TFaxFont::ffStandard, false);
    s.Reader = std::make_unique<qv::TFaxTextReader>();
    qv::ConvertFile(s, t.TextFile, Scratch("doc.apf"));
    std::vector<TFaxPageImage> pages;
    qv::ReadApfPages(Scratch("doc.apf"), 0, pages);
    TFaxPageImage all(1728, 0);
    for (const auto& p : pages)
      for (uint32_t y = 0; y < p.Height(); ++y) all.AppendRow(p.RowSpan(y));
    WriteBytes(t.TextPbm, Pbm(all));
    const TFaxPageImage page = qv::test::MakePage(qv::test::TPageKind::Text, 1728, 2200, 3);
    WriteBytes(t.BitmapBmp, Bmp(page));
    WriteBytes(t.BitmapPbm, Pbm(page));
    return t;
  }();
  return in;
}

void TextOurs(benchmark::State& st) {
  const TInputs& in = Inputs();
  for (auto _ : st) {
    qv::TFaxConverterState s;
    qv::LoadFaxFont(s, qv::TFaxFont::ffStandard, false);
    s.Reader = std::make_unique<qv::TFaxTextReader>();
    if (qv::ConvertFile(s, in.TextFile, Scratch("out.apf")) != 0) st.SkipWithError("conversion failed");
  }
}

void BitmapOurs(benchmark::State& st) {
  const TInputs& in = Inputs();
  for (auto _ : st) {
    qv::TFaxConverterState s;
    s.LeftMargin = 0;
    s.Reader = std::make_unique<qv::TFaxBitmapReader>();
    if (qv::ConvertFile(s, in.BitmapBmp, Scratch("out.apf")) != 0) st.SkipWithError("conversion failed");
  }
}

void Peer(benchmark::State& st, const std::string& pbm) {
  for (auto _ : st)
    if (!RunPbmtog3(pbm, Scratch("out.g3"))) st.SkipWithError("pbmtog3 failed");
}

void TextPeer(benchmark::State& st) { Peer(st, Inputs().TextPbm); }
void BitmapPeer(benchmark::State& st) { Peer(st, Inputs().BitmapPbm); }

BENCHMARK(TextOurs)->Name("text10/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(TextPeer)->Name("text10/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BitmapOurs)->Name("bitmap/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BitmapPeer)->Name("bitmap/peer")->Unit(benchmark::kMillisecond);

}  // namespace
