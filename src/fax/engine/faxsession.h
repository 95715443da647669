// The common frame of a fax session: the session data, the trigger loop the
// dispatcher runs as a procedure handler, the response collector, commands
// and WaitForOK, class detection, baud switching, page-data output with DLE
// doubling, header-line tokens and hang-up.  TFaxSender (sendfax.h) and
// TFaxReceiver (recvfax.h) add their state machines.
//
// The engine has no thread of its own: StateProc runs on the dispatcher's
// dispatch thread, one trigger at a time.  It reports to its component
// through a notifier (the component turns it into a cross-thread call with a
// 1000 ms time-out).  Every pause the engine makes goes through a TFaxClock,
// so tests run the machines with a fast clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fax/engine/faxdefs.h"
#include "fax/engine/hdlc.h"
#include "fax/engine/responses.h"
#include "fax/port/dispatcher.h"
#include "platform/ticks.h"

namespace qv {

// Time as the engine sees it.  The default reads the steady clock and sleeps.
class TFaxClock {
 public:
  virtual ~TFaxClock() = default;
  virtual int64_t NowMs() { return qv::NowMs(); }
  virtual void DelayMs(int ms);
};
TFaxClock& RealFaxClock();

// Data of both directions.
struct FaxCommonData {
  // Trigger and timer handles (0 when not allocated).
  uint16_t StatusTimer = 0, MainTimer = 0, OutFreeTrigger = 0, OutUsedTrigger = 0,
           ModemTrigger = 0;
  int32_t StatusInterval = 1;  // seconds
  TQvBaseDispatcher* Dispatcher = nullptr;
  bool InProgress = false;
  int32_t DialAttempts = 3;
  int32_t DialAttempt = 0;
  int32_t DialRetryWait = SecsToTicks(60);  // ticks
  uint32_t Options = 0;                     // foAbortNoConnect, foExitOnError, foSoftwareFlow
  int32_t FaxProgress = 0;
  int32_t FaxError = 0;  // 0 or a negative code
  int32_t CurrentPage = 0, TotalPages = 0, CoverCount = 0;
  uint32_t BytesTransferred = 0, PageLength = 0;
  TFaxClass ClassInUse = fcUnknown;
  TFaxClass FaxClass = fcDetect;  // what the component asked for
  std::string StationID, RemoteID, DestinationDir, FaxFileName, CoverFileName, PhoneNumber,
      HeaderSender, HeaderRecipient, HeaderTitle;
  std::string FaxFileExt = "APF";
  bool HandlerRegistered = false;
};

// Class 1/2 modem data.
struct ModemSessionData {
  bool ToneDial = true, BlindDial = false, DetectBusy = true;
  int32_t DesiredBPS = 9600;
  char ECMChar = '0';
  int32_t AnswerOnRing = 1;
  char FaxAndDataChar = '0';
  int32_t InitBaud = 0, NormalBaud = 0;
  // Time-outs in ticks.
  int32_t ResponseTimeout = 182;  // 10 s
  int32_t PageTimeout = 1092;     // 60 s
  int32_t DialWait = 1092;        // 60 s, dial or answer
  std::string InitString = "ATE0Q0V1X4S0=0S2=43";
  std::string ModemInit;   // the user's, up to 40 characters
  std::string DialPrefix;  // up to 40
  // Session parameters.
  TSessionParams Session;
  bool RemoteFine = true, RemoteWide = false;
  char ResChar = '0', PrevResChar = '0';
  TClass2Table Table;
  // Class 2 / 2.0: the modem's answer to the capabilities question ("" when
  // it gave none), which tells the codings and error correction it offers.
  std::string Class2Caps;
  // The data format and error correction to ask it for.
  TClass2Coding Class2Coding() const {
    if (Class2Caps.empty()) return {'0', ECMChar};
    return ChooseClass2Coding(Class2Caps, ECMChar == '1');
  }
  int HangupCode = 0;
  bool MorePages = false;
  bool ModemInitialised = false;
  int PageRetries = 0;
  bool AtInitBaud = true;  // which of InitBaud / NormalBaud is set
};

// The modem init string for the dial options.
std::string ModemInitString(bool blindDial, bool detectBusy);

// The component's side of the messages: returns the reply (0 without one).
using TFaxNotifier = std::function<int32_t(uint16_t msg, int32_t param)>;

class TFaxSession {
 public:
  explicit TFaxSession(bool sending);
  virtual ~TFaxSession();
  TFaxSession(const TFaxSession&) = delete;
  TFaxSession& operator=(const TFaxSession&) = delete;

