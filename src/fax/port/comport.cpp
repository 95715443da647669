// TQvComPort: properties, open and close, trigger events, reading and writing.
#include "fax/port/comport.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fax/port/posixdispatcher.h"
#include "platform/asciicase.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/ticks.h"

namespace qv {

namespace {

// Wraps a serial port behind a dispatcher object. OpenPort turns the port number into a device
// path (from the Ports section of QV.INI, falling back on six common device names), builds a
// dispatcher, registers a trigger handler and pushes every stored property to it through
// ApplySettings. Property setters store the value and forward it only while the port is open, so
// settings made while closed take effect at the next open. Trigger messages fan out in
// HandleTrigger to the assigned callbacks. Reads and writes go through Dispatcher(), which may
// open the port on demand, and Check turns every negative result code into an EQvException.
const char* const kDefaultDevices[6] = {"/dev/ttyS0",   "/dev/ttyS1", "/dev/ttyUSB0",
                                        "/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyS3"};

// Negative codes throw with the text from PortErrorText; zero and positive values pass through
// unchanged, so callers such as AddTimerTrigger use the result as a handle.
int Check(int rc) {
  if (rc < 0) throw EQvException(rc, PortErrorText(rc));
  return rc;
}

}  // namespace

// Takes the negated error code as Check passes it; any code not listed gets the generic engine
// text.
std::string PortErrorText(int code) {
  switch (code) {
    case -ecBadArgument: return "Bad argument passed to function";
    case -ecBadId: return "ie_BadId - Specified comport doesn't exist";
    case -ecBaudRate: return "ie_Baudrate - unsupported baud rate";
    case -ecByteSize: return "ie_Bytesize - invalid byte size";
    case -ecHardware: return "ie_Hardware - Specified comport in use";
    case -ecCommNotOpen: return "ie_NOpen - device not open";
    case -ecAlreadyOpen: return "ie_Open - device already open";
    case -ecNoPortSelected: return "The ComNumber property of the TQvComPort has not been set";
    case -ecNotOpenedByTapi: return "Comport was not opened by Tapi";
    case -ecNullApi: return "No device layer specified";
    case -ecPutBlockFail: return "Failed to put entire block";
    case -ecGetBlockFail: return "Failed to get entire block";
    case -ecOutputBufferTooSmall: return "Output buffer too small for block";
    case -ecBufferIsEmpty: return "Buffer is empty";
    case -ecBaseAddressNotSet: return "Base address not set";
    case -ecNoMoreTriggers: return "No more trigger slots";
    case -ecTriggerTooLong: return "Data trigger too long";
    case -ecBadTriggerHandle: return "Bad trigger handle";
    default: return "Fax engine exception";
  }
}

// Port 0 gives an empty path, which OpenPort rejects as a bad id. Ports 1 to 6 default to
// kDefaultDevices[comNumber - 1], e.g. COM3 gives /dev/ttyUSB0; higher numbers have no default and
// need an INI entry. The INI file is read again on each call.
std::string PortDevicePath(uint16_t comNumber) {
  if (comNumber == 0) return "";
  const IniFile ini(DataFile("QV.INI"));
  const std::string key = "COM" + std::to_string(comNumber);
  const std::string def = comNumber <= 6 ? kDefaultDevices[comNumber - 1] : "";
  return ini.ReadString("Ports", key, def);
}

// Scans ports 1 to 50 and keeps those whose path is set, exists and is a character device; a
// failing stat just skips that number.
std::vector<uint16_t> ExistingPorts() {
  std::vector<uint16_t> ports;
  for (uint16_t n = 1; n <= 50; ++n) {
    const std::string path = PortDevicePath(n);
    struct stat st{};
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) ports.push_back(n);
  }
  return ports;
}

TQvCustomComPort::TQvCustomComPort() = default;

TQvCustomComPort::~TQvCustomComPort() {
  *alive_ = false;  // trigger messages still queued for this component are dropped
  try {
    ClosePort();
  } catch (...) {
    // Closing never reports from a destructor.
  }
}

// ---------------------------------------------------------------------------
// Open and close

