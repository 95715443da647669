// The TIFF fields of a fax page in libtiff's Group 3 2-D or Group 4 coding,
// for the MR/MMR cross-check with libtiff and the codec benchmarks.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>

#include "faxdoc/pageimage.h"

namespace qv::test {

struct TTiffCoding {
  uint16_t Compression;  // COMPRESSION_CCITTFAX3 (with 2-D) or COMPRESSION_CCITTFAX4
  uint32_t G3Options;    // GROUP3OPT_2DENCODING, maybe with GROUP3OPT_FILLBITS
};

inline constexpr TTiffCoding kTiffMr{COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING};
inline constexpr TTiffCoding kTiffMrFill{COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS};
inline constexpr TTiffCoding kTiffMmr{COMPRESSION_CCITTFAX4, 0};

// A fax page's fields: fill order least significant bit first (the order
// fax data has on the line), min-is-white (1 = black), one strip.  libtiff
// picks its MR K from the vertical resolution as T.4 does.
inline void SetCodingFields(TIFF* t, const TFaxPageImage& img, const TTiffCoding& coding) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.Width());
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.Height());
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, coding.Compression);
  if (coding.Compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, coding.G3Options);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(img.Height(), 1));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, img.HighRes ? 196.0f : 98.0f);
}

}  // namespace qv::test
