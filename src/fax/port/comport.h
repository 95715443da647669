// The serial port component a window owns: TQvComPort keeps the port's
// settings as properties, opens and closes the port through a dispatcher
// (dispatcher.h), applies setting changes to an open port, turns the
// dispatcher's trigger messages into its OnTrigger... events, and offers
// the reading and writing operations the modem tools and the fax engine use.
//
// COM numbers map to device paths through the [Ports] section of QV.INI in the
// data home (PortDevicePath).  Failures are raised as EQvException carrying the
// negative code.
//
// Threads: the component is used from one "owner" thread.  Its OnTrigger...
// events run on the CallTarget given to SetEventTarget (normally the GUI
// thread, waiting at most 3000 ms per message), or on the dispatch thread when
// none is given.  Handlers that the fax engine registers with
// AddTriggerHandler always run on the dispatch thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fax/port/dispatcher.h"
#include "fax/port/portdefs.h"

namespace qv {

// The device path of COM`comNumber`: QV.INI [Ports] COMn, else the built-in
// defaults for COM1 to COM6 (/dev/ttyS0, /dev/ttyS1, /dev/ttyUSB0,
// /dev/ttyACM0, /dev/ttyS2, /dev/ttyS3); "" when there is neither.
std::string PortDevicePath(uint16_t comNumber);

// The COM numbers 1 to 50 whose device exists (for the port selection dialog).
std::vector<uint16_t> ExistingPorts();

class TQvBaseComponent {
 public:
  virtual ~TQvBaseComponent() = default;
  std::string EngineVersion() const { return "v2.56"; }
  void SetEngineVersion(const std::string&) {}  // read-only: writing does nothing
};

class TQvCustomComPort;

using TTriggerEvent = std::function<void(TQvCustomComPort& cp, uint16_t msg, uint16_t triggerHandle, uint32_t data)>;
using TTriggerAvailEvent = std::function<void(TQvCustomComPort& cp, uint16_t count)>;
using TTriggerHandleEvent = std::function<void(TQvCustomComPort& cp, uint16_t triggerHandle)>;
using TTriggerLineErrorEvent = std::function<void(TQvCustomComPort& cp, uint16_t error, bool lineBreak)>;
using TNotifyEvent = std::function<void(TQvCustomComPort& sender)>;
using TWaitCharEvent = std::function<void(TQvCustomComPort& cp, uint8_t c)>;

class TQvCustomComPort : public TQvBaseComponent {
 public:
  TQvCustomComPort();
  ~TQvCustomComPort() override;
  TQvCustomComPort(const TQvCustomComPort&) = delete;
  TQvCustomComPort& operator=(const TQvCustomComPort&) = delete;

