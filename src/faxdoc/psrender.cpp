// PostScript pages drawn by Ghostscript: gs runs as a child program that
// writes one raw PBM image per page to a pipe, and each page is read when
// the converter asks for it, so gs waits on the full pipe meanwhile and a
// long document never sits in memory whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "faxdoc/docreader.h"
#include "faxdoc/faxerrors.h"

extern char** environ;

namespace qv {
namespace {

// Largest page we take from gs, in pixels each way (a 2-metre page at fine
// resolution); anything bigger is not a page gs was asked for.
constexpr uint32_t kMaxPagePixels = 16384;

// Run before the document: a page that asks for a landscape size (wider
// than tall) gets the portrait size instead, with its drawing turned a
// quarter to the left, the way a landscape PDF page is turned, so that it
// fills the fax page instead of losing its right part.  The resolutions stay
// those of the fax across and down.  A portrait request puts back the
// original Install procedure, which the page device would otherwise keep.
constexpr const char* kTurnLandscapePages = R"(
/qvPageDevice /setpagedevice load def
/qvInstall currentpagedevice /Install get def
/setpagedevice {
  dup /PageSize known {
    dup length 1 add dict copy
    dup /PageSize get aload pop
    2 copy gt {
      2 copy exch 2 array astore 3 index exch /PageSize exch put
      exch pop
      [ /qvInstall load /exec load 4 -1 roll 0 /translate load 90 /rotate load ] cvx
      1 index exch /Install exch put
    } {
      pop pop dup /Install /qvInstall load put
    } ifelse
  } if
  qvPageDevice
} bind def
)";

class TPostScriptRenderer : public TFaxPageRenderer {
 public:
  explicit TPostScriptRenderer(int pageSeconds) : pageSeconds_(pageSeconds) {}
  ~TPostScriptRenderer() override { Close(); }

  int Open(const std::string& name, uint32_t dpiX, uint32_t dpiY) override {
    Close();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return errno == ENOENT ? -ecFileNotFound : -errno;
    if (!S_ISREG(st.st_mode)) return -ecDocumentDamaged;
    const char* gs = std::getenv("QV_GHOSTSCRIPT");
    const std::string program = gs && *gs ? gs : "gs";
    const std::vector<std::string> args = {
        program, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE", "-sDEVICE=pbmraw",
        "-r" + std::to_string(dpiX) + "x" + std::to_string(dpiY),
        // What the document prints goes with gs's messages, away from the pages.
        "-sstdout=%stderr", "-sOutputFile=%stdout", "-c", kTurnLandscapePages, "-f", name};
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
      ::close(pipeFds[0]);
      pid_ = -1;
      return -ecNoDocumentRenderer;
    }
    fd_ = pipeFds[0];
    return 0;
  }

  int NextPage(TFaxPageImage& page, uint32_t maxWidth) override {
    if (fd_ < 0) return 0;
    // "P4", whitespace and comments, width, height, one whitespace byte.
    int c = Get();
    if (c == kEnd) return Finish();
    if (c < 0) return c;
    if (c != 'P' || Get() != '4') return Fail();
    uint32_t width = 0, height = 0;
    if (!Number(width) || !Number(height)) return Fail();
    if (width == 0 || width > kMaxPagePixels || height > kMaxPagePixels) return Fail();
    const size_t stride = (size_t(width) + 7) / 8;
    const uint32_t keep = std::min(width, maxWidth);
    page = TFaxPageImage(keep, 0);
    page.SetHeight(0);
    row_.resize(stride);
    for (uint32_t y = 0; y < height; ++y) {
      if (int rc = Read(row_.data(), stride); rc < 0) return rc;
      page.AppendRow(std::span<const uint8_t>(row_.data(), std::min(stride, page.Stride())));
    }
    return 1;
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  static constexpr int kEnd = -1000000;

  // The end of gs's output: a clean exit means the last page was read.
  int Finish() {
    ::close(fd_);
    fd_ = -1;
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (::waitpid(pid, &status, 0) != pid) return -ecDocumentDamaged;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    // 127 is the shell's "not found"; gs itself says 1 for a bad document.
    return -ecDocumentDamaged;
  }

  int Fail() {
    Close();
    return -ecDocumentDamaged;
  }

  // Waits for output with the page time limit: gs stuck in a loop of the
  // document's own making ends the conversion.
  int Fill() {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, pageSeconds_ * 1000);
    if (ready == 0) return Fail();
    if (ready < 0) return errno == EINTR ? 0 : -errno;
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) return errno == EINTR ? 0 : -errno;
    if (n == 0) return kEnd;
    pos_ = 0;
    end_ = size_t(n);
    return 0;
  }

  int Get() {
    while (pos_ == end_) {
      if (int rc = Fill(); rc < 0) return rc;
    }
    return buffer_[pos_++];
  }

  int Read(uint8_t* out, size_t n) {
    while (n > 0) {
      if (pos_ == end_) {
        const int rc = Fill();
        if (rc == kEnd) return Fail();  // a page cut short: gs failed in it
        if (rc < 0) return rc;
        continue;
      }
      const size_t k = std::min(n, end_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, k);
      pos_ += k;
      out += k;
      n -= k;
    }
    return 0;
  }

  // A decimal number after whitespace and comments, and the whitespace
  // byte that ends it.
  bool Number(uint32_t& v) {
    int c = Get();
    for (;;) {
      if (c == '#') {
        while (c >= 0 && c != '\n') c = Get();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        c = Get();
      } else {
        break;
      }
    }
    if (c < '0' || c > '9') return false;
    uint64_t n = 0;
    while (c >= '0' && c <= '9') {
      n = n * 10 + uint64_t(c - '0');
      if (n > kMaxPagePixels) return false;
      c = Get();
    }
    v = uint32_t(n);
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }

  int pageSeconds_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65536);
  size_t pos_ = 0;
  size_t end_ = 0;
  std::vector<uint8_t> row_;
};

}  // namespace

std::unique_ptr<TFaxPageRenderer> MakePostScriptRenderer(int pageSeconds) {
  return std::make_unique<TPostScriptRenderer>(pageSeconds);
}

}  // namespace qv
