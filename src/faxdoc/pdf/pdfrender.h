// PDF pages for the converter, drawn by Poppler without anti-aliasing at the
// fax resolution; colours and greys become black and white through the
// converter's ordered dither.  A landscape page is turned a quarter to the
// left, so that it fills the fax page instead of losing its right part.
#pragma once

#include <memory>

#include "faxdoc/docreader.h"

namespace qv {

std::unique_ptr<TFaxPageRenderer> MakePopplerPdfRenderer();

// Makes the converter draw PDF input with Poppler (SetPdfRendererFactory).
// Programs that convert PDF call it once at start.
void InstallPdfRenderer();

}  // namespace qv
