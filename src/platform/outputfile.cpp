// Temporary output files renamed onto their target when complete.
#include "platform/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/errorcodes.h"

namespace qv {

namespace fs = std::filesystem;

TOutputFile::~TOutputFile() { Discard(); }

int TOutputFile::Create(const std::string& target) {
  Discard();
  if (target.empty()) return -ecFileNotFound;
  fs::path real(target);
  std::error_code ec;
  if (fs::is_symlink(real, ec)) {
    const fs::path resolved = fs::weakly_canonical(real, ec);
    if (!ec) real = resolved;
  }
  if (real.filename().empty()) return -EISDIR;
  struct stat st {};
  const bool exists = ::stat(real.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return -EISDIR;
  // A name of our own in the same folder, so that the rename stays on one
  // file system; the leading dot keeps it out of folder listings.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = real;
    temp.replace_filename("." + real.filename().string() + ".part" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter++));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -errno;
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    ::close(fd);
    target_ = real.string();
    temp_ = temp.string();
    return 0;
  }
  return -EEXIST;
}

int TOutputFile::Commit() {
  if (temp_.empty()) return -ecFileNotFound;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    return -err;
  }
  temp_.clear();
  return 0;
}

void TOutputFile::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace qv