void TQvCustomComPort::SetOpen(bool v) {
  // Returns early only when the open_ flag and the state agree; otherwise the request goes on to
  // OpenPort or ClosePort.
  if (v == open_ && (v ? state_ == State::Open : state_ == State::Closed)) return;
  if (v)
    OpenPort();
  else
    ClosePort();
}

void TQvCustomComPort::OpenPort() {
  if (state_ == State::Open) return;
  // Outside TAPI mode, port 0 means the user is asked; it throws ecNoPortSelected when prompting
  // is off, no prompt callback is set, the callback declines, or it picks 0.
  if (tapiMode_ != TTapiMode::tmOn && comNumber_ == 0) {
    uint16_t chosen = 0;
    if (!promptForPort_ || !portPrompt_ || !portPrompt_(chosen) || chosen == 0)
      Check(-ecNoPortSelected);
    comNumber_ = chosen;
  }
  // The factory wins when set; the Win32 layer with TAPI on throws; plain Win32 gets the POSIX
  // dispatcher; any other layer without a factory leaves d empty and fails with ecNullApi.
  std::unique_ptr<TQvBaseDispatcher> d;
  if (factory_)
    d = factory_();
  else if (deviceLayer_ == TDeviceLayer::dlWin32 && tapiMode_ == TTapiMode::tmOn)
    Check(-ecNotOpenedByTapi);  // no telephony service on this system
  else if (deviceLayer_ == TDeviceLayer::dlWin32)
    d = std::make_unique<TQvPosixDispatcher>();
  if (!d) Check(-ecNullApi);
  const std::string device = PortDevicePath(comNumber_);
  if (device.empty()) Check(-ecBadId);
  TLineSettings line{baud_, parity_, dataBits_, stopBits_};
  // The dispatcher is adopted only after InitPort succeeds, so a failed init leaves dispatcher_
  // empty and the state unchanged.
  Check(d->InitPort(device, line, inSize_, outSize_, dtr_, rts_));
  dispatcher_ = std::move(d);
  state_ = State::Open;
  // The lambda copies the shared alive_ flag, so a message delivered after the destructor has
  // cleared it is dropped instead of reaching a destroyed object.
  windowHandlerId_ = dispatcher_->RegisterWindowTriggerHandler(
      [this, alive = alive_](uint16_t msg, uint16_t w, uint32_t l) {
        if (*alive) HandleTrigger(msg, w, l);
      },
      eventTarget_);
  // If applying the settings throws, saved triggers are discarded and the port is closed before
  // rethrowing; open_ is still false, so onPortOpen_ never fires, though ClosePort still notifies
  // users and onPortClose_.
  try {
    ApplySettings();
  } catch (...) {
    saved_.reset();
    ClosePort();
    throw;
  }
  open_ = true;
  NotifyUsers(true);
  // Triggers saved by SetComNumber are restored only after settings are applied and users
  // notified, then released.
  if (saved_) {
    dispatcher_->RestoreTriggers(saved_);
    saved_.reset();
  }
  if (onPortOpen_) onPortOpen_(*this);
}

// Pause is reached by switching on first and then pausing; only the switch-on result is checked.
// DTR and RTS are not set for the Fossil layer, and UpdateForce runs last so the event wiring
// matches the callbacks assigned.
void TQvCustomComPort::ApplySettings() {
  TQvBaseDispatcher& d = *dispatcher_;
  if (tracing_ == TTraceLogState::tlOn || tracing_ == TTraceLogState::tlPause)
    Check(d.SetTracing(TTraceLogState::tlOn, traceSize_, traceName_, traceHex_));
  if (tracing_ == TTraceLogState::tlPause)
    d.SetTracing(TTraceLogState::tlPause, traceSize_, traceName_, traceHex_);
  if (logging_ == TTraceLogState::tlOn || logging_ == TTraceLogState::tlPause)
    Check(d.SetLogging(TTraceLogState::tlOn, logSize_, logName_, logHex_));
  if (logging_ == TTraceLogState::tlPause)
    d.SetLogging(TTraceLogState::tlPause, logSize_, logName_, logHex_);
  ApplyHWFlow();
  ApplySWFlow();
  if (deviceLayer_ != TDeviceLayer::dlFossil) {
    Check(d.SetDTR(dtr_));
    Check(d.SetRTS(rts_));
  }
  d.SetOptionFlag(1, useEventWord_);
  if (rs485_) Check(d.SetRS485Mode(true));
  d.SetThreadBoost(threadBoost_);
  UpdateForce();
}

