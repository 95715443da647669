// termios, poll(2) and the lock protocols behind TQvPosixDispatcher.
#include "fax/port/posixdispatcher.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/ticks.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Never destroyed: a port closed late (by a close that waits for a running
// delivery) may still use them while the program exits.
std::mutex& gOpenLock = *new std::mutex;
// Holds canonical paths, so two names for one device share an entry. OpenDevice checks and inserts
// under gOpenLock, so a second open in this process gets -ecAlreadyOpen.
std::set<std::string>& gOpenDevices = *new std::set<std::string>;  // devices open in this process
// Set only by SetPortLockFolder. While it is empty, PortLockFolder searches /var/lock and then
// /run/lock.
fs::path& gLockFolder = *new fs::path;                             // empty: the default

// kBauds is searched linearly both ways. WriteLineSettings maps a rate to its code and rejects
// rates not listed (such as 14400) with -ecBaudRate. ReadLineSettings maps a code back and gives
// baud 0 for a code it does not find.
struct BaudCode {
  int32_t baud;
  speed_t code;
};
constexpr BaudCode kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}};

// True only for an existing directory this process may write to. It is checked both for the
// default candidates and, in TakeLockFile, for a folder that was set explicitly.
bool IsWritableFolder(const fs::path& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(p.c_str(), W_OK) == 0;
}

// The eventfds are non-blocking, so the first read resets the counter to zero and the next fails
// with EAGAIN, which ends the loop. Draining keeps the next poll from waking at once.
void DrainEventFd(int fd) {
  uint64_t value;
  while (read(fd, &value, sizeof value) > 0) {
  }
}

// Adds 1 to the counter, which wakes a poll in WaitWritable or WaitCommEvent. A descriptor of -1
// (after CloseDevice) makes this do nothing.
void SignalEventFd(int fd) {
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

// A missing file reads 0 bytes, and empty text parses as pid 0, which callers treat as naming no
// owner.
pid_t ReadLockPid(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char buf[64];
  in.read(buf, sizeof buf);
  return ParseLockFilePid(std::string_view(buf, static_cast<size_t>(in.gcount())));
}

}  // namespace

// Two lock formats are accepted. The first is a 4-byte binary int, recognised when the first byte
// is a control byte or the fourth is NUL. The second is ASCII decimal after leading blanks or
// tabs: "      1234\n" skips six blanks, reads 1234 and stops at the newline. A non-positive
// binary value gives 0.
int ParseLockFilePid(std::string_view text) {
  if (text.size() == 4 && (static_cast<uint8_t>(text[0]) < ' ' || text[3] == 0)) {
    int32_t pid;
    std::memcpy(&pid, text.data(), 4);
    return pid > 0 ? pid : 0;
  }
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int64_t pid = 0;
  const size_t start = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid * 10 + (text[i] - '0');
    // The limit is checked after each digit, so the int64 cannot overflow and the result fits an
    // int: "2147483648" gives 0.
    if (pid > 0x7FFFFFFF) return 0;
  }
  // Text with no digits after the blanks, such as an empty file or "abc", gives 0.
  if (i == start) return 0;
  return static_cast<int>(pid);
}

// The folder is guarded by gOpenLock because PortLockFolder reads it from other threads. A change
// affects only later opens.
void SetPortLockFolder(const fs::path& folder) {
  std::lock_guard lock(gOpenLock);
  gLockFolder = folder;
}

// An explicitly set folder is returned unchecked, and TakeLockFile tests it. An empty result makes
// TakeLockFile skip the UUCP lock.
fs::path PortLockFolder() {
  {
    std::lock_guard lock(gOpenLock);
    if (!gLockFolder.empty()) return gLockFolder;
  }
  for (const char* candidate : {"/var/lock", "/run/lock"})
    if (IsWritableFolder(candidate)) return candidate;
  return {};
}