  FaxCommonData Common;
  ModemSessionData Modem;
  // Session control.
  int32_t MaxSendCount = 50;
  int32_t BufferMinimum = 1000;
  int32_t PageRetryLimit = 2;
  std::string HeaderLine;
  bool OneFax = false, ConstantStatus = false;
  int32_t NamingMode = 1;
  // Answer to 0x7EA4: the component writes the receive file's name here.
  std::string ReceiveName;

  void SetNotifier(TFaxNotifier n) { notifier_ = std::move(n); }
  void SetClock(TFaxClock* clock) { clock_ = clock ? clock : &RealFaxClock(); }
  TFaxClock& Clock() { return *clock_; }
  // Runs while the engine waits synchronously (WaitForOK, class detection):
  // the component's message pump, so that its windows stay responsive and a
  // Cancel pressed meanwhile gets through.  Returns false when the
  // application is terminating, which ends the wait like a cancel.
  void SetYield(std::function<bool()> y) { yield_ = std::move(y); }

  void Bind(TQvBaseDispatcher* d) { Common.Dispatcher = d; }
  // Sets up the triggers, runs the initialisation, registers the state
  // procedure and runs it once.  0, or the negative error that ended it.
  int StartFax();
  // Removes the session's triggers and handler and posts the finish.
  void FinishFax();
  // Cancels a running session (any thread): the state machine ends the
  // call with 6005 on its next pass, which this call brings about at once.
  // During the synchronous set-up (and a class query) it ends the wait for
  // the modem's answer.
  void Cancel();
  // Cuts the session off its dispatcher and its component for good: waits
  // for a pass of the state procedure under way to end, removes the
  // triggers and handler, and drops every later report.  The derived
  // machines call it first thing in their destructors, so that no pass runs
  // on a half-destroyed object.
  void Detach();
  bool Running() const { return running_; }
  int State() const { return state_; }
  bool Sending() const { return sending_; }

  // The procedure handler the dispatcher runs.
  void StateProc(uint16_t msg, uint16_t wParam, uint32_t lParam);

  // --- synchronous modem dialogue (dispatching suppressed meanwhile) -------
  // Sends `s` and collects lines until the response time-out: the echo is
  // skipped, "ERROR" gives false, "OK" true, any other line is followed by
  // one more line (true when it comes in time).  lastLine_ keeps the last.
  bool WaitForOK(const std::string& s);
  // Sends `s` and reads lines until "OK" or "ERROR" (or the response
  // time-out); returns the last line holding a comma (the list a "=?"
  // question is answered with), "" when none came.  Other lines (a RING)
  // are skipped.
  std::string AskList(const std::string& s);
  // Detects the classes the modem offers (bits 1 << fcClass...).  With
  // `sendInit` the init string goes first.  0 when none is found.
  uint8_t DetectClasses(bool sendInit);
  // The application's question for the classes outside a session: no init
  // string first; a Cancel meanwhile ends it with what was found (0).
  uint8_t QueryClasses();
  // The class a fax call uses for the detected set (fcUnknown: none).
  static TFaxClass BestClass(uint8_t classes);

  // --- pieces tests use directly ------------------------------------------
  void SendCommand(const std::string& s);
  // Writes page data with every DLE doubled (pieces of at most 8192).
  int SendData(const uint8_t* data, size_t n);
  // Header-line tokens expanded ($D $T $I $F $R $S $N $P).
  std::string ExpandTokens(const std::string& text) const;
  const std::string& LastLine() const { return lastLine_; }

 protected:
  enum class Wait { Continue, Response, Trigger, Data };
  virtual int InitProc() = 0;
  virtual void RunState() = 0;
  virtual Wait StateWait(int state) const = 0;
  // A main-timer trigger in a response-waiting state.
  virtual void OnTimeout() = 0;
  // A completed response line: false when the frame already handled it (error).
  virtual bool CheckLine() = 0;
  virtual void OnCancel() = 0;
  virtual uint8_t LogSubtype() const = 0;

