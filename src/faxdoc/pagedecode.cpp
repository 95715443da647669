// Page decoding: APF page data -> MH decoder -> row output stage -> caller.
#include "faxdoc/pagedecode.h"

#include "faxdoc/faxerrors.h"

namespace qv {

int DecodeApfPage(TApfReader& reader, uint32_t n, const TRowOptions& options, const TRowSink& sink,
                  TPageDecodeResult* result, const TDecodeProgress& progress) {
  if (const int rc = CheckRowOptions(options); rc != 0) return rc;
  TPageDecodeResult local;
  TPageDecodeResult& r = result ? *result : local;
  r = TPageDecodeResult{};
  if (const int rc = reader.FindPage(n, r.Page); rc != 0) return rc;

  TRowOutput output(options, r.Page.HighRes(), sink);
  TMhDecoder decoder(r.Page.Width(), [&output](std::span<const uint8_t> line) { output.Put(line); });
  const int rc = reader.ReadPageData([&](std::span<const uint8_t> piece) {
    r.BytesRead += piece.size();
    if (decoder.Feed(piece)) return false;
    return !progress || progress(std::min<uint64_t>(r.BytesRead, r.Page.DataLength), r.Page.DataLength);
  });
  decoder.Finish();
  output.Finish();
  r.Lines = decoder.Rows();
  r.RowsOut = output.RowsOut();
  r.InvalidCodes = decoder.InvalidCodes();
  r.Ended = decoder.Ended();
  return rc;
}

int DecodeApfPageImage(const std::string& fileName, uint32_t n, TFaxPageImage& image,
                       const TRowOptions& options, TPageDecodeResult* result) {
  TApfReader reader;
  if (const int rc = reader.Open(fileName); rc != 0) return rc;
  TFaxPageHeader page;
  if (const int rc = reader.FindPage(n, page); rc != 0) return rc;
  uint32_t width = page.Width();
  if (options.HalfWidth && !options.DoubleHeight && !page.HighRes()) width /= 2;
  image = TFaxPageImage(width, 0);
  image.HighRes = page.HighRes();
  return DecodeApfPage(
      reader, n, options, [&image](std::span<const uint8_t> row) { image.AppendRow(row); }, result);
}

}  // namespace qv
