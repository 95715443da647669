// PBM and fax TIFF conversion for the virtual far end (see images.h).
#include "images.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace qvmodem {
namespace {

// Both readers refuse sides over 20000. The largest page they accept is then 2500 bytes per row
// times 20000 rows, 50 MB.
constexpr int kMaxSide = 20000;  // refuse absurd sizes instead of allocating them

struct FileCloser {
  // The unique_ptr closes the file on every early return.
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// Skips whitespace and '#' comments between PBM header fields.
void SkipSpace(FILE* f) {
  // A '#' comment runs to the end of its line. The first other character is pushed back, and at
  // EOF nothing is pushed back.
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '#') {
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      std::ungetc(c, f);
      return;
    }
  }
}

bool ReadNumber(FILE* f, int* value) {
  SkipSpace(f);
  int c, v = 0, digits = 0;
  while ((c = std::fgetc(f)) != EOF && c >= '0' && c <= '9') {
    // This check runs before the next digit is added, which keeps v far from int overflow. "20001"
    // is still returned and its caller rejects it; a sixth digit makes this check fail.
    if (v > kMaxSide) return false;
    v = v * 10 + (c - '0');
    ++digits;
  }
  if (c != EOF) std::ungetc(c, f);
  *value = v;
  return digits > 0;
}

}  // namespace

// A file may hold several images back to back, each one a page. Reaching EOF after at least one
// page ends the read with success; an empty file fails as "not a PBM file".
bool ReadPbm(const std::string& path, std::vector<Bitmap>* pages, std::string* error) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *error = "cannot open " + path;
    return false;
  }
  pages->clear();
  for (;;) {
    SkipSpace(f.get());
    int m0 = std::fgetc(f.get());
    if (m0 == EOF && !pages->empty()) return true;
    int m1 = std::fgetc(f.get());
    if (m0 != 'P' || (m1 != '4' && m1 != '1')) {
      *error = path + ": not a PBM file";
      return false;
    }
    Bitmap b;
    if (!ReadNumber(f.get(), &b.width) || !ReadNumber(f.get(), &b.height) || b.width < 1 ||
        b.height < 1 || b.width > kMaxSide || b.height > kMaxSide) {
      *error = path + ": bad PBM size";
      return false;
    }
    const size_t stride = (b.width + 7) / 8;
    b.rows.assign(stride * b.height, 0);
    if (m1 == '4') {
      // The raster starts right after this one byte. SkipSpace is not used here because raster
      // bytes can look like whitespace or '#'.
      std::fgetc(f.get());  // the single whitespace byte before the raster
      if (std::fread(b.rows.data(), 1, b.rows.size(), f.get()) != b.rows.size()) {
        *error = path + ": PBM raster is short";
        return false;
      }
    } else {
      for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
          // Plain PBM pixels may or may not be separated by whitespace; a '1' sets the bit,
          // leftmost pixel in the high bit.
          SkipSpace(f.get());
          int c = std::fgetc(f.get());
          if (c != '0' && c != '1') {
            *error = path + ": bad plain PBM pixel";
            return false;
          }
          if (c == '1') b.rows[y * stride + x / 8] |= 0x80 >> (x % 8);
        }
      }
    }
    // Bits past the width in the last byte of a row carry no pixels.
    if (b.width % 8) {
      // Example: a width of 1730 leaves 1730 % 8 = 2 pixels in the last byte, and 0xFF << 6 = 0xC0
      // keeps just those two bits.
      const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - b.width % 8));
      for (int y = 0; y < b.height; ++y) b.rows[y * stride + stride - 1] &= mask;
    }
    pages->push_back(std::move(b));
  }
}