// A leading "/dev/" is stripped and the remaining slashes become '_'. So "/dev/ttyS0" gives
// "LCK..ttyS0" and "/dev/serial/by-id/x" gives "LCK..serial_by-id_x".
std::string PortLockFileName(const std::string& device) {
  std::string rest = device;
  if (rest.rfind("/dev/", 0) == 0) rest = rest.substr(5);
  for (char& c : rest)
    if (c == '/') c = '_';
  return "LCK.." + rest;
}

TQvPosixDispatcher::~TQvPosixDispatcher() { DonePort(); }

// Takes the UUCP lock file, taking over one whose process is gone.
int TQvPosixDispatcher::TakeLockFile(const std::string& device) {
  // The lock file is best effort: with no usable folder, or a failed create or write, the open
  // goes on under flock and TIOCEXCL alone.
  const fs::path folder = PortLockFolder();
  if (folder.empty() || !IsWritableFolder(folder)) return ecOK;  // flock and TIOCEXCL only
  const fs::path lock = folder / PortLockFileName(device);
  // The temporary name carries this process's pid, so concurrent openers never write the same
  // temporary file.
  const fs::path temp = folder / ("LTMP." + std::to_string(getpid()));
  char text[16];
  // The pid is right-aligned in ten columns plus a newline, the 11 bytes written below.
  // ParseLockFilePid reads it back by skipping the blanks.
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
  // The first attempt may find a stale lock and remove it, and the second links again. If the
  // second also meets a stale file, the loop ends with -ecHardware.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Write a temporary file and link it into place: the lock appears whole or not at all.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return ecOK;
    const bool written = write(fd, text, 11) == 11;
    close(fd);
    if (!written) {
      unlink(temp.c_str());
      return ecOK;
    }
    // link fails with EEXIST when the lock already exists, so only one process can create it.
    // errno is saved because unlink may change it.
    const int linked = link(temp.c_str(), lock.c_str());
    const int linkErr = errno;
    unlink(temp.c_str());
    if (linked == 0) {
      lockFile_ = lock.string();
      return ecOK;
    }
    // Any other link error also leaves the port without a lock file instead of failing the open.
    if (linkErr != EEXIST) return ecOK;
    const pid_t owner = ReadLockPid(lock);
    if (owner == getpid()) return -ecAlreadyOpen;
    // Signal 0 only tests that the process exists. EPERM means it exists under another user, so
    // the lock is live and the port is busy.
    if (owner > 0 && (kill(owner, 0) == 0 || errno == EPERM)) return -ecHardware;
    // Stale: its process is gone (or the file names none).
    unlink(lock.c_str());
  }
  return -ecHardware;
}

// The file is removed only if it still names this process, so a lock another process has since
// taken over is left in place.
void TQvPosixDispatcher::DropLockFile() {
  if (lockFile_.empty()) return;
  if (ReadLockPid(lockFile_) == getpid()) unlink(lockFile_.c_str());
  lockFile_.clear();
}

