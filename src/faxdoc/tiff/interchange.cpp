// TIFF and PBM interchange for APF files.
#include "faxdoc/tiff/interchange.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>

#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/mhencode.h"
#include "platform/outputfile.h"
#include "faxdoc/pagedecode.h"

namespace qv {
namespace {

// Deleter for the libtiff handle, so every early return in the TIFF reader and writer still closes
// the file through TIFFClose.
struct TTiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// Deleter that closes a stdio file when its pointer goes out of scope; WritePbm releases the
// pointer instead, so that it can check fclose's own result.
struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// PBM header token: skips blanks and comments, then reads a decimal number.
bool PbmNumber(std::FILE* f, uint32_t& value) {
  // `c` is always one character ahead: a '#' comment runs to the end of its line, blanks are
  // skipped, and the first other character ends the loop.
  int c = std::fgetc(f);
  for (;;) {
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(f);
    } else if (c != EOF && std::isspace(c)) {
      c = std::fgetc(f);
    } else {
      break;
    }
  }
  if (c == EOF || !std::isdigit(c)) return false;
  uint64_t v = 0;
  while (c != EOF && std::isdigit(c)) {
    v = v * 10 + uint64_t(c - '0');
    // The value is checked after each digit, so "4294967296" is refused instead of wrapping around
    // to 0.
    if (v > 0xFFFFFFFFull) return false;
    c = std::fgetc(f);
  }
  // The single blank after the last header number belongs to the header.
  if (c != EOF && !std::isspace(c)) std::ungetc(c, f);
  value = uint32_t(v);
  return true;
}

// All images of one file together stay below this many bytes.
constexpr uint64_t kMaxImportBytes = 256u << 20;

// Bytes for an image packed 8 pixels per byte, each row rounded up to a whole byte: width 1729 and
// height 1100 give 217 * 1100 = 238700.
uint64_t ImageBytes(uint32_t width, uint32_t height) { return (uint64_t(width) + 7) / 8 * height; }

}  // namespace

int ReadApfPages(const std::string& apfName, uint32_t n, std::vector<TFaxPageImage>& pages) {
  pages.clear();
  TFaxFileHeader header;
  if (const int rc = ReadFaxHeader(apfName, header); rc != 0) return rc;
  if (n > header.PageCount) return -ecNotAPFFile;
  // n = 0 selects pages 1 through PageCount; any other n selects that single page. A decoding
  // failure returns at once, leaving the earlier pages in `pages`.
  const uint32_t first = n == 0 ? 1 : n, last = n == 0 ? header.PageCount : n;
  for (uint32_t p = first; p <= last; ++p) {
    TFaxPageImage img;
    if (const int rc = DecodeApfPageImage(apfName, p, img); rc != 0) return rc;
    pages.push_back(std::move(img));
  }
  return 0;
}

void SetClassFFields(TIFF* t, const TFaxPageImage& img, uint16_t pageIndex, uint16_t pageCount) {
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.Width());
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.Height());
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  // FILLBITS pads before each EOL so that every EOL ends on a byte boundary.
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // One strip holds the whole page; max keeps RowsPerStrip at 1 or more for an image of height 0.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(img.Height(), 1));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, img.HighRes ? 196.0f : 98.0f);
  // PageNumber takes the 0-based index and the total; WriteTiffClassF passes i and pages.size().
  TIFFSetField(t, TIFFTAG_PAGENUMBER, pageIndex, pageCount);
}

int WriteTiffClassF(const std::string& tiffName, const std::vector<TFaxPageImage>& pages) {
  if (pages.empty()) return -ecBadArgument;
  TOutputFile file;
  if (const int rc = file.Create(tiffName); rc != 0) return rc;
  // Every write failure returns before Commit, so Commit is reached only after all pages have been
  // written and libtiff has closed the file.
  TTiffPtr tif(TIFFOpen(file.Path().c_str(), "w"));
  if (!tif) return -ecDeviceWrite;
  TIFF* t = tif.get();
  for (size_t i = 0; i < pages.size(); ++i) {
    const TFaxPageImage& img = pages[i];
    SetClassFFields(t, img, uint16_t(i), uint16_t(pages.size()));
    // Each row is copied into a writable buffer because TIFFWriteScanline takes a non-const
    // pointer.
    std::vector<uint8_t> row(img.Stride());
    for (uint32_t y = 0; y < img.Height(); ++y) {
      std::copy(img.Row(y), img.Row(y) + img.Stride(), row.begin());
      if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return -ecDeviceWrite;
    }
    // Ends this image's directory, so the next pass of the loop starts a new page.
    if (!TIFFWriteDirectory(t)) return -ecDeviceWrite;
  }
  // Closing the TIFF flushes its data and directories before the file is committed.
  tif.reset();
  return file.Commit();
}

