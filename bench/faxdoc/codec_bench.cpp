// MH codec speed against libtiff's CCITT G3 1-D codec: encode and decode of
// the same corpus of pages (text, dithered photo, noise, all black, all
// white; 1728 and 2048 wide; normal and fine), in memory, pages per second.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "faxdoc/tiff/interchange.h"
#include "faxdoc/tiff/memorytiff.h"
#include "faxdoc/mhdecode.h"
#include "faxdoc/mhencode.h"
#include "benchpages.h"

namespace {

using qv::TFaxPageImage;
using Bytes = std::vector<uint8_t>;

const std::vector<TFaxPageImage>& Corpus() { return qv::bench::CodecCorpus(); }

// ---- libtiff in memory ----

void LibtiffEncode(const TFaxPageImage& img, qv::TMemoryTiff& out) {
  TIFF* t = qv::OpenMemoryTiff(out, "w");
  qv::SetClassFFields(t, img);
  TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(img.Bits().data()), tmsize_t(img.Bits().size()));
  TIFFClose(t);
}

void LibtiffDecode(qv::TMemoryTiff& in, Bytes& rows) {
  TIFF* t = qv::OpenMemoryTiff(in, "r");
  TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
  TIFFClose(t);
}

// ---- ours ----

void OurEncode(const TFaxPageImage& img, Bytes& out) {
  // Lines are coded straight into the page buffer, which always keeps room
  // for one more line of the largest size.
  if (out.size() < 2 * qv::kMaxCodedLine) out.resize(2 * qv::kMaxCodedLine);
  size_t pos = 0;
  const qv::TEncodeState state{img.Width(), 0, false};
  for (uint32_t y = 0; y < img.Height(); ++y) {
    if (pos + qv::kMaxCodedLine > out.size()) out.resize(out.size() * 2);
    pos += qv::EncodeLine(state, img.RowSpan(y), std::span<uint8_t, qv::kMaxCodedLine>(out.data() + pos, qv::kMaxCodedLine));
  }
  const auto eop = qv::EncodeEndOfPage();
  std::memcpy(out.data() + pos, eop.data(), eop.size());
  pos += eop.size();
  benchmark::DoNotOptimize(pos);
}

void OurDecode(const Bytes& mh, uint32_t width, Bytes& rows) {
  uint8_t* dst = rows.data();
  const size_t stride = width / 8;
  qv::TMhDecoder d(width, [&dst, stride](std::span<const uint8_t> r) {
    std::memcpy(dst, r.data(), stride);
    dst += stride;
  });
  d.Feed(mh);
  d.Finish();
}

void BM_EncodeOurs(benchmark::State& state) {
  const auto& pages = Corpus();
  Bytes out;
  for (auto _ : state)
    for (const TFaxPageImage& img : pages) {
      OurEncode(img, out);
      benchmark::DoNotOptimize(out.data());
    }
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
}

void BM_EncodePeer(benchmark::State& state) {
  const auto& pages = Corpus();
  qv::TMemoryTiff out;
  for (auto _ : state)
    for (const TFaxPageImage& img : pages) {
      LibtiffEncode(img, out);
      benchmark::DoNotOptimize(out.Bytes.data());
    }
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
}

void BM_DecodeOurs(benchmark::State& state) {
  const auto& pages = Corpus();
  std::vector<Bytes> coded(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    std::array<uint8_t, qv::kMaxCodedLine> line;
    const qv::TEncodeState st{pages[i].Width(), 0, false};
    for (uint32_t y = 0; y < pages[i].Height(); ++y) {
      const size_t n = qv::EncodeLine(st, pages[i].RowSpan(y), line);
      coded[i].insert(coded[i].end(), line.begin(), line.begin() + long(n));
    }
    const auto eop = qv::EncodeEndOfPage();
    coded[i].insert(coded[i].end(), eop.begin(), eop.end());
  }
  Bytes rows;
  for (auto _ : state)
    for (size_t i = 0; i < pages.size(); ++i) {
      rows.resize(pages[i].Bits().size());
      OurDecode(coded[i], pages[i].Width(), rows);
      benchmark::DoNotOptimize(rows.data());
    }
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
}

void BM_DecodePeer(benchmark::State& state) {
  const auto& pages = Corpus();
  std::vector<qv::TMemoryTiff> coded(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) LibtiffEncode(pages[i], coded[i]);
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

BENCHMARK(BM_EncodeOurs)->Name("encode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePeer)->Name("encode/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->Name("decode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePeer)->Name("decode/peer")->Unit(benchmark::kMillisecond);
