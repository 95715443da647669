// qvfax submit FILE... [--number N] [--recipient NAME] [--subject TEXT]
// Converts the files (PDF, PostScript, text, images; the type of each by
// its content) into one fax and drops it with its descriptor into the SEND/
// folder that the user's QVPD.INI names, as the print-to-fax printer does:
// Quovaline lists it at its next activation, or at once when it runs.
#include "submitverb.h"
#include "verbutil.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/handover/printerdriver.h"
#include "app/handover/submit.h"
#include "faxdoc/apffile.h"
#include "faxdoc/pdf/pdfrender.h"
#include "platform/paths.h"

namespace qv::tool {
namespace {

constexpr const char* kUsage = "qvfax submit FILE... [--number N] [--recipient NAME] [--subject TEXT]";

}  // namespace

int FaxSubmit(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string number, recipient, subject;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--number" && hasValue) number = args[++i];
    else if (a == "--recipient" && hasValue) recipient = args[++i];
    else if (a == "--subject" && hasValue) subject = args[++i];
    else if (a.rfind("--", 0) == 0) return UsageError(kUsage);
    else files.push_back(a);
  }
  if (files.empty()) return UsageError(kUsage);
  for (const std::string& f : files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(f, ec)) return Fail(f, -ecFileNotFound);
  }
  if (subject.empty()) subject = std::filesystem::path(files[0]).filename().string();

  const std::filesystem::path ini = ConfigFolder() / kPrinterDriverIni;
  const std::filesystem::path named = ReadPrinterDriverSendFolder(ini);
  if (named.empty()) {
    std::fprintf(stderr, "qvfax: %s: no send folder named there: start Quovaline once to set it up (error %d)\n",
                 ini.c_str(), ecFileNotFound);
    return 1;
  }
  std::filesystem::path send;
  if (const std::string why = CheckSendFolder(named, ::getuid(), &send); !why.empty()) {
    std::fprintf(stderr, "qvfax: %s: %s (error %d)\n", ini.c_str(), why.c_str(), ecBadArgument);
    return 1;
  }

  InstallPdfRenderer();
  std::string failed;
  std::filesystem::path apf;
  const int rc = WriteDriverFax(
      send, [&](const std::string& path) { return ConvertDocuments(files, path, &failed); }, number, recipient,
      subject, &apf);
  if (rc != 0) return Fail(failed.empty() ? send.string() : failed, rc);
  TFaxFileHeader header;
  ReadFaxHeader(apf.string(), header);
  std::printf("%s: %u page(s) for Quovaline's outgoing list\n", apf.c_str(), header.PageCount);
  return 0;
}

}  // namespace qv::tool
