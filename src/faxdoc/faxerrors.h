// Error numbers returned by the fax document code.  Routines return 0 or the
// negated number; the texts live with the message tables of the fax components.
#pragma once

namespace qv {

constexpr int ecFileNotFound = 2;          // "File not found"
constexpr int ecOutOfMemory = 8;           // "Insufficient memory"
constexpr int ecReadPastEOF = 100;         // "Attempt to read beyond end of file"
constexpr int ecDeviceWrite = 160;         // "Device write error"
constexpr int ecDeviceRead = 161;          // "Device read error"
constexpr int ecBadArgument = 1002;        // "Bad argument passed to function"
constexpr int ecNotAPFFile = 8001;         // "File is not an APF file"
constexpr int ecUnsupportedGraphics = 8002;  // "Unsupported graphics file format"

}  // namespace qv