  // --- properties -----------------------------------------------------------
  TDeviceLayer DeviceLayer() const { return deviceLayer_; }
  void SetDeviceLayer(TDeviceLayer v) { deviceLayer_ = v; }
  uint16_t ComNumber() const { return comNumber_; }
  // On an open port: closes it and reopens the new one with the same tracing,
  // logging, triggers and handlers.
  void SetComNumber(uint16_t v);
  int32_t Baud() const { return baud_; }
  void SetBaud(int32_t v);
  bool PromptForPort() const { return promptForPort_; }
  void SetPromptForPort(bool v) { promptForPort_ = v; }
  TParity Parity() const { return parity_; }
  void SetParity(TParity v);
  uint16_t DataBits() const { return dataBits_; }
  void SetDataBits(uint16_t v);
  uint16_t StopBits() const { return stopBits_; }
  void SetStopBits(uint16_t v);
  uint16_t InSize() const { return inSize_; }
  void SetInSize(uint16_t v) { inSize_ = v; }
  uint16_t OutSize() const { return outSize_; }
  void SetOutSize(uint16_t v) { outSize_ = v; }  // takes effect at the next open
  bool AutoOpen() const { return autoOpen_; }
  void SetAutoOpen(bool v) { autoOpen_ = v; }
  bool Open() const { return open_; }
  void SetOpen(bool v);
  bool DTR() const { return dtr_; }
  void SetDTR(bool v);
  bool RTS() const { return rts_; }
  void SetRTS(bool v);
  uint8_t HWFlowOptions() const { return hwFlow_; }
  void SetHWFlowOptions(uint8_t v);
  TSWFlowOptions SWFlowOptions() const { return swFlow_; }
  void SetSWFlowOptions(TSWFlowOptions v);
  uint8_t XOnChar() const { return xon_; }
  void SetXOnChar(uint8_t v);
  uint8_t XOffChar() const { return xoff_; }
  void SetXOffChar(uint8_t v);
  uint16_t BufferFull() const { return bufferFull_; }
  void SetBufferFull(uint16_t v);
  uint16_t BufferResume() const { return bufferResume_; }
  void SetBufferResume(uint16_t v);
  // tlOn and tlPause stay; tlDump, tlAppend and tlOff leave the property tlOff.
  TTraceLogState Tracing() const { return tracing_; }
  void SetTracing(TTraceLogState v);
  uint32_t TraceSize() const { return traceSize_; }
  void SetTraceSize(uint32_t v) { traceSize_ = v; }
  const std::string& TraceName() const { return traceName_; }
  void SetTraceName(const std::string& v) { traceName_ = v.substr(0, 255); }
  bool TraceHex() const { return traceHex_; }
  void SetTraceHex(bool v) { traceHex_ = v; }
  TTraceLogState Logging() const { return logging_; }
  void SetLogging(TTraceLogState v);
  uint32_t LogSize() const { return logSize_; }
  void SetLogSize(uint32_t v) { logSize_ = v; }
  const std::string& LogName() const { return logName_; }
  void SetLogName(const std::string& v) { logName_ = v.substr(0, 255); }
  bool LogHex() const { return logHex_; }
  void SetLogHex(bool v) { logHex_ = v; }
  bool UseMSRShadow() const { return useMSRShadow_; }
  void SetUseMSRShadow(bool v) { useMSRShadow_ = v; }
  bool UseEventWord() const { return useEventWord_; }
  void SetUseEventWord(bool v);
  uint16_t CommNotificationLevel() const { return commNotificationLevel_; }
  void SetCommNotificationLevel(uint16_t v) { commNotificationLevel_ = v; }
  TTapiMode TapiMode() const { return tapiMode_; }
  void SetTapiMode(TTapiMode v) { tapiMode_ = v; }
  bool RS485Mode() const { return rs485_; }
  void SetRS485Mode(bool v);
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t v) { tag_ = v; }
  int ThreadBoost() const { return threadBoost_; }
  void SetThreadBoost(int v);

  // --- events -------------------------------------------------------------
  // Assigning any OnTrigger... event makes the dispatcher deliver to this
  // component even when nothing else is registered.
  void SetOnTrigger(TTriggerEvent e);
  void SetOnTriggerAvail(TTriggerAvailEvent e);
  void SetOnTriggerData(TTriggerHandleEvent e);
  void SetOnTriggerStatus(TTriggerHandleEvent e);
  void SetOnTriggerTimer(TTriggerHandleEvent e);
  void SetOnTriggerLineError(TTriggerLineErrorEvent e);
  void SetOnTriggerModemStatus(TNotifyEvent e);
  void SetOnTriggerOutbuffFree(TNotifyEvent e);
  void SetOnTriggerOutbuffUsed(TNotifyEvent e);
  void SetOnTriggerOutSent(TNotifyEvent e);
  void SetOnWaitChar(TWaitCharEvent e) { onWaitChar_ = std::move(e); }
  void SetOnPortOpen(TNotifyEvent e) { onPortOpen_ = std::move(e); }
  void SetOnPortClose(TNotifyEvent e) { onPortClose_ = std::move(e); }

  // Where the OnTrigger... events run (null: on the dispatch thread).
  void SetEventTarget(CallTarget* target) { eventTarget_ = target; }

  // --- hooks the application sets -------------------------------------------
  // Asks the user for a port when ComNumber is 0 at open; false: cancelled.
  void SetPortPrompt(std::function<bool(uint16_t& comNumber)> prompt) { portPrompt_ = std::move(prompt); }
  // Makes the dispatcher instead of the built-in device layer.
  void SetDispatcherFactory(std::function<std::unique_ptr<TQvBaseDispatcher>()> f) { factory_ = std::move(f); }
  // Lets the application handle its messages during WaitForString with Yield;
  // returns false when the application is terminating.
  void SetYieldHook(std::function<bool()> hook) { yieldHook_ = std::move(hook); }
  const std::function<bool()>& YieldHook() const { return yieldHook_; }
  // A design-time copy: PutString does nothing, WaitForString returns true.
  void SetDesigning(bool v) { designing_ = v; }

  // Users told when the port opens (true) and closes (false).
  void RegisterUser(const void* owner, std::function<void(bool opened)> callback);
  void DeregisterUser(const void* owner);

