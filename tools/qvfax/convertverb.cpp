// qvfax convert IN OUT.APF [--type text|textex|tiff|pcx|dcx|bmp|pdf|ps] [--fine]
// [--wide] [--font small|standard] [--enh-font NAME] [--enh-size POINTS]
// The input type defaults to the one the file's first bytes show, else the
// one its extension names, else text.
#include "convertverb.h"
#include "verbutil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <QGuiApplication>

#include "faxdoc/apffile.h"
#include "faxdoc/pdf/pdfrender.h"
#include "faxdoc/qt/faxconvert_qt.h"

namespace qv::tool {
namespace {

constexpr const char* kUsage =
    "qvfax convert IN OUT.APF [--type text|textex|tiff|pcx|dcx|bmp|pdf|ps] [--fine] [--wide] [--font small|standard] "
    "[--enh-font NAME] [--enh-size POINTS]";

const std::map<std::string, TFaxInputDocumentType>& Types() {
  static const std::map<std::string, TFaxInputDocumentType> types = {
      {"text", TFaxInputDocumentType::idText}, {"textex", TFaxInputDocumentType::idTextEx},
      {"tiff", TFaxInputDocumentType::idTiff}, {"pcx", TFaxInputDocumentType::idPcx},
      {"dcx", TFaxInputDocumentType::idDcx},   {"bmp", TFaxInputDocumentType::idBmp},
      {"pdf", TFaxInputDocumentType::idPdf},   {"ps", TFaxInputDocumentType::idPostScript}};
  return types;
}

}  // namespace

int FaxConvert(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  TQvFaxConverter c;
  bool typeGiven = false;
  TFaxFontInfo enhFont = c.EnhFont();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--fine") {
      c.SetResolution(TFaxResolution::frHigh);
    } else if (a == "--wide") {
      c.SetWidth(TFaxWidth::fwWide);
    } else if (a == "--type" && hasValue) {
      const auto it = Types().find(args[++i]);
      if (it == Types().end()) return UsageError(kUsage);
      c.SetInputDocumentType(it->second);
      typeGiven = true;
    } else if (a == "--font" && hasValue) {
      const std::string& f = args[++i];
      if (f != "small" && f != "standard") return UsageError(kUsage);
      c.SetFontType(f == "small" ? TFaxFont::ffSmall : TFaxFont::ffStandard);
    } else if (a == "--enh-font" && hasValue) {
      enhFont.Name = args[++i];
    } else if (a == "--enh-size" && hasValue) {
      enhFont.Size = std::atoi(args[++i].c_str());
      if (enhFont.Size <= 0 || enhFont.Size > 1000) return UsageError(kUsage);
    } else if (!a.empty() && a[0] == '-') {
      return UsageError(kUsage);
    } else {
      names.push_back(a);
    }
  }
  if (names.size() != 2) return UsageError(kUsage);
  if (!typeGiven) c.SetInputDocumentType(DocumentTypeOfFile(names[0]));
  c.SetEnhFont(enhFont);
  InstallPdfRenderer();
  c.SetDocumentFile(names[0]);
  c.SetOutFileName(names[1]);

  // Drawing text with a real font needs the GUI library, not a display.
  std::unique_ptr<QGuiApplication> app;
  if (c.InputDocumentType() == TFaxInputDocumentType::idTextEx) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qvfax";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
    AttachQt(c);
  }
  try {
    c.ConvertToFile();
  } catch (const EQvException& e) {
    std::fprintf(stderr, "qvfax: %s: %s (error %d)\n", names[0].c_str(), e.what(), -e.ErrorCode());
    return 1;
  }
  TFaxFileHeader header;
  const std::string out = ConvertOutputName(names[0], names[1]);
  if (ReadFaxHeader(out, header) == 0) std::printf("%s: %u page(s)\n", out.c_str(), header.PageCount);
  return 0;
}

}  // namespace qv::tool
