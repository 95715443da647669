// The built-in fax font (16384 bytes): small font (12 x 8 pixels, 16-byte
// cells) at offset 0, standard font (20 x 16 pixels, 48-byte cells) at offset
// 4096, 256 cells each indexed by the Latin-1 code; 1 = black, most
// significant bit first.  Generated at build time by faxfontgen.
#pragma once

#include <cstdint>

namespace qv {
extern const uint8_t kFaxFontResource[16384];
}
