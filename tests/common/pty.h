// The master side of a pseudo-terminal, for test peers that play the device
// a program under test opens: opening one, and writing to it whole.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace qv::test {

// Opens a new pseudo-terminal's master (non-blocking); `slave` gets the
// path of the device the program under test opens.
inline int OpenPtyMaster(std::string& slave) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128];
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no pty");
  }
  slave = name;
  return fd;
}

// Writes all of `s`, waiting up to `pollMs` at a time while the terminal is
// full; gives up once `stop` (when given) is set.
inline void WriteAll(int fd, const std::string& s, int pollMs, const std::atomic<bool>* stop = nullptr) {
  size_t done = 0;
  while (done < s.size() && !(stop && *stop)) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, pollMs);
    }
  }
}

}  // namespace qv::test
