// Bytes per second through the serial port dispatcher against a plain
// read/write loop on the same kind of pseudo-terminal.  Both sides send a block
// through the pty to an echoing peer thread and take the echo back in: ours
// with trigger handlers (output free: PutBlock; avail: GetBlock), the peer with
// write(2), poll(2) and read(2) on the device itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fax/port/comport.h"
#include "fax/port/posixdispatcher.h"
#include "platform/inifile.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 256 * 1024;
// Free bytes in the output ring at which the sender refills it.
constexpr uint16_t kRefillAt = 1024;

// The master side of a pty with a thread that sends back everything it reads.
class EchoPty {
 public:
  EchoPty() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(fd_);
    unlockpt(fd_);
    char name[128];
    ptsname_r(fd_, name, sizeof name);
    slave_ = name;
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoPty() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  const std::string& Slave() const { return slave_; }

 private:
  void Run() {
    std::vector<char> buf(65536);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
      const ssize_t n = read(fd_, buf.data(), buf.size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = write(fd_, buf.data() + done, static_cast<size_t>(n - done));
        if (w > 0) done += w;
      }
    }
  }
  int fd_ = -1;
  std::string slave_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

std::vector<char> Pattern() {
  std::vector<char> data(kBlock);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  return data;
}

void BM_PtyLoop_ours(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("qvbench-port-" + std::to_string(getpid()));
  fs::create_directories(home);
  qv::SetDataHome(home);
  qv::SetPortLockFolder(home);
  EchoPty echo;
  qv::IniFile ini;
  ini.WriteString("Ports", "COM1", echo.Slave());
  ini.SaveAs(qv::DataFile("QV.INI"));
  const std::vector<char> data = Pattern();
  {
    qv::TQvComPort port;
    port.SetComNumber(1);
    port.SetAutoOpen(false);
    port.SetOutSize(8192);
    port.SetOpen(true);
    std::mutex lock;
    std::condition_variable done;
    size_t received = 0, sent = 0;
    std::vector<char> in(8192);
    // As the fax engine streams: refill the output ring whenever half of it is
    // free, take each arrival in with GetBlock, all on the dispatch thread.
    const uint16_t outFree = port.AddStatusTrigger(qv::stOutBuffFree);
    port.AddTriggerHandler([&](uint16_t msg, uint16_t w, uint32_t) {
      if (msg == qv::kTriggerAvail) {
        port.GetBlock(in.data(), w);
        std::lock_guard l(lock);
        received += w;
        if (received >= kBlock) done.notify_one();
      } else if (msg == qv::kTriggerStatus && w == outFree) {
        const size_t room = std::min<size_t>(port.OutBuffFree(), kBlock - sent);
        port.PutBlock(data.data() + sent, room);
        sent += room;
        if (sent < kBlock) port.SetStatusTrigger(outFree, kRefillAt, true);
      }
    });
    port.SetAvailTrigger(1);
    for (auto _ : state) {
      {
        std::lock_guard l(lock);
        received = 0;
      }
      sent = 0;
      port.SetStatusTrigger(outFree, kRefillAt, true);
      std::unique_lock l(lock);
      done.wait(l, [&] { return received >= kBlock; });
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
  qv::SetPortLockFolder({});
  fs::remove_all(home);
}

void BM_PtyLoop_peer(benchmark::State& state) {
  EchoPty echo;
  const int fd = open(echo.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  const std::vector<char> data = Pattern();
  std::vector<char> in(8192);
  for (auto _ : state) {
    size_t sent = 0, received = 0;
    while (received < kBlock) {
      pollfd p{fd, static_cast<short>(POLLIN | (sent < kBlock ? POLLOUT : 0)), 0};
      poll(&p, 1, 100);
      if ((p.revents & POLLOUT) && sent < kBlock) {
        const ssize_t w = write(fd, data.data() + sent, std::min<size_t>(8192, kBlock - sent));
        if (w > 0) sent += static_cast<size_t>(w);
      }
      if (p.revents & POLLIN) {
        const ssize_t r = read(fd, in.data(), in.size());
        if (r > 0) received += static_cast<size_t>(r);
      }
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

// Ours does its work on the port's threads, not on the timing thread: both
// sides are therefore sized by real time and show the whole process's CPU
// time (the echo thread included on both).
BENCHMARK(BM_PtyLoop_ours)
    ->Name("pty_loop/ours")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_PtyLoop_peer)
    ->Name("pty_loop/peer")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