int WritePbm(const std::string& pbmName, const std::vector<TFaxPageImage>& pages) {
  TOutputFile file;
  if (const int rc = file.Create(pbmName); rc != 0) return rc;
  TFilePtr f(std::fopen(file.Path().c_str(), "wb"));
  if (!f) return -ecDeviceWrite;
  for (const TFaxPageImage& img : pages) {
    std::fprintf(f.get(), "P4\n%u %u\n", img.Width(), img.Height());
    const auto bits = img.Bits();
    if (!bits.empty() && std::fwrite(bits.data(), 1, bits.size(), f.get()) != bits.size())
      return -ecDeviceWrite;
  }
  // release hands the FILE to fclose, so that a failed final flush is reported as -ecDeviceWrite.
  if (std::fclose(f.release()) != 0) return -ecDeviceWrite;
  return file.Commit();
}

int ReadTiffPages(const std::string& tiffName, std::vector<TFaxPageImage>& pages) {
  pages.clear();
  if (tiffName.empty()) return -ecFileNotFound;
  // The probe separates a file that cannot be opened (-ecFileNotFound) from one libtiff cannot
  // parse (-ecUnsupportedGraphics).
  if (std::FILE* probe = std::fopen(tiffName.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    return -ecFileNotFound;
  }
  TTiffPtr tif(TIFFOpen(tiffName.c_str(), "r"));
  if (!tif) return -ecUnsupportedGraphics;
  TIFF* t = tif.get();
  // `budget` sums ImageBytes over all directories and is checked before each image's memory is
  // allocated.
  uint64_t budget = 0;
  do {
    if (pages.size() >= kMaxImportPages) return -ecUnsupportedGraphics;
    uint32_t width = 0, height = 0;
    // When a tag is absent, these values stand: 1 bit, 1 sample, MinIsWhite.
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
      return -ecUnsupportedGraphics;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits != 1 || samples != 1 || TIFFIsTiled(t) || width == 0 || width > kMaxImportWidth ||
        height > kMaxImportHeight ||
        (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK))
      return -ecUnsupportedGraphics;
    // Refuses a scanline shorter than the width packed 8 pixels per byte, since the copy below
    // takes img.Stride() bytes from every scanline.
    if (size_t(TIFFScanlineSize(t)) < (size_t(width) + 7) / 8) return -ecUnsupportedGraphics;

    float yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Centimetre units are converted to dpi: 77 per cm becomes 195.58 dpi, which makes the page
    // fine.
    if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) && unit == RESUNIT_CENTIMETER) yres *= 2.54f;

    budget += ImageBytes(width, height);
    if (budget > kMaxImportBytes) return -ecUnsupportedGraphics;
    TFaxPageImage img(width, height);
    // The 150 dpi threshold separates 98 dpi (standard) from 196 dpi (fine); without a YResolution
    // tag yres stays 0, so the page is standard.
    img.HighRes = yres >= 150;
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(t, row.data(), y, 0) < 0) return -ecDeviceRead;
      std::copy(row.begin(), row.begin() + long(img.Stride()), img.Row(y));
    }
    // Ours is 1 = black, as MinIsWhite; MinIsBlack images are the other way.
    if (photometric == PHOTOMETRIC_MINISBLACK) img.Invert();
    // Clears the padding bits after the last pixel: a width of 1730 leaves 2 pixels in the last
    // byte, and uint8(0xFF00 >> 2) = 0xC0 keeps just those two.
    for (uint32_t y = 0; y < height; ++y)
      if (width % 8) img.Row(y)[img.Stride() - 1] &= uint8_t(0xFF00u >> (width % 8));
    pages.push_back(std::move(img));
  } while (TIFFReadDirectory(t));
  return 0;
}

