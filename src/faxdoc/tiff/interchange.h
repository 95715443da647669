// Interchange with other fax and imaging software: APF pages to TIFF Class F
// (MH, fill order least significant bit first) and PBM, and bilevel TIFF
// (any compression libtiff reads: none, PackBits, G3 1-D/2-D, G4) or PBM
// images into APF files.  TIFF goes through libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "faxdoc/pageimage.h"

// libtiff's handle, declared as tiffio.h does.
typedef struct tiff TIFF;

namespace qv {

// Largest image dimensions the readers accept (anything larger is refused
// with -ecUnsupportedGraphics before memory is allocated).
constexpr uint32_t kMaxImportWidth = 16384;
constexpr uint32_t kMaxImportHeight = 65535;
constexpr size_t kMaxImportPages = 1000;

// Decodes pages of an APF file: page n (1-based), or all pages for n = 0.
int ReadApfPages(const std::string& apfName, uint32_t n, std::vector<TFaxPageImage>& pages);

// Writes pages as a multi-page TIFF Class F file: MH coding, fill order
// LSB first, 204 dpi across, 98 or 196 dpi down (by HighRes).
int WriteTiffClassF(const std::string& tiffName, const std::vector<TFaxPageImage>& pages);
// Sets the fields of one TIFF Class F page for `page` on an open TIFF:
// size, 1 bit, CCITT G3 1-D with byte-aligned EOLs, fill order LSB first,
// min-is-white, one strip, 204 x 98 or 196 dpi, page number i of n.
void SetClassFFields(TIFF* tif, const TFaxPageImage& page, uint16_t pageIndex = 0, uint16_t pageCount = 1);

// Writes pages as binary PBM (P4) images, one after the other.
int WritePbm(const std::string& pbmName, const std::vector<TFaxPageImage>& pages);

// Reads every image of a bilevel TIFF file.  HighRes is set for a vertical
// resolution of 150 dpi or more.  -ecUnsupportedGraphics for anything that
// is not 1 bit per pixel or too large; -ecDeviceRead when data is missing.
int ReadTiffPages(const std::string& tiffName, std::vector<TFaxPageImage>& pages);
// Reads every image of a PBM file (P1 or P4).
int ReadPbmPages(const std::string& pbmName, std::vector<TFaxPageImage>& pages);
// Reads a TIFF or PBM file, told apart by its first bytes.
int ReadImagePages(const std::string& name, std::vector<TFaxPageImage>& pages);

// Codes images into a new APF file as line records.  Images up to 1728
// pixels wide become 1728-pixel pages, wider ones 2048-pixel pages (cut at
// 2048); pages are fine when the image is HighRes or `fine` is set.  The
// file is deleted when a step fails.
int WriteApfFromImages(const std::string& apfName, const std::vector<TFaxPageImage>& pages, bool fine,
                       const std::string& stationID = "");

}  // namespace qv
