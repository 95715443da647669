// Fax pages as a PDF file: each page at its own size (1728 or 2048 pixels
// across at 204 dots per inch, its rows at 196 or 98 lines per inch), its
// image kept 1 bit deep and coded with CCITT Group 4 (libtiff's coder), the
// smallest lossless form PDF readers take for black and white.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "faxdoc/pageimage.h"

namespace qv {

// Writes `pageCount` pages, asking `page` for each (1-based) when it is
// written, so that only one page is in memory.  The file appears whole or
// not at all.  0 or a negative error (the first one `page` returns).
int WriteFaxPdf(const std::string& pdfName, uint32_t pageCount,
                const std::function<int(uint32_t n, TFaxPageImage& image)>& page);

// Page n of an APF file (all pages for n = 0) as a PDF file.
int ExportApfToPdf(const std::string& apfName, const std::string& pdfName, uint32_t n = 0);

}  // namespace qv
