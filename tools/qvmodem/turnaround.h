// The turnaround log: how long a Class 1 DTE takes to answer its modem.
// For every DTE turn (the DTE writes after the modem has said something) one
// line gives the wall-clock gap between the last byte of the modem's output
// reaching the pty and the first byte of the DTE's answer, with what the DTE
// said before, what the modem said, and what the DTE answered, so that each
// gap can be told apart by its transition.
//
// Line format (tab-separated, after a '#' header line):
//   call  modem  line_s  gap_ms  before  modem_said  answer
// before/answer: a command line, "<frame CC FF>" (control, FCF) or "<data>";
// modem_said: its result lines and "<frame CC FF>" / "<data>" runs, oldest
// first (at most the last few).  gap_ms is -1 when the DTE spoke before it
// had taken all the modem's output.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvmodem {

// Splits a byte stream into items: text lines, HDLC frames and data runs
// (binary runs end with DLE ETX; a DLE DLE pair is data).
class DteItemSplitter {
 public:
  // Takes one byte; true when it completed an item (then Item() holds it).
  bool Add(uint8_t c);
  // True while a binary run is under way (its first bytes are known).
  bool InBinary() const { return binary_; }
  // The summary of the binary run under way ("<frame CC FF>" or "<data>").
  std::string RunSoFar() const;
  const std::string& Item() const { return item_; }

 private:
  std::string text_, item_;
  bool binary_ = false;
  bool dle_ = false;
  std::vector<uint8_t> head_;  // first bytes of the binary run
};

class TurnaroundLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TurnaroundLog(const std::string& path);
  ~TurnaroundLog();
  TurnaroundLog(const TurnaroundLog&) = delete;
  TurnaroundLog& operator=(const TurnaroundLog&) = delete;
  bool ok(const std::string& path) const { return path.empty() || f_ != nullptr; }
  bool on() const { return f_ != nullptr; }

  // Bytes the modem queued for its DTE.
  void ModemSaid(int modem, const uint8_t* buf, size_t len);
  // The modem's output to the DTE has all been written to the pty.
  void ModemWritten(int modem, Clock::time_point when);
  // Bytes read from the DTE at `when`; `drained`: nothing of the modem's
  // output was still waiting for the DTE then.
  void DteSaid(int modem, int call, double line_s, const uint8_t* buf, size_t len,
               Clock::time_point when, bool drained);

 private:
  struct Side {
    DteItemSplitter modem_items, dte_items;
    std::vector<std::string> said;  // modem items since the DTE last spoke
    std::string before;             // the DTE's last complete item
    bool modem_spoke = false;       // since the DTE last spoke
    Clock::time_point written{};    // when the modem's output last drained
    // A turn whose answer is still being read.
    bool pending = false;
    int call = 0;
    double line_s = 0, gap_ms = 0;
    std::string pending_before, pending_said;
  };
  Side& At(int modem);
  void Emit(Side& s, const std::string& answer);

  FILE* f_ = nullptr;
  std::vector<Side> sides_;
};

}  // namespace qvmodem
