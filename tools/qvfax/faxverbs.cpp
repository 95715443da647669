// qvfax verbs for APF fax files.  Every failure prints one line naming the
// file and the reason and makes the verb return non-zero.
#include "faxverbs.h"
#include "verbutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/tiff/interchange.h"
#include "faxdoc/tiff/pdfexport.h"
#include "faxdoc/pagedecode.h"

namespace qv::tool {
namespace {

bool ParsePageNumber(const std::string& s, uint32_t& n) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 10);
  if (s.empty() || *end != 0 || v == 0 || v > 65535) return false;
  n = uint32_t(v);
  return true;
}

}  // namespace

int FaxInfo(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("qvfax info FILE.APF");
  const std::string& name = args[0];
  TApfReader reader;
  if (const int rc = reader.Open(name); rc != 0) return Fail(name, rc);
  const TFaxFileHeader& h = reader.Header();
  const uint32_t d = h.DateStamp;
  std::printf("Pages: %u\n", h.PageCount);
  std::printf("Station: %s\n", h.Station().c_str());
  if (d != 0)
    std::printf("Date: %04u-%02u-%02u %02u:%02u:%02u\n", (d >> 25) + 1980, (d >> 21) & 15, (d >> 16) & 31,
                (d >> 11) & 31, (d >> 5) & 63, (d & 31) * 2);
  int status = 0;
  for (uint32_t n = 1; n <= h.PageCount; ++n) {
    TPageDecodeResult r;
    const int rc = DecodeApfPage(reader, n, {}, [](std::span<const uint8_t>) {}, &r);
    if (rc != 0) {
      Fail(name + " page " + std::to_string(n), rc);
      status = 1;
      if (rc != -ecNotAPFFile) break;  // the pages after it cannot be found
      continue;
    }
    const uint16_t f = r.Page.PageFlags;
    std::printf("Page %u: %s, %u pixels, %s, %u bytes, %u lines", n, (f & pfHighRes) ? "fine" : "normal",
                r.Page.Width(), (f & pfLineLengths) ? "line records" : "raw", r.Page.DataLength, r.Lines);
    if (r.InvalidCodes) std::printf(", %u invalid codes", r.InvalidCodes);
    if (!r.Ended) std::printf(", no end of page");
    std::printf("\n");
  }
  return status;
}

int FaxExport(const std::vector<std::string>& args) {
  const char* usage = "qvfax export FILE.APF --tiff OUT.tif | --pbm OUT.pbm | --pdf OUT.pdf [--page N]";
  std::string in, tiff, pbm, pdf;
  uint32_t page = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--tiff" && hasValue) {
      tiff = args[++i];
    } else if (a == "--pbm" && hasValue) {
      pbm = args[++i];
    } else if (a == "--pdf" && hasValue) {
      pdf = args[++i];
    } else if (a == "--page" && hasValue) {
      if (!ParsePageNumber(args[++i], page)) return UsageError(usage);
    } else if (a.rfind("--", 0) != 0 && in.empty()) {
      in = a;
    } else {
      return UsageError(usage);
    }
  }
  if (in.empty() || int(!tiff.empty()) + int(!pbm.empty()) + int(!pdf.empty()) != 1) return UsageError(usage);
  if (!pdf.empty()) {
    // Page by page: a long fax is never held whole.
    if (const int rc = ExportApfToPdf(in, pdf, page); rc != 0)
      return Fail(page ? in + " page " + std::to_string(page) : in, rc);
    TFaxFileHeader h;
    ReadFaxHeader(in, h);
    std::printf("%u page(s) written to %s\n", page ? 1u : unsigned(h.PageCount), pdf.c_str());
    return 0;
  }
  std::vector<TFaxPageImage> pages;
  if (const int rc = ReadApfPages(in, page, pages); rc != 0)
    return Fail(page ? in + " page " + std::to_string(page) : in, rc);
  if (pages.empty()) return Fail(in, -ecNotAPFFile);
  const std::string& out = tiff.empty() ? pbm : tiff;
  const int rc = tiff.empty() ? WritePbm(pbm, pages) : WriteTiffClassF(tiff, pages);
  if (rc != 0) return Fail(out, rc);
  std::printf("%zu page(s) written to %s\n", pages.size(), out.c_str());
  return 0;
}

int FaxImport(const std::vector<std::string>& args) {
  const char* usage = "qvfax import IN.tif|IN.pbm OUT.APF [--fine]";
  std::vector<std::string> names;
  bool fine = false;
  for (const std::string& a : args) {
    if (a == "--fine")
      fine = true;
    else if (a.rfind("--", 0) == 0)
      return UsageError(usage);
    else
      names.push_back(a);
  }
  if (names.size() != 2) return UsageError(usage);
  std::vector<TFaxPageImage> pages;
  if (const int rc = ReadImagePages(names[0], pages); rc != 0) return Fail(names[0], rc);
  if (pages.empty()) return Fail(names[0], -ecUnsupportedGraphics);
  if (const int rc = WriteApfFromImages(names[1], pages, fine); rc != 0) return Fail(names[1], rc);
  std::printf("%zu page(s) written to %s\n", pages.size(), names[1].c_str());
  return 0;
}

int FaxJoin(const std::vector<std::string>& args) {
  if (args.size() < 2) return UsageError("qvfax join OUT.APF IN.APF...");
  const std::vector<std::string> inputs(args.begin() + 1, args.end());
  for (const std::string& in : inputs)
    if (in == args[0]) return Fail(in, -ecBadArgument);  // would truncate an input
  if (const int rc = JoinFaxFiles(args[0], inputs); rc != 0) {
    // Name the input at fault when there is one.
    for (const std::string& in : inputs) {
      TFaxFileHeader h;
      if (const int hrc = ReadFaxHeader(in, h); hrc != 0) return Fail(in, hrc);
    }
    return Fail(args[0], rc);
  }
  TFaxFileHeader h;
  ReadFaxHeader(args[0], h);
  std::printf("Pages: %u\n", h.PageCount);
  return 0;
}

}  // namespace qv::tool
