// The POSIX device layer of the dispatcher: a tty device opened with termios,
// watched with poll(2), and held for exclusive use through three locks that
// other serial programs honour: a UUCP lock file ("LCK..ttyS0" holding the PID,
// in /var/lock or /run/lock), flock(2) on the device and TIOCEXCL.
//
// Devices without modem lines (pseudo-terminals) reject the modem-line calls;
// the lines then count as up (CTS, DSR, DCD) and nothing fails.  DTR is then
// dropped the way termios drops it, by an output speed of B0 (the far side of
// a pseudo-terminal sees that in the terminal settings), and raised again by
// restoring the speed.
#pragma once

#include <termios.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "fax/port/dispatcher.h"

namespace qv {

// The folder for UUCP lock files.  By default the first writable one of
// /var/lock and /run/lock; when none is writable no lock file is made and
// flock plus TIOCEXCL alone keep the port exclusive.  An empty path restores
// the default.
void SetPortLockFolder(const std::filesystem::path& folder);
std::filesystem::path PortLockFolder();
// The PID a UUCP lock file names: ASCII digits (blanks before them allowed,
// "%10d\n" as written here) or, from very old programs, a 4-byte binary int.
// 0 when the text names none.
int ParseLockFilePid(std::string_view text);
// The lock file's name for a device: "LCK.." + the path below /dev with '/' as '_'.
std::string PortLockFileName(const std::string& device);

class TQvPosixDispatcher final : public TQvBaseDispatcher {
 public:
  TQvPosixDispatcher() = default;
  ~TQvPosixDispatcher() override;

 protected:
  int OpenDevice(const std::string& name) override;
  void CloseDevice() override;
  int ReadDevice(uint8_t* buf, size_t n) override;
  int WriteDevice(const uint8_t* buf, size_t n) override;
  int ReadDeviceSplit(uint8_t* a, size_t na, uint8_t* b, size_t nb) override;
  int WriteDeviceSplit(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) override;
  void WaitWritable(int timeoutMs) override;
  void WakeOutput() override;
  int BytesWaiting() override;
  uint32_t WaitCommEvent(bool wantInput) override;
  void WakeComm() override;
  int ReadLineSettings(TLineSettings& line) override;
  int WriteLineSettings(const TLineSettings& line) override;
  int SetModemLine(bool dtr, bool on) override;
  uint8_t ReadModemLines() override;
  uint16_t ReadLineErrorBits() override;
  void PurgeDevice(bool input, bool output) override;
  int SetDeviceFlow(uint8_t hwOptions, TSWFlowOptions swOptions, uint8_t xon, uint8_t xoff) override;
  int SetDeviceRS485(bool on) override;

 private:
  // Counters of TIOCGICOUNT, kept to turn their changes into events.
  struct Counts {
    int cts = 0, dsr = 0, rng = 0, dcd = 0, frame = 0, overrun = 0, parity = 0, brk = 0,
        bufOverrun = 0;
  };
  int TakeLockFile(const std::string& device);
  void DropLockFile();
  uint32_t CheckLines();
  void SetDtrBySpeed(bool on);

  int fd_ = -1;
  int commWake_ = -1, outWake_ = -1;
  std::string device_;     // canonical path, the key of the in-process registry
  std::string lockFile_;   // the UUCP lock file we made ("" when none)
  bool hangup_ = false;
  bool haveCounts_ = true, haveLines_ = true;
  // DTR held down by speed B0 on a device without modem lines, and the speeds
  // that raise it again.
  bool dtrBySpeed_ = false;
  speed_t dtrOutSpeed_ = 0, dtrInSpeed_ = 0;
  Counts counts_;
  uint8_t lastLines_ = 0;
  int64_t lastCheckMs_ = 0;
  std::atomic<uint16_t> pendingErrors_{0};
};

}  // namespace qv
