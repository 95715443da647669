// The dispatcher behind a serial port component: it owns the open device,
// buffers incoming data in an 8192-byte input ring and outgoing data in an
// output ring, and raises triggers (data available, timers, line and modem
// status, output levels) to registered handlers.  Three worker threads do the
// work: the comm thread waits for device events and takes incoming data into
// the input ring, the dispatch thread checks triggers and runs the handlers,
// and the output thread writes.
//
// The device itself is reached through the protected virtual "device layer"
// below; TQvPosixDispatcher (posixdispatcher.h) is the termios one.
//
// Trigger API, as the fax session engine uses it
// -----------------------------------------------
// * Handlers have the form TriggerProc(msg, wParam, lParam).
//     msg  kTriggerAvail  wParam = number of unread bytes
//          kTriggerTimer  wParam = timer trigger handle
//          kTriggerStatus wParam = status trigger handle (kind in the low 3 bits)
//     lParam: low word = measured value of an output-free/-used status trigger
//             (0 otherwise), high word = the dispatcher's Index().
// * Procedure handlers (RegisterProcTriggerHandler) run on the dispatch thread,
//   one trigger at a time, never concurrently with each other.  The engine's
//   state machines are procedure handlers.
// * Event handlers run on the dispatch thread too, or on a CallTarget's thread
//   when one is given (waiting at most 3000 ms for it).  Window handlers are the
//   components' own receivers (see TQvComPort).
// * Order of one delivery: event handlers, procedure handlers, window handlers.
// * Inside an avail delivery GetChar/GetBlock/PeekChar read ahead: each handler sees the
//   same unread bytes from the start; after all handlers the input is advanced
//   by the most bytes any handler took.  A handler that takes fewer bytes than
//   announced leaves the rest for later (and no second avail message comes for
//   the same data; it comes with the next arrival).
// * Triggers and handlers may be added, changed or removed from inside a
//   handler; a removal during a delivery takes effect when the delivery ends.
// * Timer triggers: AddTimerTrigger, then SetTimerTrigger(h, ticks, true) to
//   start (55 ms ticks, checked at least every 50 ms); a timer fires once and
//   stays inactive until set again.  Status triggers likewise fire once per
//   SetStatusTrigger(h, value, true).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fax/port/portdefs.h"

namespace qv {

class CallTarget;

using TriggerProc = std::function<void(uint16_t msg, uint16_t wParam, uint32_t lParam)>;

// Line settings as the device layer reads and writes them.
struct TLineSettings {
  int32_t baud = 19200;
  TParity parity = TParity::pNone;
  uint16_t dataBits = 8;
  uint16_t stopBits = 1;  // 1, 2 (5 data bits: 1.5)
  bool operator==(const TLineSettings&) const = default;
};

// Comm event bits the device layer reports.
constexpr uint32_t evRxChar = 0x0001;
constexpr uint32_t evCTS = 0x0008;
constexpr uint32_t evDSR = 0x0010;
constexpr uint32_t evRLSD = 0x0020;
constexpr uint32_t evBreak = 0x0040;
constexpr uint32_t evErr = 0x0080;
constexpr uint32_t evRing = 0x0100;

// A one-shot signal with auto reset, the threads' hand-over points.  Setting
// it makes a system call only when a thread is asleep in Wait, so a thread
// that is busy anyway costs its signallers next to nothing.
class AutoEvent {
 public:
  void Set();
  // Waits up to timeoutMs (negative: without limit); true when it was set.
  bool Wait(int timeoutMs);
  void Reset();

 private:
  std::atomic<uint32_t> state_{0};    // 1: set (the futex word)
  std::atomic<uint32_t> sleepers_{0};  // threads inside the futex wait
};

class TQvBaseDispatcher {
 public:
  TQvBaseDispatcher();
  virtual ~TQvBaseDispatcher();
  TQvBaseDispatcher(const TQvBaseDispatcher&) = delete;
  TQvBaseDispatcher& operator=(const TQvBaseDispatcher&) = delete;

  // Opens `device`, applies the line settings, DTR and RTS and starts the three
  // threads.  0 or a negative code; on failure the device is closed again.
  int InitPort(const std::string& device, const TLineSettings& line, uint16_t inSize,
               uint16_t outSize, bool dtr, bool rts);
  // Flushes both rings, closes the device and stops the threads.
  void DonePort();
  bool IsOpen() const { return open_; }
  // Slot in the process-wide table of dispatchers (high word of lParam).
  uint16_t Index() const { return index_; }

