// The default cover templates from the program's resources into Covers/.
#include "cover/defaultcovers.h"

#include "cover/defaulttemplates.h"

namespace qv {

int InstallDefaultCoverTemplates(const std::filesystem::path& covers, QString* error) {
  return CopyMissingCoverFiles(QString::fromLatin1(kDefaultCoversResource), covers, error);
}

}  // namespace qv