// The order is: character-device test, in-process registry, UUCP lock, non-blocking open, flock,
// raw termios, eventfds, then baselines. Every failure after registration goes through fail, which
// closes the descriptor, drops the lock file and the registry entry.
int TQvPosixDispatcher::OpenDevice(const std::string& name) {
  struct stat st{};
  if (name.empty() || stat(name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return -ecBadId;
  std::error_code ec;
  // If the path cannot be resolved, the name as given is registered instead.
  std::string canonical = fs::canonical(name, ec).string();
  if (ec) canonical = name;
  {
    std::lock_guard lock(gOpenLock);
    if (gOpenDevices.count(canonical)) return -ecAlreadyOpen;
    gOpenDevices.insert(canonical);
  }
  device_ = canonical;
  auto fail = [this](int rc) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    DropLockFile();
    std::lock_guard lock(gOpenLock);
    gOpenDevices.erase(device_);
    device_.clear();
    return rc;
  };
  int rc = TakeLockFile(canonical);
  if (rc < 0) return fail(rc);
  // O_NONBLOCK makes reads and writes return EAGAIN, which the Device calls turn into 0, instead
  // of blocking. O_NOCTTY keeps the port from becoming the controlling terminal.
  fd_ = open(canonical.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENXIO || err == ENODEV) return fail(-ecBadId);
    if (err == EBUSY) return fail(-ecHardware);
    return fail(-err);
  }
  // Another process holding flock is reported as -ecHardware, like a live UUCP lock.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? -ecHardware : -errno);
  termios tio{};
  // A character device that is not a terminal, such as /dev/null, fails here.
  if (tcgetattr(fd_, &tio) != 0) return fail(-ecBadId);  // not a terminal device
  ioctl(fd_, TIOCEXCL);
  // In raw mode there is no echo, line editing or translation. CLOCAL ignores DCD and CREAD
  // enables the receiver. VMIN and VTIME of 0 make read return at once with whatever is queued.
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(-errno);
  // commWake_ interrupts WaitCommEvent and outWake_ interrupts WaitWritable. Both are non-blocking
  // so that DrainEventFd ends.
  commWake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  outWake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (commWake_ < 0 || outWake_ < 0) {
    if (commWake_ >= 0) close(commWake_);
    if (outWake_ >= 0) close(outWake_);
    commWake_ = outWake_ = -1;
    return fail(-8);
  }
  hangup_ = false;
  // Both kernel interfaces are assumed until a call fails. CheckLines and ReadModemLines then
  // clear these flags for the rest of the open.
  haveCounts_ = haveLines_ = true;
  dtrBySpeed_ = false;
  serial_icounter_struct ic{};
  // These baseline counters make the first CheckLines report only changes since the open.
  if (ioctl(fd_, TIOCGICOUNT, &ic) == 0)
    counts_ = {ic.cts, ic.dsr, ic.rng, ic.dcd, ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
  else
    haveCounts_ = false;
  lastLines_ = ReadModemLines();
  pendingErrors_ = 0;
  return ecOK;
}

void TQvPosixDispatcher::CloseDevice() {
  if (fd_ < 0) return;
  // If DTR was dropped by setting speed B0, the saved speeds are restored before the descriptor is
  // closed.
  SetDtrBySpeed(true);  // the next user finds the speed it was left at
  ioctl(fd_, TIOCNXCL);
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
  if (commWake_ >= 0) close(commWake_);
  if (outWake_ >= 0) close(outWake_);
  commWake_ = outWake_ = -1;
  DropLockFile();
  std::lock_guard lock(gOpenLock);
  gOpenDevices.erase(device_);
  device_.clear();
}

// Returns the byte count, 0 when nothing is queued or the call was interrupted, or a negated
// errno.
int TQvPosixDispatcher::ReadDevice(uint8_t* buf, size_t n) {
  const ssize_t r = read(fd_, buf, n);
  if (r >= 0) return static_cast<int>(r);
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -errno;
}

int TQvPosixDispatcher::WriteDevice(const uint8_t* buf, size_t n) {
  const ssize_t w = write(fd_, buf, n);
  if (w >= 0) return static_cast<int>(w);
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -errno;
}

// Fills a first and then b, which fits an input ring whose free space wraps around its end. When
// nb is 0, only one iovec is passed.
int TQvPosixDispatcher::ReadDeviceSplit(uint8_t* a, size_t na, uint8_t* b, size_t nb) {
  iovec v[2] = {{a, na}, {b, nb}};
  const ssize_t r = readv(fd_, v, nb > 0 ? 2 : 1);
  if (r >= 0) return static_cast<int>(r);
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -errno;
}

int TQvPosixDispatcher::WriteDeviceSplit(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  iovec v[2] = {{const_cast<uint8_t*>(a), na}, {const_cast<uint8_t*>(b), nb}};
  const ssize_t w = writev(fd_, v, nb > 0 ? 2 : 1);
  if (w >= 0) return static_cast<int>(w);
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -errno;
}

// Returns when the device can take output, when WakeOutput fires, or on timeout. There is no
// result, so callers simply try the write again.
void TQvPosixDispatcher::WaitWritable(int timeoutMs) {
  pollfd fds[2] = {{fd_, POLLOUT, 0}, {outWake_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN)) DrainEventFd(outWake_);
}

void TQvPosixDispatcher::WakeOutput() { SignalEventFd(outWake_); }
void TQvPosixDispatcher::WakeComm() { SignalEventFd(commWake_); }

// Gives the number of bytes in the kernel input queue, or -1 if the ioctl fails.
int TQvPosixDispatcher::BytesWaiting() {
  int n = 0;
  return ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
}

uint32_t TQvPosixDispatcher::WaitCommEvent(bool wantInput) {
  uint32_t mask = 0;
  // A pseudo-terminal whose other side has closed reports a hang-up for good;
  // it is then only looked at again every 50 ms.
  const bool watch = wantInput && !hangup_;
  // poll reports a hang-up even for a descriptor watched for nothing, so a hung
  // up device is left out (fd -1) until the probe below finds it well again.
  pollfd fds[2] = {{hangup_ ? -1 : fd_, static_cast<short>(watch ? POLLIN : 0), 0},
                   {commWake_, POLLIN, 0}};
  // poll ignores an entry with fd -1, so for a hung-up device only the wake descriptor or the 50
  // ms timeout ends the wait.
  const int n = poll(fds, 2, 50);
  if (n > 0) {
    if (fds[1].revents & POLLIN) DrainEventFd(commWake_);
    // While input remains, evRxChar lets the reader empty the queue, and hangup_ is set only once
    // the queue is empty.
    if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Data left before the hang-up is still taken in.
      if (BytesWaiting() > 0)
        mask |= evRxChar;
      else
        hangup_ = true;
    } else if (fds[0].revents & POLLIN) {
      mask |= evRxChar;
    }
  }
  // While hung up, each call probes without waiting. hangup_ clears once poll stops reporting the
  // hang-up, for example when a pseudo-terminal's other side reopens.
  if (hangup_ && !watch) {
    pollfd probe{fd_, POLLIN, 0};
    if (poll(&probe, 1, 0) >= 0 && !(probe.revents & (POLLHUP | POLLERR))) hangup_ = false;
  }
  const int64_t now = NowMs();
  // Lines are checked on every timeout and otherwise at most every 20 ms. Data waking poll 10 ms
  // after the last check skips it; at 25 ms it runs.
  if (n == 0 || now - lastCheckMs_ >= 20) {
    lastCheckMs_ = now;
    mask |= CheckLines();
  }
  return mask;
}