  // --- data ---------------------------------------------------------------
  int PutBlock(const void* data, size_t len);  // 0, 3006 when it does not fit
  int PutString(std::string_view s) { return PutBlock(s.data(), s.size()); }
  int PutChar(uint8_t c) { return PutBlock(&c, 1); }
  int GetChar(uint8_t& c);                      // 0 or 3007
  // Takes exactly `len` unread bytes (reading ahead inside a delivery like
  // GetChar); 3005 without taking any when fewer are there.
  int GetBlock(void* buf, size_t len);
  int PeekChar(uint8_t& c, uint32_t index);     // index 1 = next unread byte
  bool CharReady();
  // When bytes last came in from the device (the millisecond clock), so that
  // a pause after the device's answer can count from its arrival.
  int64_t LastInputMs() const { return lastInputMs_.load(std::memory_order_relaxed); }
  uint32_t InBuffUsed();
  uint32_t OutBuffUsed();
  uint32_t OutBuffFree();
  int FlushInBuffer();
  int FlushOutBuffer();

  // --- line ---------------------------------------------------------------
  // Parity 5 (as a number), data bits 9 and baud 0 keep the current value.
  int SetLine(int32_t baud, uint8_t parity, uint16_t dataBits, uint16_t stopBits);
  TLineSettings Line();
  int SetDTR(bool on);
  int SetRTS(bool on);
  int SetHWFlowOptions(uint8_t options, uint16_t bufferFull, uint16_t bufferResume);
  int SetSWFlowOptions(TSWFlowOptions options, uint16_t bufferFull, uint16_t bufferResume,
                       uint8_t xon, uint8_t xoff);
  int SetRS485Mode(bool on);
  // The modem-status byte; the delta bits are cleared by reading.
  uint8_t ModemStatus();
  uint16_t LineErrors();
  // Raises the worker threads' scheduling priority by `boost` steps (the output
  // thread one more in RS485 mode).  Raising needs the right to (CAP_SYS_NICE);
  // without it the threads keep their priority.
  void SetThreadBoost(int boost);
  void SetOptionFlag(uint32_t flag, bool on);
  uint32_t OptionFlags() const { return options_; }

  // --- triggers -----------------------------------------------------------
  int SetAvailTrigger(uint16_t minCount);
  int AddTimerTrigger();                 // handle or negative
  int AddStatusTrigger(uint16_t kind);   // handle (kind in low bits) or negative
  int SetTimerTrigger(uint16_t handle, int32_t ticks, bool activate);
  int SetStatusTrigger(uint16_t handle, uint16_t value, bool activate);
  int RemoveTrigger(uint16_t handle);
  // A status trigger's value; for the line kind after firing: the error bits seen.
  int StatusTriggerValue(uint16_t handle, uint16_t& value);

  // --- handlers -----------------------------------------------------------
  // Each returns an id (> 0) for DeregisterTriggerHandler.
  int RegisterProcTriggerHandler(TriggerProc proc);
  // With `syncTarget` the handler runs on that target's thread.
  int RegisterEventTriggerHandler(TriggerProc proc, CallTarget* syncTarget);
  // A component's receiver; `target` may be null (then it runs on the dispatch thread).
  int RegisterWindowTriggerHandler(TriggerProc proc, CallTarget* target);
  int DeregisterTriggerHandler(int id);
  // Delivers even when only one window handler is registered (the component's
  // own, while any of its trigger events is assigned).
  void SetForceWindowDispatch(bool force);

  // Triggers and handlers, kept across a close and reopen.
  struct TSavedTriggers;
  std::shared_ptr<TSavedTriggers> SaveTriggers();
  void RestoreTriggers(const std::shared_ptr<TSavedTriggers>& saved);

  // Keeps triggers from running (WaitForString); returns the previous value.
  bool SetDispatchingNow(bool on);
  // True while a trigger is being delivered.
  bool Delivering() const { return delivering_; }
  bool OnDispatchThread() const;
  // Whether the last avail delivery's handlers took exactly the announced count.
  bool LastAvailDeliveryOk() const { return lastAvailOk_; }

