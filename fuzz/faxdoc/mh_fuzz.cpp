// Fuzz target: the table-driven MH decoder against the bit-by-bit tree walk
// on arbitrary data cut into arbitrary pieces; any difference aborts.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "faxdoc/mhdecode.h"
#include "../../tests/faxdoc/refdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  if (size < 2) return 0;
  const uint32_t width = (data[0] & 1) ? 2048 : 1728;
  const size_t piece = 1 + data[1];
  const std::span<const uint8_t> stream(data + 2, size - 2);

  std::vector<std::vector<uint8_t>> rows;
  TMhDecoder decoder(width, [&rows](std::span<const uint8_t> r) { rows.emplace_back(r.begin(), r.end()); });
  for (size_t i = 0; i < stream.size(); i += piece)
    decoder.Feed(stream.subspan(i, std::min(piece, stream.size() - i)));
  decoder.Finish();

  const test::TRefDecodeResult ref = test::RefDecode(stream, width);
  if (ref.Rows != rows || ref.Invalid != decoder.InvalidCodes() || ref.Ended != decoder.Ended()) std::abort();

  // The output stage on the same rows.
  TRowOptions options;
  options.WhitespaceFrom = data[0] >> 4;
  options.WhitespaceTo = options.WhitespaceFrom / 2;
  options.DoubleHeight = data[0] & 2;
  options.HalfWidth = !options.DoubleHeight && (data[0] & 4);
  options.Invert = data[0] & 8;
  if (CheckRowOptions(options) == 0) {
    TRowOutput out(options, false, [width, &options](std::span<const uint8_t> r) {
      if (r.size() != (options.HalfWidth ? width / 16 : width / 8)) std::abort();
    });
    for (const auto& r : rows) out.Put(r);
    out.Finish();
  }
  return 0;
}
