#include "app/printerdriver.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <fstream>
#include <system_error>

#include "platform/inifile.h"
#include "platform/paths.h"

namespace qv {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Descriptors are tiny text files; a line longer than this is not one we made.
constexpr size_t kMaxDescriptorLine = 1024;

// One line without its CR LF; the part past kMaxDescriptorLine is skipped
// unread into memory, so a huge file without line ends costs nothing.
std::string ReadLine(std::istream& in) {
  std::string line;
  for (int c = in.get(); c != EOF && c != '\n'; c = in.get()) {
    if (line.size() < kMaxDescriptorLine + 1) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxDescriptorLine) line.resize(kMaxDescriptorLine);
  return line;
}

}  // namespace

bool WritePrinterDriverHandOver(const std::filesystem::path& iniPath, const std::filesystem::path& sendFolder,
                                const std::filesystem::path& executable) {
  std::error_code ec;
  std::filesystem::create_directories(iniPath.parent_path(), ec);
  IniFile ini(iniPath);
  std::string out = sendFolder.string();
  if (out.empty() || out.back() != '/') out += '/';
  ini.WriteString("Location", "QVOutPath", out);
  ini.WriteString("Location", "QVExecutable", executable.string());
  return ini.SaveAs(iniPath);
}

std::vector<FaxDescriptor> FindDriverFaxes(const std::filesystem::path& sendFolder, int settleSeconds) {
  std::vector<FaxDescriptor> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(sendFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    if (Lower(path.extension().string()) != ".qfd") continue;
    const auto apf = FindFileIgnoringCase(sendFolder, path.stem().string() + ".APF");
    if (!apf) continue;
    FaxDescriptor d;
    d.descriptor = path;
    d.faxFile = apf->filename().string();
    std::ifstream in(path, std::ios::binary);
    d.phone = ReadLine(in);
    d.recipient = ReadLine(in);
    d.subject = ReadLine(in);
    const bool threeWholeLines = !in.eof();
    if (!threeWholeLines && settleSeconds > 0) {
      std::error_code timeError;
      const auto changed = std::filesystem::last_write_time(path, timeError);
      const auto age = std::filesystem::file_time_type::clock::now() - changed;
      if (timeError || age < std::chrono::seconds(settleSeconds)) continue;
    }
    found.push_back(std::move(d));
  }
  std::sort(found.begin(), found.end(),
            [](const FaxDescriptor& a, const FaxDescriptor& b) { return a.descriptor < b.descriptor; });
  return found;
}

}  // namespace qv