  // --- trace and log --------------------------------------------------------
  int SetTracing(TTraceLogState state, uint32_t size, const std::string& fileName, bool hex);
  int SetLogging(TTraceLogState state, uint32_t size, const std::string& fileName, bool hex);
  bool TracingOn() const;
  bool LoggingOn() const;
  void AddTraceEntry(char kind, uint8_t c);
  void AddLogEntry(uint8_t type, uint8_t subtype, uint32_t data, const void* extra, size_t len);
  // Names for fax engine log subtypes (30 and up).
  static void SetLogSubtypeNamer(std::function<std::string(uint8_t subtype)> namer);
  // Where exceptions thrown by handlers are reported (default: stderr).
  static void SetExceptionReporter(std::function<void(const std::string&)> reporter);

  // Milliseconds since the port was opened (log time stamps).
  uint32_t ElapsedMs() const;

 protected:
  // --- device layer -------------------------------------------------------
  // Opens the named device for exclusive use: 0 or negative.
  virtual int OpenDevice(const std::string& name) = 0;
  virtual void CloseDevice() = 0;
  // Reads up to n bytes without waiting: count, 0 when nothing, negative on error.
  virtual int ReadDevice(uint8_t* buf, size_t n) = 0;
  // Writes without waiting: count (0 when the device takes nothing now) or negative.
  virtual int WriteDevice(const uint8_t* buf, size_t n) = 0;
  // The same for a ring's two pieces in one go (the second may be empty): the
  // count, as if the pieces were one buffer.  By default two calls of the above;
  // a device layer may do it in one system call.
  virtual int ReadDeviceSplit(uint8_t* a, size_t na, uint8_t* b, size_t nb);
  virtual int WriteDeviceSplit(const uint8_t* a, size_t na, const uint8_t* b, size_t nb);
  // Waits until the device can take output, WakeOutput() is called or timeoutMs pass.
  virtual void WaitWritable(int timeoutMs) = 0;
  virtual void WakeOutput() = 0;
  virtual int BytesWaiting() = 0;
  // Comm thread: waits up to about 50 ms for something to happen; returns ev* bits
  // (0: nothing).  Input is only watched when `wantInput`.  WakeComm() ends it.
  virtual uint32_t WaitCommEvent(bool wantInput) = 0;
  virtual void WakeComm() = 0;
  virtual int ReadLineSettings(TLineSettings& line) = 0;
  virtual int WriteLineSettings(const TLineSettings& line) = 0;
  virtual int SetModemLine(bool dtr, bool on) = 0;  // dtr false: RTS
  // The line states as msCTS | msDSR | msRI | msDCD.
  virtual uint8_t ReadModemLines() = 0;
  // Line errors since the last call, as le* bits.
  virtual uint16_t ReadLineErrorBits() = 0;
  virtual void PurgeDevice(bool input, bool output) = 0;
  virtual int SetDeviceFlow(uint8_t hwOptions, TSWFlowOptions swOptions, uint8_t xon,
                            uint8_t xoff) = 0;
  virtual int SetDeviceRS485(bool on) = 0;

 private:
  struct TimerTrigger {
    uint16_t handle;
    int64_t startMs = 0, expiryMs = 0;
    int32_t ticks = 0;
    bool active = false, deleted = false;
  };
  struct StatusTrigger {
    uint16_t handle;
    uint16_t kind;
    uint16_t value = 0;
    uint8_t snapshot = 0;
    bool active = false, fired = false, deleted = false;
  };
  enum class HandlerKind : uint8_t { Window, Proc, Event };
  struct Handler {
    int id;
    HandlerKind kind;
    // Shared, so that a delivery's copy of the handler list allocates nothing.
    std::shared_ptr<const TriggerProc> proc;
    CallTarget* target = nullptr;
    bool deleted = false;
  };

  void StartDispatcher();
  void StopDispatcher();
  void CommThread();
  void DispatchThread();
  void OutputThread();
  void ProcessCommEvent(uint32_t mask);
  void WakeDispatch();
  void UpdateOutputWatch();
  bool OutputTriggerDue();
  void RoomAgain();
  void ReadIntoRing();
  void RefreshModemStatus();
  bool CheckStatusTriggers();
  bool CheckTimerTriggers();
  bool CheckAvailTrigger();
  void RunStatusTriggers();
  bool Deliver(uint16_t msg, uint16_t wParam, uint32_t lParam);
  bool CallHandler(const Handler& h, uint16_t msg, uint16_t wParam, uint32_t lParam);
  void PurgeDeleted();
  uint16_t NewHandle();
  uint32_t UnreadLocked() const;
  void ReleaseRings();
  void UpdateReceiveThrottle();
  int DumpTrace(bool append);
  int DumpLog(bool append);
  std::string FormatBytes(const uint8_t* p, size_t n, bool hex, size_t& column) const;

