// Page images for the virtual far end: PBM files (one or more images in a
// file) become fax TIFF files that spandsp can send, and received fax TIFF
// files become PBM files, one per page, so tests can compare pixels.
#pragma once

#include <string>
#include <vector>

namespace qvmodem {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rows;  // packed, 1 = black, (width + 7) / 8 bytes a row
};

// Reads every raw (P4) or plain (P1) image of a PBM file; false with a message on bad input.
bool ReadPbm(const std::string& path, std::vector<Bitmap>* pages, std::string* error);
bool WritePbm(const std::string& path, const Bitmap& page, std::string* error);

// Writes pages as a multi-page T.4 one-dimensional TIFF at 204 x yres dpi.
bool WriteFaxTiff(const std::string& path, const std::vector<Bitmap>& pages, int yres,
                  std::string* error);
// Reads every page of a bilevel TIFF (any compression libtiff decodes).
bool ReadTiffPages(const std::string& path, std::vector<Bitmap>* pages, std::string* error);

}  // namespace qvmodem
