// PDF pages for the converter, drawn by Poppler without anti-aliasing at the
// fax resolution; colours and greys become black and white through the
// converter's ordered dither.  A landscape page is turned a quarter to the
// left, so that it fills the fax page instead of losing its right part.
// Pages are drawn ahead on worker threads (a document each), a few at a
// time, and handed over in order: a long document never sits in memory
// whole, and several processors share the drawing.
#pragma once

#include <memory>

#include "faxdoc/docreader.h"

namespace qv {

// `threads` drawing threads (0: one per processor, at most kMaxPdfThreads).
constexpr unsigned kMaxPdfThreads = 4;
std::unique_ptr<TFaxPageRenderer> MakePopplerPdfRenderer(unsigned threads = 0);

// Makes the converter draw PDF input with Poppler (SetPdfRendererFactory).
// Programs that convert PDF call it once at start.
void InstallPdfRenderer();

}  // namespace qv
