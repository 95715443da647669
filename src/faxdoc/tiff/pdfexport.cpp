// Fax pages into PDF: one image XObject per page, Group 4 coded by libtiff
// into memory and placed over the whole page.
#include "faxdoc/tiff/pdfexport.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/pagedecode.h"
#include "faxdoc/tiff/memorytiff.h"
#include "platform/outputfile.h"

namespace qv {
namespace {

// The page's rows coded with Group 4 (1 = black, no byte alignment, ended by
// EOFB), as PDF's CCITTFaxDecode filter with K -1 reads them.
int CodeGroup4(const TFaxPageImage& page, std::vector<uint8_t>& out) {
  TMemoryTiff mem;
  TIFF* t = OpenMemoryTiff(mem, "w");
  if (!t) return -ecOutOfMemory;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.Width());
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.Height());
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.Height());
  int rc = 0;
  std::vector<uint8_t> row(page.Stride());
  for (uint32_t y = 0; y < page.Height() && rc == 0; ++y) {
    std::memcpy(row.data(), page.Row(y), row.size());
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) rc = -ecDeviceWrite;
  }
  if (rc == 0 && !TIFFWriteDirectory(t)) rc = -ecDeviceWrite;
  if (rc == 0) {
    // Read the strip back raw: the coded rows without the TIFF around them.
    TIFFSetDirectory(t, 0);
    const tmsize_t n = TIFFRawStripSize(t, 0);
    if (n <= 0) {
      rc = -ecDeviceWrite;
    } else {
      out.resize(size_t(n));
      if (TIFFReadRawStrip(t, 0, out.data(), n) != n) rc = -ecDeviceRead;
    }
  }
  TIFFClose(t);
  return rc;
}

class TPdfWriter {
 public:
  explicit TPdfWriter(std::FILE* f) : f_(f) {}

  // Starts object `id` (its offset goes into the cross-reference table).
  void Begin(uint32_t id) {
    if (offsets_.size() <= id) offsets_.resize(id + 1, 0);
    offsets_[id] = uint64_t(std::ftell(f_));
    std::fprintf(f_, "%u 0 obj\n", id);
  }
  void Text(const std::string& s) { std::fwrite(s.data(), 1, s.size(), f_); }
  void Stream(const std::string& dict, const uint8_t* data, size_t n) {
    std::fprintf(f_, "<< %s /Length %zu >>\nstream\n", dict.c_str(), n);
    if (n) std::fwrite(data, 1, n, f_);
    Text("\nendstream\nendobj\n");
  }
  void Finish(uint32_t root) {
    const long xref = std::ftell(f_);
    std::fprintf(f_, "xref\n0 %zu\n0000000000 65535 f \n", offsets_.size());
    for (size_t i = 1; i < offsets_.size(); ++i) std::fprintf(f_, "%010llu 00000 n \n", (unsigned long long)offsets_[i]);
    std::fprintf(f_, "trailer\n<< /Size %zu /Root %u 0 R >>\nstartxref\n%ld\n%%%%EOF\n", offsets_.size(), root, xref);
  }

 private:
  std::FILE* f_;
  std::vector<uint64_t> offsets_;
};

// Points a page measures: pixels at the fax resolution.
std::string Points(uint32_t pixels, double dpi) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", pixels * 72.0 / dpi);
  return buf;
}

}  // namespace

int WriteFaxPdf(const std::string& pdfName, uint32_t pageCount,
                const std::function<int(uint32_t n, TFaxPageImage& image)>& page) {
  if (pageCount == 0) return -ecBadArgument;
  TOutputFile file;
  if (const int rc = file.Create(pdfName); rc != 0) return rc;
  std::FILE* f = std::fopen(file.Path().c_str(), "wb");
  if (!f) return -ecDeviceWrite;
  TPdfWriter pdf(f);
  pdf.Text("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // 1 catalogue, 2 page tree; page n has objects 3n, 3n+1 (content), 3n+2 (image).
  pdf.Begin(1);
  pdf.Text("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  std::string kids;
  int rc = 0;
  TFaxPageImage image;
  std::vector<uint8_t> coded;
  for (uint32_t n = 1; n <= pageCount && rc == 0; ++n) {
    if ((rc = page(n, image)) != 0) break;
    if (image.Width() == 0 || image.Height() == 0) {
      rc = -ecNotAPFFile;
      break;
    }
    if ((rc = CodeGroup4(image, coded)) != 0) break;
    const uint32_t id = 3 * n;
    const std::string w = Points(image.Width(), 204.0), h = Points(image.Height(), image.HighRes ? 196.0 : 98.0);
    kids += std::to_string(id) + " 0 R ";
    pdf.Begin(id);
    pdf.Text("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Fax " +
             std::to_string(id + 2) + " 0 R >> >> /Contents " + std::to_string(id + 1) + " 0 R >>\nendobj\n");
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Fax Do Q\n";
    pdf.Begin(id + 1);
    pdf.Stream("", reinterpret_cast<const uint8_t*>(content.data()), content.size());
    pdf.Begin(id + 2);
    pdf.Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(image.Width()) + " /Height " +
                   std::to_string(image.Height()) +
                   " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
                   "/Columns " +
                   std::to_string(image.Width()) + " /Rows " + std::to_string(image.Height()) + " >>",
               coded.data(), coded.size());
  }
  if (rc == 0) {
    pdf.Begin(2);
    pdf.Text("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pageCount) + " >>\nendobj\n");
    pdf.Finish(1);
  }
  if (std::ferror(f) && rc == 0) rc = -ecDeviceWrite;
  if (std::fclose(f) != 0 && rc == 0) rc = -ecDeviceWrite;
  if (rc != 0) return rc;
  return file.Commit();
}

int ExportApfToPdf(const std::string& apfName, const std::string& pdfName, uint32_t n) {
  TFaxFileHeader header;
  if (const int rc = ReadFaxHeader(apfName, header); rc != 0) return rc;
  if (header.PageCount == 0 || n > header.PageCount) return -ecNotAPFFile;
  const uint32_t first = n ? n : 1;
  const uint32_t count = n ? 1 : header.PageCount;
  return WriteFaxPdf(pdfName, count, [&](uint32_t i, TFaxPageImage& image) {
    return DecodeApfPageImage(apfName, first + i - 1, image);
  });
}

}  // namespace qv
