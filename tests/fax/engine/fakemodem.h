// A scripted fax modem on the far side of a pseudo-terminal.  A test gives it
// a dialogue as a function that runs on the modem's own thread: Expect waits
// for a command from the engine, Reply answers with a response line, and the
// page helpers take or give T.4 page data with DLE framing.  Everything the
// engine wrote is kept for checks afterwards.  A step that times out marks
// the dialogue failed (Failure()) and ends it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../common/pty.h"

namespace qvtest {

class FakeModem {
 public:
  struct Timeout : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  FakeModem() { fd_ = qv::test::OpenPtyMaster(slave_); }
  ~FakeModem() {
    Stop();
    if (fd_ >= 0) close(fd_);
  }
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  const std::string& Device() const { return slave_; }

  // Runs the dialogue on the modem's thread.
  void Run(std::function<void(FakeModem&)> script) {
    Stop();
    stop_ = false;
    done_ = false;
    thread_ = std::thread([this, script = std::move(script)] {
      try {
        script(*this);
      } catch (const Timeout& e) {
        std::lock_guard lock(mutex_);
        failure_ = e.what();
      }
      done_ = true;
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_; }
  // Waits for the dialogue to end by itself (every step has its time-out),
  // so that what the script stored is complete before a test reads it.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string Failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  // Everything the engine wrote so far.
  std::string Received() {
    std::lock_guard lock(mutex_);
    return all_;
  }

  // --- steps (modem thread) -------------------------------------------------
  // Waits until `text` arrived after the last step's position; moves past it.
  void Expect(const std::string& text, int timeoutMs = 5000) {
    const auto end = Deadline(timeoutMs);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        const size_t at = all_.find(text, pos_);
        if (at != std::string::npos) {
          pos_ = at + text.size();
          return;
        }
      }
      if (!Pump(end)) throw Timeout("no \"" + Printable(text) + "\" from the engine");
    }
  }
  // Expect for a command: the text and its CR.
  void Command(const std::string& cmd, int timeoutMs = 5000) { Expect(cmd + "\r", timeoutMs); }
  // A response line framed as modems send them.
  void Reply(const std::string& line) { Write("\r\n" + line + "\r\n"); }
  // A Class 1 control frame the engine sends at 300 bit/s: AT+FTH=3,
  // CONNECT, `frame` (with its DLE ETX), OK.
  void TakeControlFrame(const std::string& frame) {
    Command("AT+FTH=3");
    Reply("CONNECT");
    Expect(frame);
    Reply("OK");
  }
  void Write(const std::string& s) { qv::test::WriteAll(fd_, s, 20, &stop_); }
  // Takes page data until DLE and a byte other than DLE; returns the
  // unstuffed data and puts the closing byte into `end` (ETX, ',', ';', '.').
  std::string TakePage(char& end, int timeoutMs = 10000) {
    const auto deadline = Deadline(timeoutMs);
    std::string data;
    bool dle = false;
    for (;;) {
      std::unique_lock lock(mutex_);
      while (pos_ < all_.size()) {
        const char c = all_[pos_++];
        if (dle) {
          dle = false;
          if (c == '\x10') {
            data.push_back(c);
            continue;
          }
          end = c;
          return data;
        }
        if (c == '\x10') dle = true;
        else data.push_back(c);
      }
      lock.unlock();
      if (!Pump(deadline)) throw Timeout("page data did not end");
    }
  }
  // Sends page data with DLE doubled, then DLE ETX.
  void GivePage(const std::string& data) {
    std::string out;
    for (char c : data) {
      out.push_back(c);
      if (c == '\x10') out.push_back(c);
    }
    out += "\x10\x03";
    Write(out);
  }
  void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Waits until the engine has been quiet for `ms` (or `timeoutMs` passed).
  void Quiet(int ms, int timeoutMs = 5000) {
    const auto end = Deadline(timeoutMs);
    size_t last = Received().size();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end && !stop_) {
      Pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
      const size_t now = Received().size();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(ms)) {
        return;
      }
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  static Clock::time_point Deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }
  static std::string Printable(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\r') out += "\\r";
      else if (static_cast<unsigned char>(c) < 32) out += "\\x" + std::to_string(int(c));
      else out.push_back(c);
    }
    return out;
  }
  // Reads what is there (waiting up to 10 ms); false once the deadline passed.
  bool Pump(Clock::time_point deadline) {
    if (stop_) throw Timeout("stopped");
    if (Clock::now() >= deadline) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        all_.append(buf, size_t(n));
      }
    }
    return true;
  }

  int fd_ = -1;
  std::string slave_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, done_{false};
  std::mutex mutex_;
  std::string all_;
  size_t pos_ = 0;
  std::string failure_;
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