  // --- operations -----------------------------------------------------------
  void PutString(const std::string& s);
  void PutBlock(const void* data, size_t len);
  void PutChar(uint8_t c);
  uint8_t GetChar();
  void GetBlock(void* buf, size_t len);
  uint8_t PeekChar(uint32_t index);
  bool CharReady();
  uint32_t InBuffUsed();
  uint32_t OutBuffUsed();
  uint32_t OutBuffFree();
  void FlushInBuffer();
  void FlushOutBuffer();
  void SetAvailTrigger(uint16_t minCount);
  uint16_t AddTimerTrigger();
  uint16_t AddStatusTrigger(uint16_t kind);
  void SetTimerTrigger(uint16_t handle, int32_t ticks, bool activate);
  void SetStatusTrigger(uint16_t handle, uint16_t value, bool activate);
  void RemoveTrigger(uint16_t handle);
  // A procedure handler on the dispatch thread (the fax engine's); returns its id.
  int AddTriggerHandler(TriggerProc proc);
  void RemoveTriggerHandler(int id);
  // True when `s` arrived within `timeout` ticks.  No triggers run meanwhile.
  bool WaitForString(const std::string& s, int32_t timeout, bool yield, bool ignoreCase);
  void AddTraceEntry(char kind, uint8_t c);
  void AddLogEntry(uint8_t type, uint8_t subtype, uint32_t data, const void* extra, size_t len);
  uint8_t ModemStatus();

  // The dispatcher; opens the port first when closed and AutoOpen is on.
  TQvBaseDispatcher& Dispatcher();
  bool HasDispatcher() const { return dispatcher_ != nullptr; }

 private:
  enum class State : uint8_t { Closed, Closing, Open };
  void OpenPort();
  void ClosePort();
  void ApplySettings();
  void ApplyLine();
  void ApplyHWFlow();
  void ApplySWFlow();
  void UpdateForce();
  void HandleTrigger(uint16_t msg, uint16_t wParam, uint32_t lParam);
  void NotifyUsers(bool opened);

  TDeviceLayer deviceLayer_ = TDeviceLayer::dlWin32;
  uint16_t comNumber_ = 0;
  int32_t baud_ = 19200;
  bool promptForPort_ = true;
  TParity parity_ = TParity::pNone;
  uint16_t dataBits_ = 8;
  uint16_t stopBits_ = 1;
  uint16_t inSize_ = 4096;
  uint16_t outSize_ = 4096;
  bool autoOpen_ = true;
  bool open_ = false;
  bool dtr_ = true, rts_ = true;
  uint8_t hwFlow_ = 0;
  TSWFlowOptions swFlow_ = TSWFlowOptions::swfNone;
  uint8_t xon_ = 17, xoff_ = 19;
  uint16_t bufferFull_ = 0, bufferResume_ = 0;
  TTraceLogState tracing_ = TTraceLogState::tlOff;
  uint32_t traceSize_ = 10000;
  std::string traceName_ = "QVCOMM.TRC";
  bool traceHex_ = true;
  TTraceLogState logging_ = TTraceLogState::tlOff;
  uint32_t logSize_ = 10000;
  std::string logName_ = "QVCOMM.LOG";
  bool logHex_ = true;
  bool useMSRShadow_ = true, useEventWord_ = true;
  uint16_t commNotificationLevel_ = 10;
  TTapiMode tapiMode_ = TTapiMode::tmAuto;
  bool rs485_ = false;
  int32_t tag_ = 0;
  int threadBoost_ = 0;
  bool designing_ = false;

  TTriggerEvent onTrigger_;
  TTriggerAvailEvent onTriggerAvail_;
  TTriggerHandleEvent onTriggerData_, onTriggerStatus_, onTriggerTimer_;
  TTriggerLineErrorEvent onTriggerLineError_;
  TNotifyEvent onTriggerModemStatus_, onTriggerOutbuffFree_, onTriggerOutbuffUsed_, onTriggerOutSent_;
  TWaitCharEvent onWaitChar_;
  TNotifyEvent onPortOpen_, onPortClose_;

  CallTarget* eventTarget_ = nullptr;
  std::function<bool(uint16_t&)> portPrompt_;
  std::function<std::unique_ptr<TQvBaseDispatcher>()> factory_;
  std::function<bool()> yieldHook_;

  struct User {
    const void* owner;
    std::function<void(bool)> callback;
  };
  std::vector<User> users_;

  std::atomic<State> state_{State::Closed};
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<TQvBaseDispatcher> dispatcher_;
  int windowHandlerId_ = 0;
  std::shared_ptr<TQvBaseDispatcher::TSavedTriggers> saved_;
};

// The component as forms place it; all of TQvCustomComPort is public.
class TQvComPort : public TQvCustomComPort {
 public:
  using TQvCustomComPort::TQvCustomComPort;
};

}  // namespace qv
