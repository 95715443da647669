// Decoding whole APF pages: reads a page's data, runs it through the MH
// decoder and the row output stage, and hands out rows or a page image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "faxdoc/apffile.h"
#include "faxdoc/mhdecode.h"
#include "faxdoc/pageimage.h"

namespace qv {

struct TPageDecodeResult {
  TFaxPageHeader Page;        // header of the decoded page
  uint32_t Lines = 0;         // lines the decoder kept
  uint32_t RowsOut = 0;       // rows handed out after TRowOptions
  uint32_t InvalidCodes = 0;  // bit patterns that were no code
  uint64_t BytesRead = 0;     // page data read (at most DataLength)
  bool Ended = false;         // the page ended with three EOLs in a row
};

// Called after every piece of page data read; returning false stops the
// decoding (without an error, rows so far handed out).
using TDecodeProgress = std::function<bool(uint64_t bytesRead, uint64_t dataLength)>;

// Decodes page n (1-based) of an open file into rows.  Errors: those of
// FindPage and ReadPageData, -ecBadArgument for bad options.
int DecodeApfPage(TApfReader& reader, uint32_t n, const TRowOptions& options, const TRowSink& sink,
                  TPageDecodeResult* result = nullptr, const TDecodeProgress& progress = {});

// Decodes page n of a file into an image as wide as the rows (1728 or 2048
// pixels, half that with HalfWidth); HighRes is taken from the page.
int DecodeApfPageImage(const std::string& fileName, uint32_t n, TFaxPageImage& image,
                       const TRowOptions& options = {}, TPageDecodeResult* result = nullptr);

}  // namespace qv
