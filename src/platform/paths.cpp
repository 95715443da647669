#include "platform/paths.h"

#include <cstdlib>
#include <strings.h>
#include <system_error>

namespace qv {

namespace {

fs::path EnvPath(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? fs::path(value) : fs::path();
}

fs::path UserHome() {
  fs::path home = EnvPath("HOME");
  return home.empty() ? fs::current_path() : home;
}

fs::path& CurrentHome() {
  static fs::path home;
  return home;
}

}  // namespace

fs::path ResolveDataHome(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--home" && i + 1 < args.size()) return fs::absolute(args[i + 1]);
    if (args[i].rfind("--home=", 0) == 0) return fs::absolute(args[i].substr(7));
  }
  if (fs::path env = EnvPath("QUOVALINE_HOME"); !env.empty()) return fs::absolute(env);
  if (fs::path xdg = EnvPath("XDG_DATA_HOME"); !xdg.empty()) return xdg / "Quovaline";
  return UserHome() / ".local" / "share" / "Quovaline";
}

const fs::path& DataHome() {
  if (CurrentHome().empty()) CurrentHome() = ResolveDataHome({});
  return CurrentHome();
}

void SetDataHome(const fs::path& home) { CurrentHome() = home; }

bool CreateDataHome(const fs::path& home, std::string* error) {
  for (const fs::path& dir : {home, home / "SEND", home / "Receive", home / "Covers"}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
      if (error) *error = "Cannot create folder " + dir.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

fs::path SendFolder() { return DataHome() / "SEND"; }
fs::path ReceiveFolder() { return DataHome() / "Receive"; }
fs::path CoversFolder() { return DataHome() / "Covers"; }
fs::path DataFile(const std::string& name) { return ResolveFile(DataHome(), name); }

fs::path ConfigFolder() {
  if (fs::path xdg = EnvPath("XDG_CONFIG_HOME"); !xdg.empty()) return xdg / "Quovaline";
  return UserHome() / ".config" / "Quovaline";
}

fs::path InstalledDataFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path() / "share" / "quovaline";
}

std::optional<fs::path> FindFileIgnoringCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  std::optional<fs::path> found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() == name.size() && strcasecmp(entry.c_str(), name.c_str()) == 0) {
      // Several spellings may exist; take the first in name order so the choice is stable.
      if (!found || entry < found->filename().string()) found = it->path();
    }
  }
  return found;
}

fs::path ResolveFile(const fs::path& dir, const std::string& name) {
  if (auto existing = FindFileIgnoringCase(dir, name)) return *existing;
  return dir / name;
}

}  // namespace qv