// Modem-line changes and line errors since the last look, as ev* bits.
uint32_t TQvPosixDispatcher::CheckLines() {
  uint32_t mask = 0;
  if (haveCounts_) {
    serial_icounter_struct ic{};
    // The interrupt counters count every transition, so a pulse that rises and falls between two
    // looks still registers.
    if (ioctl(fd_, TIOCGICOUNT, &ic) == 0) {
      if (ic.cts != counts_.cts) mask |= evCTS;
      if (ic.dsr != counts_.dsr) mask |= evDSR;
      if (ic.dcd != counts_.dcd) mask |= evRLSD;
      if (ic.rng != counts_.rng) mask |= evRing;
      uint16_t errors = 0;
      // Overruns in the UART and in the driver's buffer both map to leOverrun.
      if (ic.overrun != counts_.overrun || ic.buf_overrun != counts_.bufOverrun) errors |= leOverrun;
      if (ic.parity != counts_.parity) errors |= leParity;
      if (ic.frame != counts_.frame) errors |= leFraming;
      if (ic.brk != counts_.brk) errors |= leBreak;
      // Errors accumulate in pendingErrors_ until ReadLineErrorBits takes them. A break gives
      // evBreak and any other error gives evErr, so a break together with a parity error gives
      // both.
      if (errors) {
        pendingErrors_ |= errors;
        mask |= (errors & leBreak) ? evBreak : 0;
        mask |= (errors & ~leBreak) ? evErr : 0;
      }
      counts_ = {ic.cts, ic.dsr, ic.rng, ic.dcd, ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
      return mask;
    }
    haveCounts_ = false;
  }
  // In this fallback, only states that differ at sampling time show, so toggles between two
  // samples are missed and line errors are never reported.
  const uint8_t lines = ReadModemLines();
  const uint8_t changed = lines ^ lastLines_;
  lastLines_ = lines;
  if (changed & msCTS) mask |= evCTS;
  if (changed & msDSR) mask |= evDSR;
  if (changed & msDCD) mask |= evRLSD;
  if (changed & msRI) mask |= evRing;
  return mask;
}

// Only the state bits 4-7 are filled. The delta bits of the modem-status byte are never set here.
uint8_t TQvPosixDispatcher::ReadModemLines() {
  int bits = 0;
  if (haveLines_ && fd_ >= 0 && ioctl(fd_, TIOCMGET, &bits) == 0) {
    uint8_t lines = 0;
    if (bits & TIOCM_CTS) lines |= msCTS;
    if (bits & TIOCM_DSR) lines |= msDSR;
    if (bits & TIOCM_RI) lines |= msRI;
    if (bits & TIOCM_CD) lines |= msDCD;
    return lines;
  }
  haveLines_ = false;
  // After the first failed TIOCMGET, the lines read as CTS, DSR and DCD up with RI down for the
  // rest of the open. Output held while DSR is down therefore still flows.
  return msCTS | msDSR | msDCD;  // no modem lines: held up
}

// exchange reads and clears in one step, so bits that CheckLines adds meanwhile are not lost.
uint16_t TQvPosixDispatcher::ReadLineErrorBits() { return pendingErrors_.exchange(0); }

int TQvPosixDispatcher::SetModemLine(bool dtr, bool on) {
  if (fd_ < 0) return -ecCommNotOpen;
  int bit = dtr ? TIOCM_DTR : TIOCM_RTS;
  // A device without modem lines takes the call as done; its DTR follows the
  // output speed instead.
  if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || !dtr) return ecOK;
  // Only ENOTTY or EINVAL switch DTR to the speed method. Other errors leave DTR as it was, and
  // the result is ecOK either way.
  if (errno == ENOTTY || errno == EINVAL) SetDtrBySpeed(on);
  return ecOK;
}

