// The default cover templates compiled into the program (library
// qv_cover_defaults) and their copy into the data home.
#pragma once

#include <QString>
#include <filesystem>

namespace qv {

// Where the compiled-in template files are.
inline constexpr const char* kDefaultCoversResource = ":/covers";

// Copies every default template file that `covers` does not hold in any
// letter case into it; a user's file is never replaced.  The number of
// files copied, or -1 with a message when one could not be copied.
int InstallDefaultCoverTemplates(const std::filesystem::path& covers, QString* error = nullptr);

}  // namespace qv
