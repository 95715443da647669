// The data home (where tables, QV.INI, layout files, temporaries and the fax
// folders live), the per-user configuration folder, and case-blind file lookup.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv {

namespace fs = std::filesystem;

// Resolves the data home: the value of a "--home DIR" (or "--home=DIR") argument,
// else $QUOVALINE_HOME, else $XDG_DATA_HOME/Quovaline, else ~/.local/share/Quovaline.
fs::path ResolveDataHome(const std::vector<std::string>& args);

// The folder the program keeps its files in once started (set by SetDataHome).
const fs::path& DataHome();
void SetDataHome(const fs::path& home);

// Creates the data home and its folders SEND/, Receive/ and Covers/.
// Returns false with a message in *error when a folder cannot be made.
bool CreateDataHome(const fs::path& home, std::string* error);

// Well-known places inside the data home.
fs::path SendFolder();     // SEND/
fs::path ReceiveFolder();  // Receive/
fs::path CoversFolder();   // Covers/
fs::path DataFile(const std::string& name);  // a file directly in the data home

// $XDG_CONFIG_HOME/Quovaline (default ~/.config/Quovaline): home of QVPD.INI.
fs::path ConfigFolder();

// The read-only files installed with the program (default templates, fonts):
// <prefix>/share/quovaline, where <prefix>/bin holds the running program.
// An installed program finds them there wherever it was installed.
fs::path InstalledDataFolder();

// Finds an existing entry of `dir` whose name equals `name` ignoring ASCII case.
// An exact match wins over case-blind ones.  Nothing when there is none.
std::optional<fs::path> FindFileIgnoringCase(const fs::path& dir, const std::string& name);

// The path to use for `name` in `dir`: an existing file of that name in any case,
// else the name as written (for new files).
fs::path ResolveFile(const fs::path& dir, const std::string& name);

}  // namespace qv
