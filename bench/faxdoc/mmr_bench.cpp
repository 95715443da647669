// MMR and MR codec speed against libtiff's CCITT Group 4 and Group 3 2-D
// codecs: encode and decode of the same corpus of pages (text, dithered
// photo, noise, all black, all white; 1728 and 2048 wide; normal and fine),
// in memory, pages per second.  MR uses the K of the page's resolution on
// both sides, as libtiff does.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "faxdoc/mrdecode.h"
#include "faxdoc/mrencode.h"
#include "faxdoc/tiff/memorytiff.h"
#include "benchpages.h"
#include "tiff/tiffcoding.h"

namespace {

using qv::TFaxCoding;
using qv::TFaxPageImage;
using Bytes = std::vector<uint8_t>;

const std::vector<TFaxPageImage>& Corpus() { return qv::bench::CodecCorpus(); }

// ---- libtiff in memory ----

void LibtiffEncode(const TFaxPageImage& img, TFaxCoding coding, qv::TMemoryTiff& out) {
  TIFF* t = qv::OpenMemoryTiff(out, "w");
  qv::test::SetCodingFields(t, img, coding == TFaxCoding::MMR ? qv::test::kTiffMmr : qv::test::kTiffMr);
  TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(img.Bits().data()), tmsize_t(img.Bits().size()));
  TIFFClose(t);
}

void LibtiffDecode(qv::TMemoryTiff& in, Bytes& rows) {
  TIFF* t = qv::OpenMemoryTiff(in, "r");
  TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
  TIFFClose(t);
}

// ---- ours ----

void OurEncode(const TFaxPageImage& img, TFaxCoding coding, Bytes& out) {
  qv::TMrEncoder e(coding, img.Width(), {qv::MrK(img.HighRes), 0, false});
  e.EncodeRows(img);
  e.Finish();
  out.clear();
  e.TakeInto(out);
}

void OurDecode(const Bytes& coded, TFaxCoding coding, const TFaxPageImage& like, Bytes& rows) {
  uint8_t* dst = rows.data();
  const size_t stride = like.Stride();
  qv::TMrDecodeOptions options;
  options.ExpectedRows = like.Height();
  qv::TMrDecoder d(
      coding, like.Width(),
      [&dst, stride](std::span<const uint8_t> r) {
        std::memcpy(dst, r.data(), stride);
        dst += stride;
      },
      options);
  d.Feed(coded);
  d.Finish();
}

template <TFaxCoding coding>
void BM_EncodeOurs(benchmark::State& state) {
  const auto& pages = Corpus();
  Bytes out;
  for (auto _ : state)
    for (const TFaxPageImage& img : pages) {
      OurEncode(img, coding, out);
      benchmark::DoNotOptimize(out.data());
    }
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
}

template <TFaxCoding coding>
void BM_EncodePeer(benchmark::State& state) {
  const auto& pages = Corpus();
  qv::TMemoryTiff out;
  for (auto _ : state)
    for (const TFaxPageImage& img : pages) {
      LibtiffEncode(img, coding, out);
      benchmark::DoNotOptimize(out.Bytes.data());
    }
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
}

template <TFaxCoding coding>
void BM_DecodeOurs(benchmark::State& state) {
  const auto& pages = Corpus();
  std::vector<Bytes> coded(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) OurEncode(pages[i], coding, coded[i]);
  Bytes rows;
  for (auto _ : state)
    for (size_t i = 0; i < pages.size(); ++i) {
      rows.resize(pages[i].Bits().size());
      OurDecode(coded[i], coding, pages[i], rows);
      benchmark::DoNotOptimize(rows.data());
    }
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
}

template <TFaxCoding coding>
void BM_DecodePeer(benchmark::State& state) {
  const auto& pages = Corpus();
  std::vector<qv::TMemoryTiff> coded(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) LibtiffEncode(pages[i], coding, coded[i]);
  Bytes rows;
  for (auto _ : state)
    for (size_t i = 0; i < pages.size(); ++i) {
      rows.resize(pages[i].Bits().size());
      LibtiffDecode(coded[i], rows);
      benchmark::DoNotOptimize(rows.data());
    }
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
}

}  // namespace

BENCHMARK(BM_EncodeOurs<TFaxCoding::MMR>)->Name("mmr-encode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePeer<TFaxCoding::MMR>)->Name("mmr-encode/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs<TFaxCoding::MMR>)->Name("mmr-decode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePeer<TFaxCoding::MMR>)->Name("mmr-decode/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOurs<TFaxCoding::MR>)->Name("mr-encode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePeer<TFaxCoding::MR>)->Name("mr-encode/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs<TFaxCoding::MR>)->Name("mr-decode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePeer<TFaxCoding::MR>)->Name("mr-decode/peer")->Unit(benchmark::kMillisecond);
