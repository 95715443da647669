// Error numbers returned by the fax document code.  Routines return 0 or the
// negated number; FaxDocErrorText gives each one's fixed English text.
#pragma once

#include <string>

namespace qv {

constexpr int ecFileNotFound = 2;          // "File not found"
constexpr int ecOutOfMemory = 8;           // "Insufficient memory"
constexpr int ecReadPastEOF = 100;         // "Attempt to read beyond end of file"
constexpr int ecDeviceWrite = 160;         // "Device write error"
constexpr int ecDeviceRead = 161;          // "Device read error"
constexpr int ecBadArgument = 1002;        // "Bad argument passed to function"
constexpr int ecNotAPFFile = 8001;         // "File is not an APF file"
constexpr int ecUnsupportedGraphics = 8002;  // "Unsupported graphics file format"
constexpr int ecGotQuitMsg = 1003;         // "Got quit message"
constexpr int ecConvertAbort = 8003;       // "User aborted fax conversion"
constexpr int ecCreateBitmap = 8005;       // "CreateBitmapIndirect API failure"
constexpr int ecFontFileNotFound = 8052;   // "QVFAX.FNT not found, or resource bad"
constexpr int ecBmpTooTall = 8054;         // "BMP size exceeds Windows' maxheight of 32767"
constexpr int ecEnhFontTooBig = 8055;      // "Font selected for enhanced text converter too large"

// The text of a code (positive or negative); "" for 0; the system's text for
// other numbers below 1000, else "Error N".
std::string FaxDocErrorText(int code);

}  // namespace qv