  void SetState(int s) { state_ = s; }
  void SetProgress(int p);
  // Records the error, reports it (0x7EA6) and leaves for the abort state.
  void Fail(int code);
  virtual int AbortState() const = 0;
  int32_t Notify(uint16_t msg, int32_t param);
  void SendStatus(bool first, bool last);
  void LogCode(TFaxLogCode code) { Notify(kFaxMsgLog, code); }
  void ArmMain(int32_t ticks);
  void StopMain();
  void ArmOutFree(uint16_t bytes);
  void ArmOutUsed(uint16_t bytes);
  void StopOutTriggers();
  // Reads characters until a line is complete; true when one is.
  bool CollectLine();
  bool CharsWaiting();
  // Bytes already waiting to go out.
  uint32_t OutUsed();
  // Writes raw bytes, waiting (in real time, up to the page time-out) for room.
  int PutOut(const uint8_t* data, size_t n);
  int PutZeros(size_t n);
  void SetBaud(int32_t baud);
  void StartBaud();      // 19200, DTR and RTS up
  void SwitchToCallSpeed();
  void SwitchBack();
  void SetSoftwareFlow(bool on, bool transmit);
  bool SoftwareFlowOn() const { return swFlowOn_; }
  bool Carrier();
  void DiscardInput();
  // Waits (in real time, at most `ms`) until the output ring is empty.
  void DrainOutput(int ms);
  void Delay(int ms) {
    clock_->DelayMs(ms);
    pauseEndMs_ = NowMs();
  }
  // Class 1: sends a command line or an HDLC frame after a pause, forgets
  // what was collected for the previous one and arms the response time-out.
  // The pause counts from the last byte exchanged with the modem (or the end
  // of the pause before it): time the answer took to reach this thread is
  // part of it, not added to it.
  void Class1Command(const std::string& s, int gapMs);
  // gapMs: the pause before the frame (20 ms; frames of a partial page
  // follow each other at once).
  void Class1SendFrame(const THdlcFrame& frame, int gapMs = 20);
  // Ends a transmission of frames at the page rate: DLE ETX alone.
  void Class1EndFrames();
  void BuildTable() { Modem.Table = TClass2Table::For(Common.ClassInUse); }
  bool IsClass2x() const { return Common.ClassInUse == fcClass2 || Common.ClassInUse == fcClass2_0; }
  void SendFirstStatusOnce();

  TQvBaseDispatcher& D() { return *Common.Dispatcher; }

  // Class 1 link state shared by both machines.
  TResponseCollector lines1_;
  THdlcCollector frames1_;
  bool frameDone1_ = false;  // a frame ended since the last command

  // Class 1: reads the modem's bytes while `more()` holds and hands each
  // whole HDLC frame to `onFrame` and each whole result line outside a
  // frame to `onLine` (a frame's bytes never count as a line).  A frame
  // that is not valid comes as an empty non-final frame.
  template <class More, class OnFrame, class OnLine>
  void CollectClass1(More more, OnFrame onFrame, OnLine onLine) {
    uint8_t c;
    while (more() && D().GetChar(c) == 0) {
      if (frames1_.Add(c)) {
        lines1_.Clear();
        // A frame that cannot be read is one that asks nothing: listened
        // past like a non-final frame of no kind once the modem's OK came.
        onFrame(frames1_.Valid() ? frames1_.Frame() : THdlcFrame{});
        continue;
      }
      if (!lines1_.Add(c) || frames1_.InFrame()) continue;
      const std::string line = lines1_.Line();
      frames1_.Clear();
      onLine(line);
    }
  }

  const std::string& Line() const { return collector_.Line(); }

  // The trigger being handled: 0 avail (or none), else a handle.
  uint16_t trigger_ = 0;
  uint32_t triggerValue_ = 0;
  bool statusShowing_ = false;
  bool cancelled_ = false;
  int failedState_ = 0;  // the state an error or cancel ended
  bool coverActive_ = false;  // the cover page is being sent
  std::string lastLine_;
  std::string otherLine_;  // WaitForOK: the reply line before "OK"

 private:
  void HandleCancel();
  bool sending_;
  int state_ = 0;
  TFaxClock* clock_;
  TFaxNotifier notifier_;
  std::function<bool()> yield_;
  // One step of a synchronous wait: lets the component's events run and
  // sleeps a millisecond; false when a cancel ends the wait.
  bool SyncWaitStep();
  TResponseCollector collector_;
  std::mutex procLock_;  // one pass of StateProc at a time
  // What the dispatcher's handler reaches the session through, so that a
  // delivery still under way when the session goes away finds nothing.
  struct Link {
    std::mutex lock;
    TFaxSession* session = nullptr;
  };
  std::shared_ptr<Link> link_;
  std::atomic<bool> cancelRequest_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> detached_{false};
  // A synchronous dialogue outside a session (SupportedFaxClasses) runs.
  std::atomic<bool> syncBusy_{false};
  bool statusPending_ = false;
  bool swFlowOn_ = false;
  int handlerId_ = 0;
  // The millisecond clock when the last pause ended and when output was last
  // written (Class1Pause counts from the latest of these and the input).
  int64_t pauseEndMs_ = 0, lastOutMs_ = 0;
  void Class1Pause(int ms);
};

}  // namespace qv