// A port that is not open only has its flag cleared. Otherwise trace and log are dumped first
// (results unchecked), and the state is Closing while users and onPortClose_ are told, so
// Dispatcher() still hands handlers the dispatcher.
void TQvCustomComPort::ClosePort() {
  if (state_ != State::Open || !dispatcher_) {
    open_ = false;
    return;
  }
  open_ = false;
  TQvBaseDispatcher& d = *dispatcher_;
  if (tracing_ != TTraceLogState::tlOff) d.SetTracing(TTraceLogState::tlDump, traceSize_, traceName_, traceHex_);
  if (logging_ != TTraceLogState::tlOff) d.SetLogging(TTraceLogState::tlDump, logSize_, logName_, logHex_);
  state_ = State::Closing;
  NotifyUsers(false);
  if (onPortClose_) onPortClose_(*this);
  d.DeregisterTriggerHandler(windowHandlerId_);
  windowHandlerId_ = 0;
  if (d.Delivering() && (d.OnDispatchThread() || eventTarget_)) {
    // A handler is running that asked for the close, or a delivery may be
    // waiting for this thread: the dispatcher is stopped and freed once that
    // delivery has ended.  (Otherwise the close waits for the delivery.)
    std::shared_ptr<TQvBaseDispatcher> late(std::move(dispatcher_));
    // The shared pointer captured by the detached thread keeps the dispatcher alive until DonePort
    // returns there.
    std::thread([late] { late->DonePort(); }).detach();
  } else {
    d.DonePort();
    dispatcher_.reset();
  }
  state_ = State::Closed;
}

// On an open port the triggers are saved, the port closed and reopened on the new number; if the
// reopen throws, the saved triggers are dropped and the port stays closed with the new number
// kept.
void TQvCustomComPort::SetComNumber(uint16_t v) {
  if (v == comNumber_) return;
  if (state_ != State::Open) {
    comNumber_ = v;
    return;
  }
  auto saved = dispatcher_->SaveTriggers();
  ClosePort();
  comNumber_ = v;
  saved_ = saved;
  try {
    OpenPort();
  } catch (...) {
    saved_.reset();
    throw;
  }
}

// The same owner may register more than once; DeregisterUser removes every entry for that owner.
void TQvCustomComPort::RegisterUser(const void* owner, std::function<void(bool)> callback) {
  users_.push_back(User{owner, std::move(callback)});
}

void TQvCustomComPort::DeregisterUser(const void* owner) {
  std::erase_if(users_, [owner](const User& u) { return u.owner == owner; });
}

void TQvCustomComPort::NotifyUsers(bool opened) {
  const auto users = users_;  // a callback may deregister itself
  for (const auto& u : users)
    if (u.callback) u.callback(opened);
}

TQvBaseDispatcher& TQvCustomComPort::Dispatcher() {
  // Handlers that run while the port closes still reach the dispatcher.
  if (state_ == State::Closing && dispatcher_) return *dispatcher_;
  if (state_ != State::Open || !dispatcher_) {
    // Without autoOpen_ any operation on a closed port throws ecCommNotOpen; with it the port
    // opens on demand, which may prompt or throw.
    if (!autoOpen_) Check(-ecCommNotOpen);
    OpenPort();
  }
  return *dispatcher_;
}

// ---------------------------------------------------------------------------
// Properties applied to an open port

void TQvCustomComPort::ApplyLine() {
  // All four line settings go to the dispatcher together, so changing one re-sends the others.
  if (state_ == State::Open)
    Check(dispatcher_->SetLine(baud_, static_cast<uint8_t>(parity_), dataBits_, stopBits_));
}

void TQvCustomComPort::ApplyHWFlow() {
  if (state_ == State::Open) Check(dispatcher_->SetHWFlowOptions(hwFlow_, bufferFull_, bufferResume_));
}

void TQvCustomComPort::ApplySWFlow() {
  if (state_ == State::Open)
    Check(dispatcher_->SetSWFlowOptions(swFlow_, bufferFull_, bufferResume_, xon_, xoff_));
}

