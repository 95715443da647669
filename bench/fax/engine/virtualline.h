// What the engine benchmarks share: qvmodem's virtual line in a folder per
// call, our components on its modem as the program sets them up, and the
// far end's call report.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../tests/common/childprocess.h"
#include "fax/components/faxcomponents.h"
#include "fax/port/posixdispatcher.h"
#include "platform/crossthread.h"
#include "platform/inifile.h"
#include "platform/paths.h"

namespace qv::bench {

namespace fs = std::filesystem;
using Process = qv::test::ChildProcess;

// The folder of this program; qvmodem is built beside it.
inline fs::path BinDir() { return fs::canonical("/proc/self/exe").parent_path(); }

inline std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fresh folder for one call: the far end's received pages go to rx, our
// port locks to locks.
inline void MakeCallFolder(const fs::path& dir) {
  fs::create_directories(dir / "rx");
  fs::create_directories(dir / "locks");
}

// qvmodem with its modem linked at dir/modem and `options` after that, its
// output in dir/qvmodem.out; returns once the link is there (or after 5 s).
inline std::unique_ptr<Process> StartLine(const fs::path& dir, const std::vector<std::string>& options) {
  std::vector<std::string> args = {(BinDir() / "qvmodem").string(), "--link", (dir / "modem").string()};
  args.insert(args.end(), options.begin(), options.end());
  auto p = std::make_unique<Process>(args, dir / "qvmodem.out");
  for (int i = 0; i < 500 && !fs::exists(dir / "modem"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return p;
}

// What our send component sends.
struct SendJob {
  qv::TFaxClass cls = qv::fcClass1;
  std::string apf;
  bool ecm = false;     // error correction wanted
  std::string header;   // the header line ("" for none)
};

// Our components on the line of `dir`: the data home there, COM1 on the
// line's modem, the port locks in dir/locks.
class OurStation {
 public:
  explicit OurStation(const fs::path& dir) {
    qv::SetDataHome(dir);
    qv::SetPortLockFolder(dir / "locks");
    qv::IniFile ini;
    ini.WriteString("Ports", "COM1", (dir / "modem").string());
    ini.SaveAs(qv::DataFile("QV.INI"));
    port_.SetComNumber(1);
  }
  ~OurStation() { qv::SetPortLockFolder({}); }
  OurStation(const OurStation&) = delete;
  OurStation& operator=(const OurStation&) = delete;

  qv::TQvComPort& Port() { return port_; }
  qv::QueueCallTarget& Events() { return events_; }

  // Runs the events until `finished` is set or `limit` has passed; whether
  // it was set.
  bool Pump(const bool& finished, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!finished && std::chrono::steady_clock::now() < end) events_.WaitAndProcess(20);
    return finished;
  }

  // Sends `job` at 14400 bit/s to 5551234 as "QV BENCH"; whether the send
  // ended without error within `limit`.
  bool Send(const SendJob& job, std::chrono::seconds limit) {
    qv::TQvSendFax send;
    send.SetComPort(&port_);
    send.SetEventTarget(&events_);
    send.SetFaxClass(job.cls);
    send.SetDesiredBPS(14400);
    send.SetDesiredECM(job.ecm);
    send.SetStationID("QV BENCH");
    send.SetHeaderLine(job.header);
    send.SetPhoneNumber("5551234");
    send.SetFaxFile(job.apf);
    send.SetExitOnError(true);
    bool finished = false;
    int code = 1;
    send.SetOnFaxFinish([&](qv::TQvAbstractFax&, int c) {
      finished = true;
      code = c;
    });
    send.StartTransmit();
    return Pump(finished, limit) && code == 0;
  }

 private:
  qv::TQvComPort port_;
  qv::QueueCallTarget events_;
};

// Ends the line of `dir` and takes its call's line seconds from the far
// end's report as the iteration's time; prints the report under `who`.  The
// iteration is skipped when the call failed: `sent` false, the line ended
// badly, or the far end did not get `pages` pages.
inline void RecordLineTime(benchmark::State& state, const std::string& who, const fs::path& dir, Process& line,
                           bool sent, int pages) {
  const bool lineOk = line.Wait(std::chrono::seconds(60)) == 0;
  // "call 1: ... far end received N page(s), result 0 (OK), line S s, DCS ..."
  const std::string report = ReadText(dir / "qvmodem.out");
  const size_t at = report.find("far end received ");
  int received = 0;
  double seconds = 0;
  const bool found = at != std::string::npos &&
                     std::sscanf(report.c_str() + at, "far end received %d page(s), result 0 (OK), line %lf s",
                                 &received, &seconds) == 2;
  const size_t call = report.find("call 1:");
  std::printf("%s: %s", who.c_str(), call == std::string::npos ? "no call\n" : report.substr(call).c_str());
  std::fflush(stdout);
  if (!sent || !lineOk || !found || received != pages) return state.SkipWithError("the call failed");
  state.SetIterationTime(seconds);
  state.counters["line_s"] = seconds;
}

}  // namespace qv::bench
