// The virtual phone line: Class 1 fax modems (spandsp T.31) on pseudo-terminals,
// a far end for each call (a spandsp fax terminal, or the other virtual modem),
// scripted call outcomes and faults, and the clock that paces it all.
//
// Line time advances in 20 ms steps of 160 samples.  Every modem and T.30
// timer counts samples, so the pace is chosen here: while a modem waits for
// its DTE (a command after a result code, a frame after CONNECT, page data
// when the transmit buffer runs low) line time stands still for up to
// freeze_ms of wall time; otherwise it runs as fast as the speed cap allows.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qvmodem {

// What happens when a modem dials a number.
enum class Outcome { kAnswer, kBusy, kNoAnswer, kNoDialTone, kVoice, kData };

bool ParseOutcome(const std::string& name, Outcome* outcome);

struct Config {
  int modems = 1;                     // 2: the two modems are joined by one line
  std::vector<std::string> links;     // symlink path for modem 1, 2 (optional)
  std::string answer_dir;             // far end stores received faxes here
  std::string send_file;              // far end calls in and sends this TIFF/PBM
  double call_after = 1.0;            // line seconds before that call rings
  int max_rings = 10;                 // rings before an unanswered call gives up
  double ring_time = 2.0;             // line seconds before the far end answers a dial
  double no_answer_time = 30.0;       // line seconds before NO ANSWER
  std::map<std::string, Outcome> outcomes;  // number ("*" = any) -> outcome
  double hangup_at = -1;              // far end hangs up this long after connect
  double drop_at = -1;                // carrier drop: line dead from here ...
  double drop_for = 3.0;              // ... for this long
  double snr_db = -1;                 // < 0: no line noise
  int ftt = 0;                        // the far end answers the first N trainings with FTT
                                     // (or, sending, has its first N training checks spoiled)
  int rtn = 0;                        // ... and the first N pages with RTN
  int delay_ms = 20;                  // one-way delay of the line between two modems
  double speed_cap = 8.0;             // line seconds per wall second; 0 = no cap
  double data_cap = -1;               // the cap while page data flows (< 0: speed_cap);
                                      // some DTEs divide by whole wall seconds per page
  int freeze_ms = 20;                 // longest wall wait for the DTE per 20 ms step
  double watchdog = 0;                // wall seconds before giving up; 0 = never
  int calls = 0;                      // exit after this many calls; 0 = run on
  std::string ident = "QVREMOTE";     // the far end's CSI/TSI
  int far_codings = 7;                // codings the far end takes: 1 MH, 2 MR, 4 MMR
  bool far_ecm = true;                // the far end offers error correction
  std::string fclass_answer;          // reply to AT+FCLASS=? (empty: the modem's own)
  std::string transcript;             // DTE dialogue file ("-" = stderr)
  std::string turnaround;             // wall-clock DTE answer gaps (Class 1; "-" = stderr)
  std::string port_ini;               // QV.INI whose [Ports] entry points at modem 1 ...
  std::string port_name = "COM1";     // ... under this key, restored on exit
  int spandsp_log = 0;                // spandsp log level to stderr (debugging)
};

// Runs until the calls are done, a signal ends it or the watchdog fires.
// Returns the exit code: 0 success, 1 setup error, 3 watchdog.
int Run(const Config& config);

}  // namespace qvmodem
