// The far side of a pseudo-terminal for the serial port tests: it holds the
// master, reads what the port writes, writes what the port should receive, and
// can run a small script of (expected text, reply) steps on its own thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../common/pty.h"

namespace qvtest {

class PtyPeer {
 public:
  PtyPeer() { fd_ = qv::test::OpenPtyMaster(slave_); }
  ~PtyPeer() {
    StopScript();
    if (fd_ >= 0) close(fd_);
  }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& SlavePath() const { return slave_; }
  // Closes the master: the port's side sees a hang-up.
  void Close() {
    StopScript();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Fd() const { return fd_; }

  void Write(const std::string& s) { qv::test::WriteAll(fd_, s, 100); }

  // Reads until `count` bytes came or `timeoutMs` passed without any byte.
  std::string Read(size_t count, int timeoutMs = 3000) {
    std::string out;
    char buf[4096];
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) break;
      const ssize_t n = read(fd_, buf, std::min(sizeof buf, count - out.size()));
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN) break;
    }
    return out;
  }

  // Reads until `text` has been seen (returns everything read) or the time is up.
  std::string ReadUntil(const std::string& text, int timeoutMs = 3000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      out += Read(1, 50);
    }
    return out;
  }

  // Runs the steps on a thread: wait for each expected text, then write its reply.
  void RunScript(std::vector<std::pair<std::string, std::string>> steps) {
    StopScript();
    stop_ = false;
    script_ = std::thread([this, steps = std::move(steps)] {
      for (const auto& [expect, reply] : steps) {
        std::string seen;
        while (!stop_ && seen.find(expect) == std::string::npos) seen += Read(1, 20);
        if (stop_) return;
        Write(reply);
      }
    });
  }
  void StopScript() {
    stop_ = true;
    if (script_.joinable()) script_.join();
  }

 private:
  int fd_ = -1;
  std::string slave_;
  std::thread script_;
  std::atomic<bool> stop_{false};
};

// Polls `cond` every millisecond for up to `timeoutMs`.
template <typename F>
bool WaitFor(F cond, int timeoutMs = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qvtest
