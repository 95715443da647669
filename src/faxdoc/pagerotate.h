// Quarter turns of page images, for the viewer's rotation.
#pragma once

#include <cstdint>

#include "faxdoc/pageimage.h"

namespace qv {

// Turns `in` clockwise by `quarterTurns` quarter turns (any integer; taken
// modulo 4) into `out`.  A quarter or three-quarter turn swaps width and
// height.  0, or -ecOutOfMemory when the turned image cannot be allocated.
int RotateFaxImage(const TFaxPageImage& in, int quarterTurns, TFaxPageImage& out);

}  // namespace qv
