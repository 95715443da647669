// The converter's Qt edge: bitmaps from QImage, the enhanced text reader's
// line renderer drawing with a real font through QPainter, and yielding to
// the Qt event loop during long conversions.
#pragma once

#include <memory>

#include <QImage>

#include "faxdoc/faxconverter.h"

namespace qv {

// A QImage as a converter bitmap: 1-bit images stay monochrome (a pixel is
// black when its colour-table entry is dark), any other becomes R, G, B
// over white.
TFaxBitmap BitmapFromImage(const QImage& image);

// ConvertBitmap for a QImage (1002 for a null image).
void ConvertBitmap(TQvCustomFaxConverter& converter, const QImage& image);

// Draws text lines with `font` (fontconfig picks a substitute for a family
// that is not installed); 8055 from Prepare when a line bitmap would exceed
// 65536 bytes.
std::unique_ptr<TTextLineRenderer> MakeQtTextRenderer(const TFaxFontInfo& font);

// Handles pending Qt events once.  A quit request posted to the application
// is left pending and ends the conversion with -ecGotQuitMsg.
int QtConvertYield();

// Gives the converter the Qt text renderer and event-loop yielding.
void AttachQt(TQvCustomFaxConverter& converter);

// Installs the Qt text renderer as the one code without Qt draws real fonts
// with (the fax engine's header line and text covers with enhanced text).
// A program that links this file has it installed at start.
void InstallQtTextRenderer();

}  // namespace qv
