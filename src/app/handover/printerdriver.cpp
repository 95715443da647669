#include "app/handover/printerdriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/asciicase.h"
#include "platform/errorcodes.h"
#include "platform/inifile.h"
#include "platform/outputfile.h"
#include "platform/paths.h"

namespace qv {

namespace {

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
    if (AsciiLower(path.extension().string()) != ".qfd") continue;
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

std::filesystem::path ReadPrinterDriverSendFolder(const std::filesystem::path& iniPath) {
  IniFile ini(iniPath);
  return ini.ReadString("Location", "QVOutPath", "");
}

std::string CheckSendFolder(const std::filesystem::path& folder, uid_t uid, std::filesystem::path* real) {
  if (folder.empty() || !folder.is_absolute()) return "the send folder \"" + folder.string() + "\" is not a full path";
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(folder, ec);
  if (ec) return "the send folder " + folder.string() + " does not exist";
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "the send folder " + folder.string() + " is not a folder";
  if (st.st_uid != uid) return "the send folder " + folder.string() + " belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "the send folder " + folder.string() + " may be written by other users";
  if (real) *real = resolved;
  return "";
}

std::string DescriptorLine(std::string_view text) {
  std::string line;
  for (char c : text.substr(0, kMaxDescriptorLine)) {
    const auto u = static_cast<unsigned char>(c);
    line.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
  }
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

namespace {

// Writes `text` into a new file `path` (never over an existing one) and
// flushes it to the disk.  0 or the negated errno.
int WriteNewFile(const std::filesystem::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return -errno;
  int rc = 0;
  for (size_t done = 0; done < text.size() && rc == 0;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) rc = -errno;
    if (n > 0) done += size_t(n);
  }
  if (rc == 0 && ::fsync(fd) != 0) rc = -errno;
  if (::close(fd) != 0 && rc == 0) rc = -errno;
  if (rc != 0) ::unlink(path.c_str());
  return rc;
}

// Reserves the first free PRNnnnnn.APF of `folder` by creating it empty.
int ReserveDriverFaxName(const std::filesystem::path& folder, std::filesystem::path* apf) {
  for (int n = 0; n <= 99999; ++n) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "%s%05d", kDriverFaxPrefix, n);
    if (FindFileIgnoringCase(folder, std::string(stem) + ".APF") || FindFileIgnoringCase(folder, std::string(stem) + ".qfd"))
      continue;
    const std::filesystem::path candidate = folder / (std::string(stem) + ".APF");
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;  // taken meanwhile
    if (fd < 0) return -errno;
    ::close(fd);
    *apf = candidate;
    return 0;
  }
  return -EEXIST;
}

}  // namespace

int WriteDriverFax(const std::filesystem::path& sendFolder, const std::function<int(const std::string& path)>& makeApf,
                   const std::string& phone, const std::string& recipient, const std::string& subject,
                   std::filesystem::path* apf) {
  std::filesystem::path reserved;
  if (const int rc = ReserveDriverFaxName(sendFolder, &reserved); rc != 0) return rc;
  const auto giveUp = [&](int rc) {
    ::unlink(reserved.c_str());
    return rc;
  };
  TOutputFile pages;
  if (const int rc = pages.Create(reserved.string()); rc != 0) return giveUp(rc);
  if (const int rc = makeApf(pages.Path()); rc != 0) return giveUp(rc < 0 ? rc : -ecBadArgument);
  if (const int rc = pages.Commit(); rc != 0) return giveUp(rc);

  std::filesystem::path descriptor = reserved;
  descriptor.replace_extension(".qfd");
  std::filesystem::path temporary = descriptor;
  temporary += ".tmp";
  const std::string text =
      DescriptorLine(phone) + "\n" + DescriptorLine(recipient) + "\n" + DescriptorLine(subject) + "\n";
  ::unlink(temporary.c_str());  // one left by a writer that died; the name is ours now
  if (const int rc = WriteNewFile(temporary, text); rc != 0) return giveUp(rc);
  if (::rename(temporary.c_str(), descriptor.c_str()) != 0) {
    const int rc = -errno;
    ::unlink(temporary.c_str());
    return giveUp(rc);
  }
  if (apf) *apf = reserved;
  return 0;
}

}  // namespace qv