// DTR on a device without modem-control lines: down is speed B0, up is the
// speed the port had before.
void TQvPosixDispatcher::SetDtrBySpeed(bool on) {
  // dtrBySpeed_ true means DTR is down through B0. A request for the state already in effect
  // returns at once.
  if (on == !dtrBySpeed_) return;
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return;
  if (on) {
    cfsetospeed(&tio, dtrOutSpeed_);
    cfsetispeed(&tio, dtrInSpeed_);
  } else {
    dtrOutSpeed_ = cfgetospeed(&tio);
    dtrInSpeed_ = cfgetispeed(&tio);
    // A port already at B0 is left alone and dtrBySpeed_ stays false, so raising DTR later changes
    // nothing.
    if (dtrOutSpeed_ == B0) return;  // already down
    cfsetospeed(&tio, B0);
    cfsetispeed(&tio, B0);
  }
  // The flag flips only on success, so a failed change can be retried.
  if (tcsetattr(fd_, TCSANOW, &tio) == 0) dtrBySpeed_ = !on;
}

// Discards data queued in the kernel; the dispatcher's own ring is untouched.
void TQvPosixDispatcher::PurgeDevice(bool input, bool output) {
  if (fd_ < 0) return;
  if (input && output)
    tcflush(fd_, TCIOFLUSH);
  else if (input)
    tcflush(fd_, TCIFLUSH);
  else if (output)
    tcflush(fd_, TCOFLUSH);
}

int TQvPosixDispatcher::ReadLineSettings(TLineSettings& line) {
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return -errno;
  // While DTR is down through B0, the saved speed is the real one, so the reported baud is not 0.
  const speed_t code = dtrBySpeed_ ? dtrOutSpeed_ : cfgetospeed(&tio);
  line.baud = 0;
  for (const auto& b : kBauds)
    if (b.code == code) line.baud = b.baud;
  switch (tio.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8;
  }
  if (!(tio.c_cflag & PARENB))
    line.parity = TParity::pNone;
  else if (tio.c_cflag & CMSPAR)
    line.parity = (tio.c_cflag & PARODD) ? TParity::pMark : TParity::pSpace;
  else
    line.parity = (tio.c_cflag & PARODD) ? TParity::pOdd : TParity::pEven;
  line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  return ecOK;
}

