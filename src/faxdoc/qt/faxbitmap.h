// Page images at the Qt edge: a decoded fax page as a monochrome QImage,
// and the unpacker letting the window message queue run while it decodes.
#pragma once

#include <QImage>
#include <cstdint>

#include "faxdoc/unpacker.h"

namespace qv {

// A QImage::Format_Mono copy of the page (ink black, paper white).
QImage FaxPageToQImage(const TFaxPageImage& page);

// Lets pending window messages run while the unpacker decodes with uoYield.
void InstallQtYield(TQvCustomFaxUnpacker& unpacker);

// UnpackPageToBitmap as a QImage; raises like it, and
// ecCreateBitmap when the QImage cannot be made.  A page without rows
// gives a null image.
QImage UnpackPageToQImage(TQvCustomFaxUnpacker& unpacker, uint32_t page);

}  // namespace qv
