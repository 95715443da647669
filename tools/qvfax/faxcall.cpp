// qvfax send / receive: the send and receive components on a serial port,
// without the GUI.  The status texts are printed as they change; the last
// line names the outcome's code and text.  Exit status 0 only when the fax
// went through.
#include "faxcall.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <filesystem>

#include "fax/components/faxcomponents.h"
#include "fax/components/faxstrings.h"
#include "fax/port/posixdispatcher.h"
#include "platform/crossthread.h"
#include "platform/inifile.h"
#include "platform/paths.h"

namespace qv::tool {

namespace {

namespace fs = std::filesystem;

std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }

struct CallOptions {
  std::string port, cls = "auto", number, header, station, dir, history;
  bool ecm = false, one = false;
  int bps = 14400, ring = 1;
  std::vector<std::string> files;
};

bool ParseOptions(const std::vector<std::string>& args, CallOptions& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--port") {
      if (!value(o.port)) return false;
    } else if (a == "--class") {
      if (!value(o.cls)) return false;
    } else if (a == "--number") {
      if (!value(o.number)) return false;
    } else if (a == "--header") {
      if (!value(o.header)) return false;
    } else if (a == "--station") {
      if (!value(o.station)) return false;
    } else if (a == "--dir") {
      if (!value(o.dir)) return false;
    } else if (a == "--history") {
      if (!value(o.history)) return false;
    } else if (a == "--bps" || a == "--ring") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || n <= 0 || n > 1000000) {
        error = a + ": not a number: " + v;
        return false;
      }
      (a == "--bps" ? o.bps : o.ring) = int(n);
    } else if (a == "--ecm") {
      o.ecm = true;
    } else if (a == "--one") {
      o.one = true;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      o.files.push_back(a);
    }
  }
  if (o.port.empty()) {
    error = "--port is missing";
    return false;
  }
  static const std::vector<std::string> classes = {"auto", "1", "2", "2.0"};
  if (std::find(classes.begin(), classes.end(), o.cls) == classes.end()) {
    error = "--class must be 1, 2, 2.0 or auto";
    return false;
  }
  return true;
}

TFaxClass ClassOf(const std::string& s) {
  if (s == "1") return fcClass1;
  if (s == "2") return fcClass2;
  if (s == "2.0") return fcClass2_0;
  return fcDetect;
}

// Points a port component at --port: "COMn" through the data home's QV.INI,
// a device path through a private data home that maps COM1 to it.
class PortSetup {
 public:
  bool Open(const std::string& device, TQvComPort& port, std::string& error) {
    const bool isCom = device.size() >= 4 && device.size() <= 5 && (device[0] | 0x20) == 'c' &&
                       (device[1] | 0x20) == 'o' && (device[2] | 0x20) == 'm' &&
                       device.find_first_not_of("0123456789", 3) == std::string::npos;
    if (isCom) {
      SetDataHome(ResolveDataHome({}));
      port.SetComNumber(uint16_t(std::stoi(device.substr(3))));
    } else {
      std::string dir = (fs::temp_directory_path() / "qvfax-XXXXXX").string();
      if (!::mkdtemp(dir.data())) {
        error = "cannot make a temporary folder";
        return false;
      }
      home_ = dir;
      SetDataHome(home_);
      IniFile ini;
      ini.WriteString("Ports", "COM1", device);
      if (!ini.SaveAs(DataFile("QV.INI"))) {
        error = "cannot write " + DataFile("QV.INI").string();
        return false;
      }
      port.SetComNumber(1);
    }
    port.SetPromptForPort(false);
    return true;
  }
  ~PortSetup() {
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

 private:
  fs::path home_;
};

// Prints each new status text and runs the events until the session ends.
int RunCall(TQvAbstractFax& fax, QueueCallTarget& events, const std::function<void()>& start,
            const std::function<bool(int)>& success) {
  std::string lastText;
  bool finished = false;
  int finishCode = 0;
  fax.SetOnFaxStatus([&](TQvAbstractFax& f, bool, bool) {
    std::string text = f.StatusMsg(f.FaxProgress());
    if (f.FaxProgress() == fpSendPage || f.FaxProgress() == fpGetPage)
      text += " (page " + std::to_string(f.CurrentPage()) + ")";
    if (!text.empty() && text != lastText) {
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
      lastText = text;
    }
  });
  fax.SetOnFaxError([](TQvAbstractFax&, int code) {
    std::printf("error %d: %s\n", code, ErrorMsg(code).c_str());
    std::fflush(stdout);
  });
  fax.SetOnFaxFinish([&](TQvAbstractFax&, int code) {
    finished = true;
    finishCode = code;
  });
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  try {
    start();
  } catch (const EQvException& e) {
    std::printf("qvfax: %d %s\n", e.ErrorCode(), e.what());
    return 1;
  }
  bool cancelled = false;
  while (!finished) {
    events.WaitAndProcess(50);
    if (gStop && !cancelled) {
      cancelled = true;
      fax.CancelFax();
    }
  }
  const bool ok = success(finishCode);
  std::printf("qvfax: %s %d %s\n", ok ? "done" : "failed", finishCode, ErrorMsg(finishCode).c_str());
  return ok ? 0 : 1;
}

}  // namespace