int ReadPbmPages(const std::string& pbmName, std::vector<TFaxPageImage>& pages) {
  pages.clear();
  if (pbmName.empty()) return -ecFileNotFound;
  TFilePtr f(std::fopen(pbmName.c_str(), "rb"));
  if (!f) return -ecFileNotFound;
  uint64_t budget = 0;
  for (;;) {
    int c = std::fgetc(f.get());
    while (c != EOF && std::isspace(c)) c = std::fgetc(f.get());
    // Blanks between images are skipped. End of file after at least one image is the normal end;
    // an empty file falls through to the magic check and fails.
    if (c == EOF && !pages.empty()) return 0;
    const int kind = std::fgetc(f.get());
    if (c != 'P' || (kind != '1' && kind != '4')) return -ecUnsupportedGraphics;
    if (pages.size() >= kMaxImportPages) return -ecUnsupportedGraphics;
    uint32_t width = 0, height = 0;
    if (!PbmNumber(f.get(), width) || !PbmNumber(f.get(), height) || width == 0 ||
        width > kMaxImportWidth || height > kMaxImportHeight)
      return -ecUnsupportedGraphics;
    budget += ImageBytes(width, height);
    if (budget > kMaxImportBytes) return -ecUnsupportedGraphics;
    TFaxPageImage img(width, height);
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = img.Row(y);
      if (kind == '4') {
        // P4 rows are whole packed bytes, read straight into the image row; their padding bits are
        // then cleared as in the TIFF reader.
        if (std::fread(row, 1, img.Stride(), f.get()) != img.Stride()) return -ecDeviceRead;
        if (width % 8) row[img.Stride() - 1] &= uint8_t(0xFF00u >> (width % 8));
        continue;
      }
      // In P1 each pixel is one '0' or '1', with blanks and '#' comments allowed between them.
      // Only '1' sets a pixel; end of file mid-image gives -ecDeviceRead, and any other character
      // gives -ecUnsupportedGraphics.
      for (uint32_t x = 0; x < width; ++x) {
        int p = std::fgetc(f.get());
        while (p != EOF && (std::isspace(p) || p == '#')) {
          if (p == '#')
            while (p != EOF && p != '\n') p = std::fgetc(f.get());
          p = std::fgetc(f.get());
        }
        if (p != '0' && p != '1') return p == EOF ? -ecDeviceRead : -ecUnsupportedGraphics;
        if (p == '1') img.SetPixel(x, y, true);
      }
    }
    pages.push_back(std::move(img));
  }
}

int ReadImagePages(const std::string& name, std::vector<TFaxPageImage>& pages) {
  uint8_t magic[4] = {};
  {
    TFilePtr f(std::fopen(name.c_str(), "rb"));
    if (!f) return -ecFileNotFound;
    // At least two bytes are needed to tell the formats apart; the block closes the file before
    // the chosen reader opens it again.
    if (std::fread(magic, 1, 4, f.get()) < 2) return -ecUnsupportedGraphics;
  }
  // "II" and "MM" are TIFF's byte-order marks; "P1" and "P4" are the plain and binary PBM magics.
  if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'))
    return ReadTiffPages(name, pages);
  if (magic[0] == 'P' && (magic[1] == '1' || magic[1] == '4')) return ReadPbmPages(name, pages);
  return -ecUnsupportedGraphics;
}

int WriteApfFromImages(const std::string& apfName, const std::vector<TFaxPageImage>& pages, bool fine,
                       const std::string& stationID) {
  if (pages.empty()) return -ecBadArgument;
  TOutputFile file;
  TApfWriter w;
  // `rc` chains the steps: each one runs only while every earlier step has returned 0, and any
  // failure ends in Abandon.
  int rc = file.Create(apfName);
  if (rc == 0) rc = w.CreateFaxFile(file.Path());
  std::array<uint8_t, kMaxCodedLine> line;
  for (size_t i = 0; i < pages.size() && rc == 0; ++i) {
    const TFaxPageImage& img = pages[i];
    // Images wider than 1728 pixels get the 2048-pixel wide format. A page is fine when either
    // `fine` or the image's HighRes is set.
    const bool wide = img.Width() > 1728;
    uint16_t flags = pfLineLengths;
    if (wide) flags |= pfWide;
    if (fine || img.HighRes) flags |= pfHighRes;
    rc = w.BeginPage(flags);
    // The coded width follows the page format (2048 or 1728), not the image's own width.
    const TEncodeState state{wide ? 2048u : 1728u, 0, false};
    for (uint32_t y = 0; y < img.Height() && rc == 0; ++y) {
      const size_t n = EncodeLine(state, img.RowSpan(y), line);
      rc = w.AppendLineRecord(std::span<const uint8_t>(line.data(), n));
    }
    // An end-of-page record follows the page's last line, before EndPage.
    if (rc == 0) rc = w.AppendLineRecord(EncodeEndOfPage());
    if (rc == 0) rc = w.EndPage();
  }
  // The station ID is given only when the file is finished, after all pages are written.
  if (rc == 0) rc = w.FinishFaxFile(stationID);
  if (rc == 0) rc = file.Commit();
  if (rc != 0) w.Abandon();
  return rc;
}

}  // namespace qv