void TQvCustomComPort::SetBaud(int32_t v) {
  baud_ = v;
  ApplyLine();
}

void TQvCustomComPort::SetParity(TParity v) {
  parity_ = v;
  ApplyLine();
}

void TQvCustomComPort::SetDataBits(uint16_t v) {
  dataBits_ = v;
  ApplyLine();
}

void TQvCustomComPort::SetStopBits(uint16_t v) {
  stopBits_ = v;
  ApplyLine();
}

void TQvCustomComPort::SetDTR(bool v) {
  dtr_ = v;
  if (state_ == State::Open) Check(dispatcher_->SetDTR(v));
}

void TQvCustomComPort::SetRTS(bool v) {
  rts_ = v;
  if (state_ == State::Open) Check(dispatcher_->SetRTS(v));
}

void TQvCustomComPort::SetHWFlowOptions(uint8_t v) {
  hwFlow_ = v;
  ApplyHWFlow();
}

void TQvCustomComPort::SetSWFlowOptions(TSWFlowOptions v) {
  swFlow_ = v;
  ApplySWFlow();
}

void TQvCustomComPort::SetXOnChar(uint8_t v) {
  xon_ = v;
  ApplySWFlow();
}

void TQvCustomComPort::SetXOffChar(uint8_t v) {
  xoff_ = v;
  ApplySWFlow();
}

// Flow options are re-sent only while resume does not exceed full; e.g. full 100 with resume 200
// is stored but not applied until the pair is consistent again. ApplySettings at open sends them
// regardless.
void TQvCustomComPort::SetBufferFull(uint16_t v) {
  bufferFull_ = v;
  if (bufferResume_ <= bufferFull_) {
    ApplyHWFlow();
    ApplySWFlow();
  }
}

void TQvCustomComPort::SetBufferResume(uint16_t v) {
  bufferResume_ = v;
  if (bufferResume_ <= bufferFull_) {
    ApplyHWFlow();
    ApplySWFlow();
  }
}

// The dispatcher gets every value, including dump and clear, before anything is stored, so a
// failure leaves the stored state as it was. On and pause are kept, clear leaves the stored value
// unchanged, and any other value is stored as off.
void TQvCustomComPort::SetTracing(TTraceLogState v) {
  if (state_ == State::Open)
    Check(dispatcher_->SetTracing(v, traceSize_, traceName_, traceHex_));
  if (v == TTraceLogState::tlOn || v == TTraceLogState::tlPause)
    tracing_ = v;
  else if (v != TTraceLogState::tlClear)
    tracing_ = TTraceLogState::tlOff;
}

void TQvCustomComPort::SetLogging(TTraceLogState v) {
  if (state_ == State::Open)
    Check(dispatcher_->SetLogging(v, logSize_, logName_, logHex_));
  if (v == TTraceLogState::tlOn || v == TTraceLogState::tlPause)
    logging_ = v;
  else if (v != TTraceLogState::tlClear)
    logging_ = TTraceLogState::tlOff;
}

void TQvCustomComPort::SetUseEventWord(bool v) {
  useEventWord_ = v;
  if (state_ == State::Open) dispatcher_->SetOptionFlag(1, v);
}

// The dispatcher is set first, so a failing call leaves rs485_ at its old value.
void TQvCustomComPort::SetRS485Mode(bool v) {
  if (state_ == State::Open) Check(dispatcher_->SetRS485Mode(v));
  rs485_ = v;
}

void TQvCustomComPort::SetThreadBoost(int v) {
  threadBoost_ = v;
  if (state_ == State::Open) dispatcher_->SetThreadBoost(v);
}

// ---------------------------------------------------------------------------
// Events

void TQvCustomComPort::UpdateForce() {
  // Window dispatch is forced whenever at least one callback is assigned; each setter calls this
  // after assigning.
  if (state_ != State::Open) return;
  const bool any = onTrigger_ || onTriggerAvail_ || onTriggerData_ || onTriggerStatus_ ||
                   onTriggerTimer_ || onTriggerLineError_ || onTriggerModemStatus_ ||
                   onTriggerOutbuffFree_ || onTriggerOutbuffUsed_ || onTriggerOutSent_;
  dispatcher_->SetForceWindowDispatch(any);
}

