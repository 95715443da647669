#include "app/handover/submit.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "faxdoc/apffile.h"
#include "faxdoc/faxconverter.h"

namespace qv {
namespace {

int ConvertOne(const std::string& in, const std::string& out) {
  TQvFaxConverter converter;
  converter.SetInputDocumentType(DocumentTypeOfFile(in));
  converter.SetResolution(TFaxResolution::frHigh);
  converter.SetDocumentFile(in);
  converter.SetOutFileName(out);
  try {
    converter.ConvertToFile();
  } catch (const EQvException& e) {
    return e.ErrorCode() < 0 ? e.ErrorCode() : -e.ErrorCode();
  }
  return 0;
}

}  // namespace

int ConvertDocuments(const std::vector<std::string>& files, const std::string& apf, std::string* failed) {
  if (files.empty()) return -ecBadArgument;
  // Each file becomes one APF file in a scratch folder beside the output
  // (a fax file is copied by the join, which checks its pages), then the
  // pages are joined.
  std::string scratch = (std::filesystem::path(apf).parent_path() / ".qvsubmitXXXXXX").string();
  if (!::mkdtemp(scratch.data())) return -errno;
  std::vector<std::string> parts;
  int rc = 0;
  for (size_t i = 0; i < files.size() && rc == 0; ++i) {
    parts.push_back(scratch + "/part" + std::to_string(i) + ".APF");
    rc = IsAPFFile(files[i]) ? JoinFaxFiles(parts.back(), {files[i]}) : ConvertOne(files[i], parts.back());
    if (rc != 0 && failed) *failed = files[i];
  }
  if (rc == 0) rc = JoinFaxFiles(apf, parts);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return rc;
}

}  // namespace qv
