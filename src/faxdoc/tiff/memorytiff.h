// TIFF files held in memory for libtiff's client I/O: the PDF export codes
// its pages through one, and the codec cross-checks and benchmarks write and
// read TIFFs over a byte vector instead of a file.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace qv {

struct TMemoryTiff {
  std::vector<uint8_t> Bytes;
  toff_t Pos = 0;
};

// Opens `file` for libtiff ("r" or "w"); writing starts an empty file.  The
// file must outlive the handle.
TIFF* OpenMemoryTiff(TMemoryTiff& file, const char* mode);

}  // namespace qv