bool WritePbm(const std::string& path, const Bitmap& page, std::string* error) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    *error = "cannot create " + path;
    return false;
  }
  // The raster is written as stored, so rows must hold exactly stride * height bytes.
  std::fprintf(f.get(), "P4\n%d %d\n", page.width, page.height);
  if (std::fwrite(page.rows.data(), 1, page.rows.size(), f.get()) != page.rows.size()) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool WriteFaxTiff(const std::string& path, const std::vector<Bitmap>& pages, int yres,
                  std::string* error) {
  Tiff t(TIFFOpen(path.c_str(), "w"));
  if (!t) {
    *error = "cannot create " + path;
    return false;
  }
  int number = 0;
  for (const Bitmap& b : pages) {
    // Only these widths are accepted. A page with another width stops the write, after the pages
    // before it have already been written as directories.
    if (b.width != 1728 && b.width != 2048 && b.width != 2432) {
      *error = "a fax page is 1728, 2048 or 2432 pixels wide, not " + std::to_string(b.width);
      return false;
    }
    TIFF* o = t.get();
    TIFFSetField(o, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(o, TIFFTAG_IMAGEWIDTH, b.width);
    TIFFSetField(o, TIFFTAG_IMAGELENGTH, b.height);
    TIFFSetField(o, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(o, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Each page is written as one-dimensional Group 3 (options 0), bits low-first, in a single
    // strip. MINISWHITE makes a 1 bit black, as in the bitmap. X resolution is always 204 dpi.
    TIFFSetField(o, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(o, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(o, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(o, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(o, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(o, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(o, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(o, TIFFTAG_YRESOLUTION, static_cast<float>(yres));
    TIFFSetField(o, TIFFTAG_ROWSPERSTRIP, b.height);
    TIFFSetField(o, TIFFTAG_PAGENUMBER, number, static_cast<int>(pages.size()));
    const size_t stride = (b.width + 7) / 8;
    std::vector<unsigned char> row(stride);
    for (int y = 0; y < b.height; ++y) {
      // Each row is copied into a writable buffer, because TIFFWriteScanline takes a non-const
      // pointer and the page is const.
      std::memcpy(row.data(), &b.rows[y * stride], stride);
      if (TIFFWriteScanline(o, row.data(), y, 0) < 0) {
        *error = "cannot write " + path;
        return false;
      }
    }
    if (!TIFFWriteDirectory(o)) {
      *error = "cannot write " + path;
      return false;
    }
    ++number;
  }
  return true;
}

bool ReadTiffPages(const std::string& path, std::vector<Bitmap>* pages, std::string* error) {
  // Both handlers are process-wide and stay off after this call returns.
  TIFFSetWarningHandler(nullptr);  // bad files get our own message instead
  TIFFSetErrorHandler(nullptr);
  Tiff t(TIFFOpen(path.c_str(), "r"));
  if (!t) {
    *error = "cannot open TIFF " + path;
    return false;
  }
  pages->clear();
  do {
    uint32_t w = 0, h = 0;
    // A file without a photometric tag is read as MINISWHITE.
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (bps != 1 || spp != 1 || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
      *error = path + ": not a bilevel page";
      return false;
    }
    Bitmap b;
    b.width = static_cast<int>(w);
    b.height = static_cast<int>(h);
    const size_t stride = (w + 7) / 8;
    // The row size libtiff reports must match the packed bitmap stride exactly, or the page is
    // refused.
    if (static_cast<size_t>(TIFFScanlineSize(t.get())) != stride) {
      *error = path + ": unexpected scanline size";
      return false;
    }
    b.rows.assign(stride * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t.get(), &b.rows[y * stride], y, 0) < 0) {
        *error = path + ": damaged page data";
        return false;
      }
    }
    // A MINISBLACK page is inverted so that 1 means black, as in every other bitmap.
    if (photometric == PHOTOMETRIC_MINISBLACK)
      for (auto& byte : b.rows) byte = static_cast<unsigned char>(~byte);
    if (w % 8) {
      // Padding bits past the width are cleared here too, the same way ReadPbm does it.
      const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - w % 8));
      for (uint32_t y = 0; y < h; ++y) b.rows[y * stride + stride - 1] &= mask;
    }
    pages->push_back(std::move(b));
  } while (TIFFReadDirectory(t.get()));
  return true;
}

}  // namespace qvmodem