  uint16_t index_ = 0;
  std::atomic<bool> open_{false};
  TLineSettings line_;
  uint16_t lineErrors_ = 0;
  uint8_t modemStatus_ = 0;
  std::atomic<bool> ringFlag_{false};
  uint32_t options_ = 0;
  std::atomic<int> threadBoost_{0};
  std::atomic<int> commTid_{0}, dispTid_{0}, outTid_{0};
  void ApplyBoost();
  std::atomic<uint8_t> hwFlow_{0};  // read by the output thread
  TSWFlowOptions swFlow_ = TSWFlowOptions::swfNone;
  uint8_t xon_ = 17, xoff_ = 19;
  uint16_t bufferFull_ = 0, bufferResume_ = 0;
  std::atomic<bool> throttled_{false};
  bool dtrOn_ = true, rtsOn_ = true;
  std::atomic<bool> rs485_{false};

  // Input ring (input lock).
  std::mutex inLock_;
  std::vector<uint8_t> inBuf_;
  uint32_t inHead_ = 0, inTail_ = 0;
  bool inFull_ = false;
  uint64_t inTotal_ = 0;  // bytes ever put into the ring: the avail "position"
  std::atomic<int64_t> lastInputMs_{0};
  bool readAheadMode_ = false;
  uint32_t readAhead_ = 0, maxReadAhead_ = 0;

  // Output ring (output lock).
  std::mutex outLock_;
  std::vector<uint8_t> outBuf_;
  uint32_t outHead_ = 0, outTail_ = 0;
  bool outFull_ = false;

  // Output thread signalling: output-ready and output-flush.
  std::mutex outSigLock_;
  AutoEvent outSig_;
  bool outReady_ = false, outFlush_ = false;
  AutoEvent ack_;

  // Main lock: line settings, triggers, handlers, trace and log.
  std::recursive_mutex mainLock_;
  uint16_t availMin_ = 0;
  uint64_t availReported_ = 0;
  std::vector<TimerTrigger> timers_;
  std::vector<StatusTrigger> statuses_;
  std::vector<Handler> handlers_;
  int nextHandlerId_ = 1;
  uint32_t handleCounter_ = 1;
  bool forceWindows_ = false;
  bool deletionsPending_ = false;
  // The handlers of the delivery under way (dispatch thread only), kept to
  // spare an allocation per delivery.
  std::vector<Handler> deliveryList_;
  // The triggers found due by one check (dispatch thread only), kept likewise.
  struct StatusFire {
    uint16_t handle, measured;
  };
  std::vector<StatusFire> statusFires_;
  std::vector<uint16_t> timerFires_;
  std::atomic<bool> delivering_{false};
  std::atomic<bool> suppress_{false};
  std::atomic<bool> dataSent_{false};
  // The armed output triggers' levels, for the output thread (-1: none).
  std::atomic<int32_t> watchFree_{-1}, watchUsed_{-1};
  std::atomic<bool> watchSent_{false};
  std::atomic<bool> lastAvailOk_{true};

  std::atomic<bool> kill_{false};
  std::atomic<int> running_{0};
  std::atomic<bool> started_{false};
  AutoEvent commEventReady_;
  std::atomic<uint32_t> pendingMask_{0};
  std::thread commThread_, dispThread_, outThread_;
  std::thread::id dispThreadId_;
  int64_t openMs_ = 0;

  // Trace: entries of (kind, byte).  Log: whole entries, oldest dropped first.
  std::atomic<TTraceLogState> traceState_{TTraceLogState::tlOff};
  std::vector<uint16_t> trace_;
  size_t traceStart_ = 0, traceCount_ = 0;
  std::string traceName_ = "QVCOMM.TRC";
  bool traceHex_ = true;
  std::atomic<TTraceLogState> logState_{TTraceLogState::tlOff};
  std::deque<std::vector<uint8_t>> log_;
  size_t logBytes_ = 0, logSize_ = 0;
  std::string logName_ = "QVCOMM.LOG";
  bool logHex_ = true;
};

}  // namespace qv