int TQvPosixDispatcher::WriteLineSettings(const TLineSettings& line) {
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return -errno;
  const BaudCode* rate = nullptr;
  for (const auto& b : kBauds)
    if (b.baud == line.baud) rate = &b;
  if (!rate) return -ecBaudRate;
  // While DTR is down, only the saved speeds change.
  if (dtrBySpeed_) {
    // DTR stays down; the new speed is the one that raises it.
    dtrOutSpeed_ = dtrInSpeed_ = rate->code;
  } else {
    cfsetispeed(&tio, rate->code);
    cfsetospeed(&tio, rate->code);
  }
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // dataBits must be 5 to 8 here: 7 picks kSizes[2], which is CS7.
  tio.c_cflag |= kSizes[line.dataBits - 5];
  switch (line.parity) {
    case TParity::pNone: break;
    case TParity::pOdd: tio.c_cflag |= PARENB | PARODD; break;
    case TParity::pEven: tio.c_cflag |= PARENB; break;
    case TParity::pMark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case TParity::pSpace: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  // Two stop bits; with 5 data bits the UART makes that 1.5.
  if (line.stopBits == 2) tio.c_cflag |= CSTOPB;
  // Input parity checking is enabled only when a parity is set.
  if (line.parity != TParity::pNone)
    tio.c_iflag |= INPCK;
  else
    tio.c_iflag &= ~INPCK;
  return tcsetattr(fd_, TCSANOW, &tio) == 0 ? ecOK : -errno;
}

// RTS/CTS goes to the kernel's CRTSCTS, which always covers both directions.
// The kernel has no DTR/DSR handshake: hwfUseDTR is done by the dispatcher on
// its own input ring (BufferFull/BufferResume), hwfRequireDSR by its output
// thread, which holds output while DSR is down.
int TQvPosixDispatcher::SetDeviceFlow(uint8_t hwOptions, TSWFlowOptions swOptions, uint8_t xon,
                                      uint8_t xoff) {
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return -errno;
  // Either RTS or CTS alone turns on CRTSCTS, which enforces both.
  if (hwOptions & (hwfUseRTS | hwfRequireCTS))
    tio.c_cflag |= CRTSCTS;
  else
    tio.c_cflag &= ~CRTSCTS;
  // All three flags are cleared first so that unrequested options end up off. IXON pauses our
  // output when XOFF arrives, and IXOFF makes the kernel send XOFF and XON as our input fills and
  // drains.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (swOptions == TSWFlowOptions::swfTransmit || swOptions == TSWFlowOptions::swfBoth)
    tio.c_iflag |= IXON;
  if (swOptions == TSWFlowOptions::swfReceive || swOptions == TSWFlowOptions::swfBoth)
    tio.c_iflag |= IXOFF;
  tio.c_cc[VSTART] = xon;
  tio.c_cc[VSTOP] = xoff;
  return tcsetattr(fd_, TCSANOW, &tio) == 0 ? ecOK : -errno;
}

// RS485 through the kernel driver: RTS up while sending.  Devices whose driver
// has no RS485 support give 3010.
int TQvPosixDispatcher::SetDeviceRS485(bool on) {
  serial_rs485 rs{};
  // Without driver support, turning RS485 on fails with -ecBaseAddressNotSet, while turning it off
  // counts as done.
  if (ioctl(fd_, TIOCGRS485, &rs) != 0) return on ? -ecBaseAddressNotSet : ecOK;
  if (on)
    rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  else
    rs.flags &= ~SER_RS485_ENABLED;
  if (ioctl(fd_, TIOCSRS485, &rs) != 0) return on ? -ecBaseAddressNotSet : ecOK;
  return ecOK;
}

}  // namespace qv
