// qvfax unpack: one page of an APF file as BMP, PCX or DCX.
// qvfax print: an APF file on a printer or into a PDF file.
#include "docverbs.h"
#include "verbutil.h"

#include <QApplication>
#include <QPrinterInfo>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "faxdoc/apffile.h"
#include "faxdoc/qt/faxprinter.h"
#include "faxdoc/unpacker.h"
#include "platform/outputfile.h"

namespace qv::tool {
namespace {

constexpr char kUnpackUsage[] =
    "qvfax unpack IN.APF --page N --bmp|--pcx|--dcx OUT [--scale none|double-height|half-width]";
constexpr char kPrintUsage[] =
    "qvfax print IN.APF [--printer NAME | --pdf OUT.pdf] [--pages A-B] [--multipage] [--landscape] "
    "[--header] [--footer] [--header-text T] [--footer-text T] [--log FILE]";

bool ParseInt(const std::string& s, int& v) {
  char* end = nullptr;
  const long n = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != 0 || n < 1 || n > 65535) return false;
  v = int(n);
  return true;
}

}  // namespace

int FaxUnpack(const std::vector<std::string>& args) {
  std::string in, out, format, scale = "double-height";
  int page = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--page" && hasValue) {
      if (!ParseInt(args[++i], page)) return UsageError(kUnpackUsage);
    } else if ((a == "--bmp" || a == "--pcx" || a == "--dcx") && hasValue && format.empty()) {
      format = a.substr(2);
      out = args[++i];
    } else if (a == "--scale" && hasValue) {
      scale = args[++i];
    } else if (a.rfind("--", 0) != 0 && in.empty()) {
      in = a;
    } else {
      return UsageError(kUnpackUsage);
    }
  }
  if (in.empty() || format.empty() || out.empty() || page == 0) return UsageError(kUnpackUsage);
  TQvFaxUnpacker u;
  if (scale == "none") u.SetAutoScaleMode(TAutoScaleMode::asNone);
  else if (scale == "double-height") u.SetAutoScaleMode(TAutoScaleMode::asDoubleHeight);
  else if (scale == "half-width") u.SetAutoScaleMode(TAutoScaleMode::asHalfWidth);
  else return UsageError(kUnpackUsage);
  u.SetInFileName(in);
  u.SetOutFileName(out);
  try {
    if (format == "bmp") u.UnpackPageToBmp(uint32_t(page));
    else if (format == "pcx") u.UnpackPageToPcx(uint32_t(page));
    else u.UnpackPageToDcx(uint32_t(page));
  } catch (const EQvException& e) {
    return Fail(in + " page " + std::to_string(page), e.ErrorCode());
  }
  return 0;
}

int FaxPrint(const std::vector<std::string>& args) {
  std::string in, printerName, pdf, headerText, footerText, logFile;
  int first = 0, last = 0;
  bool multiPage = false, landscape = false, header = false, footer = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--printer" && hasValue) printerName = args[++i];
    else if (a == "--pdf" && hasValue) pdf = args[++i];
    else if (a == "--pages" && hasValue) {
      const std::string r = args[++i];
      const size_t dash = r.find('-');
      if (dash == std::string::npos) {
        if (!ParseInt(r, first)) return UsageError(kPrintUsage);
        last = first;
      } else if (!ParseInt(r.substr(0, dash), first) || !ParseInt(r.substr(dash + 1), last) || last < first) {
        return UsageError(kPrintUsage);
      }
    } else if (a == "--multipage") multiPage = true;
    else if (a == "--landscape") landscape = true;
    else if (a == "--header") header = true;
    else if (a == "--footer") footer = true;
    else if (a == "--header-text" && hasValue) headerText = args[++i], header = true;
    else if (a == "--footer-text" && hasValue) footerText = args[++i], footer = true;
    else if (a == "--log" && hasValue) logFile = args[++i];
    else if (a.rfind("--", 0) != 0 && in.empty()) in = a;
    else return UsageError(kPrintUsage);
  }
  if (in.empty() || (!printerName.empty() && !pdf.empty())) return UsageError(kPrintUsage);
  TFaxFileHeader fileHeader;
  if (const int rc = ReadFaxHeader(in, fileHeader); rc != 0) return Fail(in, rc);

  // Printing needs no screen: without a display Qt draws offscreen.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "qvfax";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  TQvFaxPrinter printer(&app);
  std::unique_ptr<TQvFaxPrinterLog> log;
  if (!logFile.empty()) {
    log = std::make_unique<TQvFaxPrinterLog>();
    log->LogFileName = QString::fromStdString(std::filesystem::absolute(logFile).string());
    printer.SetFaxPrinterLog(log.get());
  }
  // The PDF file appears only when every page was printed.
  TOutputFile pdfFile;
  if (!pdf.empty()) {
    if (const int rc = pdfFile.Create(pdf); rc != 0) return Fail(pdf, rc);
    printer.Printer().setOutputFormat(QPrinter::PdfFormat);
    printer.Printer().setOutputFileName(QString::fromStdString(pdfFile.Path()));
  } else if (!printerName.empty()) {
    if (!QPrinterInfo::availablePrinterNames().contains(QString::fromStdString(printerName))) {
      std::fprintf(stderr, "qvfax: no printer named %s\n", printerName.c_str());
      return 1;
    }
    printer.Printer().setPrinterName(QString::fromStdString(printerName));
  } else if (!PrintingAvailable()) {
    std::fprintf(stderr, "qvfax: no printer installed (use --pdf OUT.pdf)\n");
    return 1;
  }
  if (landscape) printer.Printer().setPageOrientation(QPageLayout::Landscape);

  printer.SetFileName(QString::fromStdString(in));
  if (printer.FaxPageCount() == 0) {
    std::fprintf(stderr, "qvfax: %s: no pages to print\n", in.c_str());
    return 1;
  }
  if (first > 0) {
    if (last > printer.FaxPageCount()) {
      std::fprintf(stderr, "qvfax: %s has %d pages\n", in.c_str(), printer.FaxPageCount());
      return 1;
    }
    printer.SetFirstPageToPrint(first);
    printer.SetLastPageToPrint(last);
  }
  printer.MultiPage = multiPage;
  printer.FaxHeader.Enabled = header;
  printer.FaxFooter.Enabled = footer;
  if (!headerText.empty()) printer.FaxHeader.Caption = QString::fromStdString(headerText);
  if (!footerText.empty()) printer.FaxFooter.Caption = QString::fromStdString(footerText);
  try {
    printer.PrintFax();
  } catch (const EQvException& e) {
    const int page = printer.CurrentPrintPage();
    return Fail(in + (page ? " page " + std::to_string(page) : std::string()), e.ErrorCode());
  }
  if (!pdf.empty()) {
    if (const int rc = pdfFile.Commit(); rc != 0) return Fail(pdf, rc);
  }
  return 0;
}

}  // namespace qv::tool
