// Shared body of the MR and MMR decoder fuzz targets.  The first three
// bytes choose the line width, the piece size and the decoder options; the
// rest is the page data.  Any of these aborts:
//  - the data decoded whole and cut into pieces gives different results;
//  - a row of the wrong size, with bits set past the width, or more rows
//    than allowed;
//  - without line repair: rows or the clean end differ from the bit-by-bit
//    decoder's;
//  - a page that decoded cleanly, coded again by our encoder, decodes into
//    other rows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../../tests/faxdoc/refdecoder2d.h"
#include "faxdoc/mrdecode.h"
#include "faxdoc/mrencode.h"

namespace qv::fuzz {

struct TDecoded {
  std::vector<std::vector<uint8_t>> Rows;
  TCodecFault Fault = TCodecFault::None;
  bool Ended = false;
  uint32_t Damaged = 0;

  bool operator==(const TDecoded&) const = default;
};

inline TDecoded DecodeInPieces(TFaxCoding coding, std::span<const uint8_t> data, uint32_t width, size_t piece,
                               const TMrDecodeOptions& options) {
  TDecoded out;
  const size_t stride = (width + 7) / 8;
  TMrDecoder d(
      coding, width,
      [&out, stride, width](std::span<const uint8_t> row) {
        if (row.size() != stride) std::abort();
        if (width % 8 && (row[stride - 1] & (0xFFu >> (width % 8)))) std::abort();
        out.Rows.emplace_back(row.begin(), row.end());
      },
      options);
  for (size_t i = 0; i < data.size(); i += piece) d.Feed(data.subspan(i, std::min(piece, data.size() - i)));
  d.Finish();
  out.Fault = d.Fault();
  out.Ended = d.Ended();
  out.Damaged = d.DamagedLines();
  if (out.Rows.size() != d.Rows()) std::abort();
  return out;
}

inline void FuzzDecoder(TFaxCoding coding, const uint8_t* data, size_t size) {
  if (size < 3) return;
  static constexpr uint32_t kWidths[4] = {16, 61, 1003, 1728};
  const uint32_t width = kWidths[data[0] & 3];
  TMrDecodeOptions options;
  if (data[0] & 4) options.ExpectedRows = data[2];
  if (data[0] & 8) options.MaxRows = data[2] / 4;
  options.RepairLines = coding != TFaxCoding::MMR && (data[0] & 16);
  const size_t piece = 1 + data[1];
  const std::span<const uint8_t> stream(data + 3, size - 3);

  const TDecoded whole = DecodeInPieces(coding, stream, width, stream.size() + 1, options);
  if (!(DecodeInPieces(coding, stream, width, piece, options) == whole)) std::abort();
  if (whole.Rows.size() > options.MaxRows) std::abort();
  if (whole.Fault == TCodecFault::None && !whole.Ended) std::abort();

  if (!options.RepairLines) {
    const test::TRef2DResult ref = test::RefDecode2D(coding, stream, width, options.ExpectedRows, options.MaxRows);
    if (ref.Rows != whole.Rows || ref.Clean != (whole.Fault == TCodecFault::None)) std::abort();
  }

  if (whole.Fault == TCodecFault::None && !whole.Rows.empty()) {
    TMrEncoder e(coding, width, {1u + (data[0] >> 5), 0, (data[0] & 32) != 0});
    for (const auto& row : whole.Rows) e.EncodeRow(row);
    e.Finish();
    const std::vector<uint8_t> again = e.Take();
    const TDecoded back = DecodeInPieces(coding, again, width, again.size() + 1, {});
    if (back.Rows != whole.Rows || back.Fault != TCodecFault::None) std::abort();
  }
}

}  // namespace qv::fuzz