void TQvCustomComPort::SetOnTrigger(TTriggerEvent e) { onTrigger_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerAvail(TTriggerAvailEvent e) { onTriggerAvail_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerData(TTriggerHandleEvent e) { onTriggerData_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerStatus(TTriggerHandleEvent e) { onTriggerStatus_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerTimer(TTriggerHandleEvent e) { onTriggerTimer_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerLineError(TTriggerLineErrorEvent e) { onTriggerLineError_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerModemStatus(TNotifyEvent e) { onTriggerModemStatus_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerOutbuffFree(TNotifyEvent e) { onTriggerOutbuffFree_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerOutbuffUsed(TNotifyEvent e) { onTriggerOutbuffUsed_ = std::move(e); UpdateForce(); }
void TQvCustomComPort::SetOnTriggerOutSent(TNotifyEvent e) { onTriggerOutSent_ = std::move(e); UpdateForce(); }

// The component's own receiver of trigger messages.
void TQvCustomComPort::HandleTrigger(uint16_t msg, uint16_t wParam, uint32_t lParam) {
  // The general callback sees every message before the specific one chosen by its kind.
  if (onTrigger_) onTrigger_(*this, msg, wParam, lParam);
  switch (msg) {
    case kTriggerAvail:
      if (onTriggerAvail_) onTriggerAvail_(*this, wParam);
      break;
    case kTriggerData:
      if (onTriggerData_) onTriggerData_(*this, wParam);
      break;
    case kTriggerTimer:
      if (onTriggerTimer_) onTriggerTimer_(*this, wParam);
      break;
    case kTriggerStatus: {
      if (onTriggerStatus_) onTriggerStatus_(*this, wParam);
      // The low three bits of wParam pick the status trigger kind.
      switch (wParam & 7) {
        case stModem:
          if (onTriggerModemStatus_) onTriggerModemStatus_(*this);
          break;
        case stLine:
          if (onTriggerLineError_ && dispatcher_) {
            uint16_t bits = 0;
            dispatcher_->StatusTriggerValue(wParam, bits);
            // The break bit is split out of the line error bits and passed as its own flag.
            onTriggerLineError_(*this, static_cast<uint16_t>(bits & ~leBreak), (bits & leBreak) != 0);
          }
          break;
        case stOutBuffFree:
          if (onTriggerOutbuffFree_) onTriggerOutbuffFree_(*this);
          break;
        case stOutBuffUsed:
          if (onTriggerOutbuffUsed_) onTriggerOutbuffUsed_(*this);
          break;
        case stOutSent:
          if (onTriggerOutSent_) onTriggerOutSent_(*this);
          break;
      }
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Operations

void TQvCustomComPort::PutString(const std::string& s) {
  // Only PutString is suppressed while designing; the other writes still reach the dispatcher.
  if (designing_) return;
  Check(Dispatcher().PutString(s));
}

void TQvCustomComPort::PutBlock(const void* data, size_t len) { Check(Dispatcher().PutBlock(data, len)); }
void TQvCustomComPort::PutChar(uint8_t c) { Check(Dispatcher().PutChar(c)); }

uint8_t TQvCustomComPort::GetChar() {
  uint8_t c = 0;
  Check(Dispatcher().GetChar(c));
  return c;
}

void TQvCustomComPort::GetBlock(void* buf, size_t len) { Check(Dispatcher().GetBlock(buf, len)); }

uint8_t TQvCustomComPort::PeekChar(uint32_t index) {
  uint8_t c = 0;
  Check(Dispatcher().PeekChar(c, index));
  return c;
}

bool TQvCustomComPort::CharReady() { return Dispatcher().CharReady(); }
uint32_t TQvCustomComPort::InBuffUsed() { return Dispatcher().InBuffUsed(); }
uint32_t TQvCustomComPort::OutBuffUsed() { return Dispatcher().OutBuffUsed(); }
uint32_t TQvCustomComPort::OutBuffFree() { return Dispatcher().OutBuffFree(); }
void TQvCustomComPort::FlushInBuffer() { Check(Dispatcher().FlushInBuffer()); }
void TQvCustomComPort::FlushOutBuffer() { Check(Dispatcher().FlushOutBuffer()); }
void TQvCustomComPort::SetAvailTrigger(uint16_t minCount) { Check(Dispatcher().SetAvailTrigger(minCount)); }

uint16_t TQvCustomComPort::AddTimerTrigger() {
  // Check passes the handle through when the dispatcher's result is not negative.
  return static_cast<uint16_t>(Check(Dispatcher().AddTimerTrigger()));
}

uint16_t TQvCustomComPort::AddStatusTrigger(uint16_t kind) {
  return static_cast<uint16_t>(Check(Dispatcher().AddStatusTrigger(kind)));
}

void TQvCustomComPort::SetTimerTrigger(uint16_t handle, int32_t ticks, bool activate) {
  Check(Dispatcher().SetTimerTrigger(handle, ticks, activate));
}

void TQvCustomComPort::SetStatusTrigger(uint16_t handle, uint16_t value, bool activate) {
  Check(Dispatcher().SetStatusTrigger(handle, value, activate));
}

void TQvCustomComPort::RemoveTrigger(uint16_t handle) { Check(Dispatcher().RemoveTrigger(handle)); }

int TQvCustomComPort::AddTriggerHandler(TriggerProc proc) {
  return Dispatcher().RegisterProcTriggerHandler(std::move(proc));
}

void TQvCustomComPort::RemoveTriggerHandler(int id) {
  // Does not open the port; with no dispatcher nothing happens.
  if (dispatcher_) Check(dispatcher_->DeregisterTriggerHandler(id));
}

void TQvCustomComPort::AddTraceEntry(char kind, uint8_t c) { Dispatcher().AddTraceEntry(kind, c); }

void TQvCustomComPort::AddLogEntry(uint8_t type, uint8_t subtype, uint32_t data, const void* extra,
                                   size_t len) {
  Dispatcher().AddLogEntry(type, subtype, data, extra, len);
}

uint8_t TQvCustomComPort::ModemStatus() { return Dispatcher().ModemStatus(); }

bool TQvCustomComPort::WaitForString(const std::string& s, int32_t timeout, bool yield, bool ignoreCase) {
  // While designing, or for an empty string, returns true at once; the empty case returns only
  // after Dispatcher(), which may open the port or throw.
  if (designing_) return true;
  TQvBaseDispatcher& d = Dispatcher();
  if (s.empty()) return true;
  // onWaitChar_ sees each character as received, before case folding.
  auto fold = [ignoreCase](uint8_t c) {
    return ignoreCase ? static_cast<uint8_t>(AsciiUpper(static_cast<char>(c))) : c;
  };
  // Dispatching is marked as running for the whole wait and the previous setting is put back on
  // every exit, including an exception.
  const bool previous = d.SetDispatchingNow(true);
  // The timeout in ticks is clamped to 0..39045157 before conversion; a negative timeout still
  // drains whatever is already buffered once.
  const int64_t deadline = NowMs() + TicksToMs(std::clamp<int32_t>(timeout, 0, 39045157));
  size_t matched = 0;
  bool found = false;
  try {
    while (!found) {
      uint8_t c;
      // Consumes every character already buffered before checking the deadline.
      while (!found && d.GetChar(c) == ecOK) {
        if (onWaitChar_) onWaitChar_(*this, c);
        const uint8_t got = fold(c);
        if (got == fold(static_cast<uint8_t>(s[matched]))) {
          if (++matched == s.size()) found = true;
        } else {
          // On a mismatch the match restarts at 1 if this character begins the string, else at 0;
          // e.g. waiting for "ab" over "aab", the second "a" restarts at 1 and the "b" completes
          // it.
          matched = got == fold(static_cast<uint8_t>(s[0])) ? 1 : 0;
          if (matched == s.size()) found = true;
        }
      }
      if (found || NowMs() >= deadline) break;
      // A false result from the yield hook ends the wait, returning whether the string was found.
      if (yield && yieldHook_ && !yieldHook_()) break;  // the application is terminating
      // Polls every millisecond until the string, the deadline or the yield hook stops it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } catch (...) {
    d.SetDispatchingNow(previous);
    throw;
  }
  d.SetDispatchingNow(previous);
  return found;
}

}  // namespace qv