int FaxSend(const std::vector<std::string>& args) {
  CallOptions o;
  std::string error;
  if (!ParseOptions(args, o, error) || o.number.empty() || o.files.empty()) {
    std::fprintf(stderr, "qvfax send: %s\n", error.empty() ? "--number and a file are needed" : error.c_str());
    return 2;
  }
  TQvComPort port;
  PortSetup setup;
  if (!setup.Open(o.port, port, error)) {
    std::fprintf(stderr, "qvfax send: %s\n", error.c_str());
    return 2;
  }
  QueueCallTarget events;
  TQvSendFax send;
  send.SetComPort(&port);
  send.SetEventTarget(&events);
  send.SetFaxClass(ClassOf(o.cls));
  send.SetPhoneNumber(o.number);
  send.SetDesiredECM(o.ecm);
  send.SetDesiredBPS(o.bps);
  send.SetHeaderLine(o.header);
  send.SetStationID(o.station);
  send.SetExitOnError(true);
  if (o.files.size() == 1) send.SetFaxFile(o.files[0]);
  else send.FaxFileList() = o.files;
  TQvFaxLog log;
  log.SetFaxHistoryName(o.history);
  send.SetFaxLogger(&log);
  bool sent = false;
  send.SetOnFaxLog([&](TQvAbstractFax&, TFaxLogCode c) { sent = sent || c == lfaxTransmitOk; });
  return RunCall(send, events, [&] { send.StartTransmit(); }, [&](int code) { return code == 0 && sent; });
}

int FaxReceive(const std::vector<std::string>& args) {
  CallOptions o;
  std::string error;
  if (!ParseOptions(args, o, error) || o.dir.empty()) {
    std::fprintf(stderr, "qvfax receive: %s\n", error.empty() ? "--dir is needed" : error.c_str());
    return 2;
  }
  std::error_code ec;
  fs::create_directories(o.dir, ec);
  TQvComPort port;
  PortSetup setup;
  if (!setup.Open(o.port, port, error)) {
    std::fprintf(stderr, "qvfax receive: %s\n", error.c_str());
    return 2;
  }
  QueueCallTarget events;
  TQvReceiveFax recv;
  recv.SetComPort(&port);
  recv.SetEventTarget(&events);
  recv.SetFaxClass(ClassOf(o.cls));
  recv.SetDesiredECM(o.ecm);
  recv.SetDesiredBPS(o.bps);
  recv.SetStationID(o.station);
  recv.SetAnswerOnRing(o.ring);
  recv.SetOneFax(o.one);
  recv.SetExitOnError(o.one);
  recv.SetDestinationDir(fs::absolute(o.dir).string());
  TQvFaxLog log;
  log.SetFaxHistoryName(o.history);
  recv.SetFaxLogger(&log);
  int received = 0;
  recv.SetOnFaxLog([&](TQvAbstractFax& f, TFaxLogCode c) {
    if (c == lfaxReceiveStart) std::printf("receiving into %s\n", f.GetFaxFile().c_str());
    if (c == lfaxReceiveOk) ++received;
    std::fflush(stdout);
  });
  return RunCall(recv, events, [&] { recv.StartReceive(); }, [&](int code) {
    return received > 0 && (code == 0 || code == -ecFaxCancel);
  });
}

}  // namespace qv::tool
