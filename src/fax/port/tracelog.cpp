// The dispatcher's character trace and event log: rings kept in memory while
// the port runs and written out as text files ("QVCOMM.TRC", "QVCOMM.LOG") on
// request and when the port closes.
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "fax/port/dispatcher.h"
#include "fax/port/portlog.h"
#include "platform/paths.h"

namespace qv {

namespace {

constexpr uint32_t kMaxTraceEntries = 4000000;
constexpr size_t kLogHeaderSize = 16;
constexpr size_t kLineWidth = 78;

const char* const kTypeNames[20] = {"No event", "Dispatch", "Trigger",  "Error",  "Thread",
                                    "TrigAllc", "TrigDisp", "TrgHdAlc", "TrgHdDsp", "TrDatChg",
                                    "Telnet",   "Fax",      "XModem",   "YModem", "ZModem",
                                    "Kermit",   "Ascii",    "BPlus",    "Packet", "User"};
const char* const kSubtypeNames[20] = {"",        "ReadCom", "WriteCom", "Line status", "Modem status",
                                       "Avail",   "Timer",   "Data",     "Status",      "Start",
                                       "Exit",    "Sleep",   "Wake",     "Data",        "Timer",
                                       "Status",  "Avail",   "Window",   "Procedure",   "Method"};
const char* const kStatusKindNames[6] = {"(Not active)",         "(Modem status)",
                                         "(Line status)",        "(Output buffer free)",
                                         "(Output buffer used)", "(Output sent)"};
const char* const kModemBitNames[8] = {"DCTS ", "DDSR ", "TERI ", "DDCD ",
                                       "CTS ",  "DSR ",  "RI ",   "DCD "};

std::mutex gNamerLock;
std::function<std::string(uint8_t)> gSubtypeNamer;

// File names without a folder go to the data home, like the program's other files.
fs::path OutputPath(const std::string& name) {
  const fs::path p(name);
  if (p.has_parent_path() || DataHome().empty()) return p;
  return DataFile(name);
}

bool WriteFile(const std::string& name, const std::string& text, bool append) {
  std::ofstream out(OutputPath(name), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

std::string CompilerName() {
#if defined(__clang__)
  return "Clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "C++";
#endif
}

std::string SystemName() {
  utsname u{};
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release;
}

}  // namespace

std::string LogTypeName(uint8_t type) { return type < 20 ? kTypeNames[type] : ""; }

std::string LogSubtypeName(uint8_t subtype) {
  if (subtype >= 1 && subtype < 20) return kSubtypeNames[subtype];
  std::lock_guard lock(gNamerLock);
  return gSubtypeNamer ? gSubtypeNamer(subtype) : "";
}

void TQvBaseDispatcher::SetLogSubtypeNamer(std::function<std::string(uint8_t)> namer) {
  std::lock_guard lock(gNamerLock);
  gSubtypeNamer = std::move(namer);
}

void AppendTraceBytes(std::string& out, const uint8_t* p, size_t n, bool hex, size_t* column) {
  char piece[8];
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    const bool printable = c >= 0x20 && c < 0x7F && !(hex && c == ' ');
    if (printable) {
      piece[0] = static_cast<char>(c);
      piece[1] = 0;
    } else if (hex) {
      std::snprintf(piece, sizeof piece, "[%02X]", c);
    } else {
      std::snprintf(piece, sizeof piece, "[%u]", c);
    }
    const size_t len = std::strlen(piece);
    if (*column + len > kLineWidth) {
      out += "\r\n";
      *column = 0;
    }
    out += piece;
    *column += len;
  }
}

// ---------------------------------------------------------------------------
// Trace

bool TQvBaseDispatcher::TracingOn() const { return traceState_ == TTraceLogState::tlOn; }
bool TQvBaseDispatcher::LoggingOn() const { return logState_ == TTraceLogState::tlOn; }

void TQvBaseDispatcher::AddTraceEntry(char kind, uint8_t c) {
  std::lock_guard lock(mainLock_);
  if (traceState_ != TTraceLogState::tlOn || trace_.empty()) return;
  const uint16_t entry = static_cast<uint16_t>((static_cast<uint8_t>(kind) << 8) | c);
  if (traceCount_ < trace_.size()) {
    trace_[(traceStart_ + traceCount_) % trace_.size()] = entry;
    ++traceCount_;
  } else {
    trace_[traceStart_] = entry;
    traceStart_ = (traceStart_ + 1) % trace_.size();
  }
}

int TQvBaseDispatcher::SetTracing(TTraceLogState state, uint32_t size, const std::string& fileName,
                                  bool hex) {
  std::lock_guard lock(mainLock_);
  traceName_ = fileName;
  traceHex_ = hex;
  switch (state) {
    case TTraceLogState::tlOn:
      if (trace_.empty() || traceState_ == TTraceLogState::tlOff) {
        if (size == 0 || size > kMaxTraceEntries) return -ecBadArgument;
        trace_.assign(size, 0);
        traceStart_ = traceCount_ = 0;
      }
      traceState_ = TTraceLogState::tlOn;
      return ecOK;
    case TTraceLogState::tlDump:
    case TTraceLogState::tlAppend: {
      if (trace_.empty()) return ecOK;
      const int rc = DumpTrace(state == TTraceLogState::tlAppend);
      trace_.clear();
      trace_.shrink_to_fit();
      traceStart_ = traceCount_ = 0;
      traceState_ = TTraceLogState::tlOff;
      return rc;
    }
    case TTraceLogState::tlClear:
      traceStart_ = traceCount_ = 0;
      return ecOK;
    case TTraceLogState::tlPause:
      if (traceState_ == TTraceLogState::tlOn) traceState_ = TTraceLogState::tlPause;
      return ecOK;
    case TTraceLogState::tlOff:
      trace_.clear();
      trace_.shrink_to_fit();
      traceStart_ = traceCount_ = 0;
      traceState_ = TTraceLogState::tlOff;
      return ecOK;
  }
  return -ecBadArgument;
}

int TQvBaseDispatcher::DumpTrace(bool append) {
  std::string out;
  size_t column = 0;
  char kind = 0;
  bool first = true;
  for (size_t i = 0; i < traceCount_; ++i) {
    const uint16_t e = trace_[(traceStart_ + i) % trace_.size()];
    const char k = static_cast<char>(e >> 8);
    const uint8_t c = static_cast<uint8_t>(e & 0xFF);
    if (first || k != kind) {
      if (!first) out += "\r\n";
      std::string heading = k == 'R'   ? "Receive: "
                            : k == 'T' ? "Transmit: "
                                       : std::string("Special-") + k + ": ";
      out += heading;
      column = heading.size();
      kind = k;
      first = false;
    }
    AppendTraceBytes(out, &c, 1, traceHex_, &column);
  }
  out += "\r\n";
  return WriteFile(traceName_, out, append) ? ecOK : -EIO;
}

// ---------------------------------------------------------------------------
// Log

void TQvBaseDispatcher::AddLogEntry(uint8_t type, uint8_t subtype, uint32_t data, const void* extra,
                                    size_t len) {
  if (logState_ != TTraceLogState::tlOn) return;  // the common case, without the lock
  std::lock_guard lock(mainLock_);
  if (logState_ != TTraceLogState::tlOn) return;
  const size_t total = kLogHeaderSize + len;
  if (total > logSize_) return;  // longer than the whole ring
  while (logBytes_ + total > logSize_ && !log_.empty()) {
    logBytes_ -= log_.front().size();
    log_.pop_front();
  }
  std::vector<uint8_t> entry(total, 0);
  const uint32_t ms = ElapsedMs();
  const uint32_t length = static_cast<uint32_t>(len);
  entry[0] = type;
  entry[1] = subtype;
  std::memcpy(&entry[4], &ms, 4);
  std::memcpy(&entry[8], &data, 4);
  std::memcpy(&entry[12], &length, 4);
  if (len) std::memcpy(&entry[kLogHeaderSize], extra, len);
  logBytes_ += total;
  log_.push_back(std::move(entry));
}

int TQvBaseDispatcher::SetLogging(TTraceLogState state, uint32_t size, const std::string& fileName,
                                  bool hex) {
  std::lock_guard lock(mainLock_);
  logName_ = fileName;
  logHex_ = hex;
  switch (state) {
    case TTraceLogState::tlOn:
      if (logState_ == TTraceLogState::tlOff) {
        if (size < kLogHeaderSize) return -ecBadArgument;
        log_.clear();
        logBytes_ = 0;
        logSize_ = size;
      }
      logState_ = TTraceLogState::tlOn;
      return ecOK;
    case TTraceLogState::tlDump:
    case TTraceLogState::tlAppend: {
      if (logState_ == TTraceLogState::tlOff) return ecOK;
      const int rc = DumpLog(state == TTraceLogState::tlAppend);
      log_.clear();
      logBytes_ = logSize_ = 0;
      logState_ = TTraceLogState::tlOff;
      return rc;
    }
    case TTraceLogState::tlClear:
      log_.clear();
      logBytes_ = 0;
      return ecOK;
    case TTraceLogState::tlPause:
      if (logState_ == TTraceLogState::tlOn) logState_ = TTraceLogState::tlPause;
      return ecOK;
    case TTraceLogState::tlOff:
      log_.clear();
      logBytes_ = logSize_ = 0;
      logState_ = TTraceLogState::tlOff;
      return ecOK;
  }
  return -ecBadArgument;
}

int TQvBaseDispatcher::DumpLog(bool append) {
  std::string out;
  out += "QVCOMM v2.56\r\n";
  out += "Compiler : " + CompilerName() + "\r\n";
  out += "Operating System : " + SystemName() + "\r\n\r\n";
  out += "Time      Type      SubType       Data      OtherData\r\n";
  out += "--------  --------  ------------  --------  ---------\r\n";
  for (const auto& entry : log_) {
    const uint8_t type = entry[0];
    const uint8_t subtype = entry[1];
    uint32_t ms, data, len;
    std::memcpy(&ms, &entry[4], 4);
    std::memcpy(&data, &entry[8], 4);
    std::memcpy(&len, &entry[12], 4);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07u", ms);
    std::string time(digits);
    time.insert(time.size() - 3, ".");  // seconds with three decimals
    char head[96];
    std::snprintf(head, sizeof head, "%8s  %-8s  %-12s  %08x  ", time.c_str(),
                  LogTypeName(type).c_str(), LogSubtypeName(subtype).c_str(), data);
    out += head;
    size_t column = std::strlen(head);
    const uint8_t* extra = entry.data() + kLogHeaderSize;
    if (type == ltTrigAllc && subtype == lsAllocStatus && len >= 1) {
      out += extra[0] <= 5 ? kStatusKindNames[extra[0]] : kStatusKindNames[0];
    } else if (type == ltDispatch && subtype == lsModemStatus) {
      out += "(";
      for (int bit = 0; bit < 8; ++bit)
        if (data & (1u << bit)) out += kModemBitNames[bit];
      out += ")";
    } else {
      AppendTraceBytes(out, extra, len, logHex_, &column);
    }
    out += "\r\n";
  }
  return WriteFile(logName_, out, append) ? ecOK : -EIO;
}

}  // namespace qv
