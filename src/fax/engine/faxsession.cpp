// The common frame of the fax session: triggers, the trigger loop, the
// synchronous modem dialogue, class detection, baud switching and output.
#include "fax/engine/faxsession.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "fax/port/portlog.h"
#include "platform/asciicase.h"
#include "platform/formats.h"

namespace qv {

namespace {

constexpr int kCommandGapMs = 100;      // modems want a pause before a command
constexpr int kOutputPollMs = 2;        // while waiting for room in the output ring
constexpr size_t kMaxPiece = 8192;      // largest single write to the port
constexpr int32_t kSwitchDelayTicks = 9;

void SleepRealMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void TFaxClock::DelayMs(int ms) {
  if (ms > 0) SleepRealMs(ms);
}

TFaxClock& RealFaxClock() {
  static TFaxClock clock;
  return clock;
}

std::string ModemInitString(bool blindDial, bool detectBusy) {
  // X1: no dial-tone or busy detection; X2: dial tone only; X3: busy only; X4: both.
  const char x = blindDial ? (detectBusy ? '3' : '1') : (detectBusy ? '4' : '2');
  return std::string("ATE0Q0V1X") + x + "S0=0S2=43";
}

TFaxSession::TFaxSession(bool sending) : sending_(sending), clock_(&RealFaxClock()) {
  static std::once_flag namer;
  std::call_once(namer, [] { TQvBaseDispatcher::SetLogSubtypeNamer(FaxLogSubtypeName); });
}

TFaxSession::~TFaxSession() { Detach(); }

void TFaxSession::Detach() {
  detached_ = true;
  if (link_) {
    // Waits for a pass on the dispatch thread to end; none starts after.
    std::lock_guard lock(link_->lock);
    link_->session = nullptr;
  }
  if (running_.exchange(false) && Common.Dispatcher) {
    for (uint16_t* h : {&Common.StatusTimer, &Common.MainTimer, &Common.OutFreeTrigger, &Common.OutUsedTrigger,
                        &Common.ModemTrigger}) {
      if (*h) Common.Dispatcher->RemoveTrigger(*h);
      *h = 0;
    }
    if (handlerId_) Common.Dispatcher->DeregisterTriggerHandler(handlerId_);
    handlerId_ = 0;
  }
}

// ---------------------------------------------------------------------------
// Starting and finishing

int TFaxSession::StartFax() {
  if (!Common.Dispatcher || !Common.Dispatcher->IsOpen()) return -2007;
  if (running_) return -1002;
  Common.HandlerRegistered = false;
  Common.FaxError = 0;
  // Every session sets the modem up anew: it may have been reset, switched
  // off or talked to by another program since the last one, and edited init
  // strings take effect here.
  Modem.ModemInitialised = false;
  cancelled_ = false;
  cancelRequest_ = false;
  statusShowing_ = false;
  statusPending_ = false;
  collector_.Clear();
  D().SetAvailTrigger(1);
  const int st = D().AddTimerTrigger();
  const int mt = D().AddTimerTrigger();
  const int of = D().AddStatusTrigger(stOutBuffFree);
  const int ou = D().AddStatusTrigger(stOutBuffUsed);
  const int ms = D().AddStatusTrigger(stModem);
  Common.StatusTimer = st > 0 ? uint16_t(st) : 0;
  Common.MainTimer = mt > 0 ? uint16_t(mt) : 0;
  Common.OutFreeTrigger = of > 0 ? uint16_t(of) : 0;
  Common.OutUsedTrigger = ou > 0 ? uint16_t(ou) : 0;
  Common.ModemTrigger = ms > 0 ? uint16_t(ms) : 0;
  running_ = true;
  Common.InProgress = true;
  if (st <= 0 || mt <= 0 || of <= 0 || ou <= 0 || ms <= 0) {
    Common.FaxError = -ecNoMoreTriggers;
    Notify(kFaxMsgError, Common.FaxError);
    FinishFax();
    return -ecNoMoreTriggers;
  }
  int rc = InitProc();
  if (cancelRequest_.exchange(false)) {
    // Cancelled during the set-up dialogue.
    cancelled_ = true;
    SetProgress(fpCancel);
    rc = -ecFaxCancel;
  }
  if (rc < 0) {
    Common.FaxError = rc;
    Notify(kFaxMsgError, rc);
    FinishFax();
    return rc;
  }
  link_ = std::make_shared<Link>();
  link_->session = this;
  handlerId_ = D().RegisterProcTriggerHandler([link = link_](uint16_t msg, uint16_t w, uint32_t l) {
    std::lock_guard lock(link->lock);
    if (link->session) link->session->StateProc(msg, w, l);
  });
  Common.HandlerRegistered = handlerId_ > 0;
  StateProc(kTriggerAvail, 0, 0);
  if (running_) D().SetTimerTrigger(Common.StatusTimer, SecsToTicks(Common.StatusInterval), true);
  return 0;
}

void TFaxSession::FinishFax() {
  if (!running_) return;
  running_ = false;
  Common.InProgress = false;
  if (Common.Dispatcher) {
    for (uint16_t* h : {&Common.StatusTimer, &Common.MainTimer, &Common.OutFreeTrigger,
                        &Common.OutUsedTrigger, &Common.ModemTrigger}) {
      if (*h) D().RemoveTrigger(*h);
      *h = 0;
    }
    if (handlerId_) D().DeregisterTriggerHandler(handlerId_);
  }
  handlerId_ = 0;
  Common.HandlerRegistered = false;
  // The status display exists from the first to the last report of a
  // session, whichever way the session ends.
  if (statusShowing_) SendStatus(false, true);
  Notify(kFaxMsgFinish, Common.FaxError);
}

void TFaxSession::Cancel() {
  if (!running_ && !syncBusy_) return;
  cancelRequest_ = true;
  // Wake the state procedure on the dispatch thread: the main timer fires at
  // the next check, and the pass handles the cancel before anything else.
  if (running_ && Common.HandlerRegistered && Common.Dispatcher && Common.MainTimer)
    D().SetTimerTrigger(Common.MainTimer, 1, true);
}

void TFaxSession::HandleCancel() {
  if (cancelled_) return;
  cancelled_ = true;
  SetProgress(fpCancel);
  failedState_ = state_;
  Common.FaxError = -ecFaxCancel;
  Notify(kFaxMsgError, Common.FaxError);
  OnCancel();
}

// ---------------------------------------------------------------------------
// The trigger loop

void TFaxSession::StateProc(uint16_t msg, uint16_t wParam, uint32_t lParam) {
  std::lock_guard lock(procLock_);
  if (!running_) return;
  uint16_t t = 0;
  if (msg == kTriggerTimer || msg == kTriggerStatus) {
    t = wParam;
    if (t != Common.StatusTimer && t != Common.MainTimer && t != Common.OutFreeTrigger &&
        t != Common.OutUsedTrigger && t != Common.ModemTrigger)
      return;
  } else if (msg == kFaxMsgCancel) {
    cancelRequest_ = true;
  } else if (msg != kTriggerAvail) {
    return;
  }
  trigger_ = t;
  triggerValue_ = lParam & 0xFFFF;
  D().AddLogEntry(ltFax, LogSubtype(), t, nullptr, 0);

  // A machine always reaches a waiting state; the bound only guards against
  // a fault turning this pass into a spin.
  for (int pass = 0; pass < 100000 && running_; ++pass) {
    if (cancelRequest_.exchange(false)) {
      HandleCancel();
      if (trigger_ == Common.MainTimer) trigger_ = 0;
    }
    if (trigger_ == Common.StatusTimer || statusPending_) {
      statusPending_ = false;
      if (statusShowing_) Notify(kFaxMsgStatus, 0);
      if (trigger_ == Common.StatusTimer) {
        D().SetTimerTrigger(Common.StatusTimer, SecsToTicks(Common.StatusInterval), true);
        return;
      }
    }
    const Wait wait = StateWait(state_);
    if (wait == Wait::Response) {
      if (trigger_ == Common.MainTimer) {
        trigger_ = 0;
        OnTimeout();
        continue;
      }
      if (trigger_ != 0) return;
      if (!CollectLine()) return;
      if (!CheckLine()) continue;
    }
    RunState();
    trigger_ = 0;
    triggerValue_ = 0;
    if (!running_) return;
    // A cancel that came in meanwhile may have had its wake-up overwritten.
    if (cancelRequest_) continue;
    const Wait next = StateWait(state_);
    if (next == Wait::Continue) continue;
    if ((next == Wait::Response || next == Wait::Data) && CharsWaiting()) continue;
    return;
  }
}

// ---------------------------------------------------------------------------
// Reporting

int32_t TFaxSession::Notify(uint16_t msg, int32_t param) {
  if (detached_) return 0;
  return notifier_ ? notifier_(msg, param) : 0;
}

void TFaxSession::SetProgress(int p) {
  if (Common.FaxProgress != p) statusPending_ = true;
  Common.FaxProgress = p;
}

void TFaxSession::SendStatus(bool first, bool last) {
  if (first) statusShowing_ = true;
  Notify(kFaxMsgStatus, (first ? 1 : 0) | (last ? 2 : 0));
  if (last) statusShowing_ = false;
  statusPending_ = false;
}

void TFaxSession::SendFirstStatusOnce() {
  if (!statusShowing_) SendStatus(true, false);
}

void TFaxSession::Fail(int code) {
  // Output that gave up because of a cancel: the cancel ends the call.
  if (code == -ecFaxCancel && cancelRequest_.exchange(false)) return HandleCancel();
  failedState_ = state_;
  Common.FaxError = code;
  Notify(kFaxMsgError, code);
  SetState(AbortState());
}

// ---------------------------------------------------------------------------
// Timers and triggers

void TFaxSession::ArmMain(int32_t ticks) {
  D().SetTimerTrigger(Common.MainTimer, cancelRequest_ ? 1 : std::max<int32_t>(ticks, 1), true);
}

void TFaxSession::StopMain() { D().SetTimerTrigger(Common.MainTimer, 0, false); }

void TFaxSession::ArmOutFree(uint16_t bytes) { D().SetStatusTrigger(Common.OutFreeTrigger, bytes, true); }

void TFaxSession::ArmOutUsed(uint16_t bytes) { D().SetStatusTrigger(Common.OutUsedTrigger, bytes, true); }

void TFaxSession::StopOutTriggers() {
  D().SetStatusTrigger(Common.OutFreeTrigger, 0, false);
  D().SetStatusTrigger(Common.OutUsedTrigger, 0, false);
}

// ---------------------------------------------------------------------------
// Modem dialogue

bool TFaxSession::CollectLine() {
  uint8_t c;
  while (D().GetChar(c) == 0) {
    if (collector_.Add(c)) {
      lastLine_ = collector_.Line();
      return true;
    }
  }
  return false;
}

bool TFaxSession::CharsWaiting() { return D().CharReady(); }

void TFaxSession::SendCommand(const std::string& s) {
  Delay(kCommandGapMs);
  const std::string out = s + "\r";
  PutOut(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  collector_.Clear();
  ArmMain(Modem.ResponseTimeout);
}

bool TFaxSession::SyncWaitStep() {
  if (yield_ && !yield_()) cancelRequest_ = true;
  if (cancelRequest_) return false;
  SleepRealMs(1);
  return !cancelRequest_;
}

bool TFaxSession::WaitForOK(const std::string& s) {
  if (cancelRequest_) return false;
  syncBusy_ = true;
  const bool prev = D().SetDispatchingNow(true);
  Delay(kCommandGapMs);
  const std::string out = s + "\r";
  PutOut(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  const int64_t deadline = clock_->NowMs() + TicksToMs(Modem.ResponseTimeout);
  std::string line;
  bool gotOther = false, result = false, done = false;
  otherLine_.clear();
  while (!done && clock_->NowMs() < deadline) {
    uint8_t c;
    if (D().GetChar(c) != 0) {
      if (!SyncWaitStep()) break;
      continue;
    }
    if (c != '\r') {
      if (c >= 32 && line.size() < TResponseCollector::kLineMax) line.push_back(char(c));
      continue;
    }
    if (line.empty()) continue;
    // A RING is the modem's own news, not a reply: rings that came in before
    // the command (a call arriving while the modem is being set up) would
    // otherwise be taken for this command's answers and shift every reply.
    if (line == "RING") {
      line.clear();
      continue;
    }
    lastLine_ = line;
    line.clear();
    if (lastLine_ == s) continue;  // the echo
    if (gotOther) {
      result = done = true;
    } else if (Holds(lastLine_, "ERROR")) {
      done = true;
    } else if (Holds(lastLine_, "OK")) {
      result = done = true;
    } else {
      otherLine_ = lastLine_;
      gotOther = true;
    }
  }
  D().SetDispatchingNow(prev);
  syncBusy_ = false;
  return result && !cancelRequest_;
}

std::string TFaxSession::AskList(const std::string& s) {
  if (cancelRequest_) return {};
  syncBusy_ = true;
  const bool prev = D().SetDispatchingNow(true);
  Delay(kCommandGapMs);
  const std::string out = s + "\r";
  PutOut(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  const int64_t deadline = clock_->NowMs() + TicksToMs(Modem.ResponseTimeout);
  std::string line, list;
  bool done = false;
  while (!done && clock_->NowMs() < deadline) {
    uint8_t c;
    if (D().GetChar(c) != 0) {
      if (!SyncWaitStep()) break;
      continue;
    }
    if (c != '\r' && c != '\n') {
      if (c >= 32 && line.size() < TResponseCollector::kLineMax) line.push_back(char(c));
      continue;
    }
    if (line.empty()) continue;
    lastLine_ = line;
    line.clear();
    if (lastLine_ == s) continue;  // the echo
    if (lastLine_.find(',') != std::string::npos) list = lastLine_;
    done = lastLine_ == "OK" || Holds(lastLine_, "ERROR");
  }
  D().SetDispatchingNow(prev);
  syncBusy_ = false;
  return list;
}

uint8_t TFaxSession::DetectClasses(bool sendInit) {
  if (sendInit) {
    if (!WaitForOK(Modem.InitString)) return 0;
    if (!Holds(lastLine_, "OK")) {
      if (!WaitForOK(Modem.InitString) || !Holds(lastLine_, "OK")) return 0;
    }
  }
  if (!WaitForOK("AT+FCLASS=?")) return 0;
  return ParseClassList(otherLine_);
}

uint8_t TFaxSession::QueryClasses() {
  if (running_) return 0;
  cancelRequest_ = false;
  const uint8_t classes = DetectClasses(false);
  cancelRequest_ = false;
  return classes;
}

TFaxClass TFaxSession::BestClass(uint8_t classes) {
  if (classes & (1u << fcClass2_0)) return fcClass2_0;
  if (classes & (1u << fcClass2)) return fcClass2;
  if (classes & (1u << fcClass1)) return fcClass1;
  return fcUnknown;
}

// ---------------------------------------------------------------------------
// Output

uint32_t TFaxSession::OutUsed() { return D().OutBuffUsed(); }

int TFaxSession::PutOut(const uint8_t* data, size_t n) {
  int64_t lastProgress = NowMs();
  while (n > 0) {
    const size_t room = std::min<size_t>({n, D().OutBuffFree(), kMaxPiece});
    if (room == 0) {
      // A modem holding CTS low keeps the ring full: a Cancel must still
      // end the wait, which otherwise lasts up to the page time-out.
      if (cancelRequest_ || cancelled_) return -ecFaxCancel;
      if (!D().IsOpen() || NowMs() - lastProgress > TicksToMs(Modem.PageTimeout)) return -ecFaxTimeout;
      SleepRealMs(kOutputPollMs);
      continue;
    }
    const int rc = D().PutBlock(data, room);
    if (rc < 0) return rc;
    lastOutMs_ = NowMs();
    data += room;
    n -= room;
    lastProgress = NowMs();
  }
  return 0;
}

int TFaxSession::PutZeros(size_t n) {
  static const std::vector<uint8_t> zeros(kMaxPiece, 0);
  while (n > 0) {
    const size_t piece = std::min(n, zeros.size());
    if (const int rc = PutOut(zeros.data(), piece); rc < 0) return rc;
    n -= piece;
  }
  return 0;
}

int TFaxSession::SendData(const uint8_t* data, size_t n) {
  std::string stuffed;
  while (n > 0) {
    const size_t piece = std::min(n, kMaxPiece / 2);  // at most doubles
    stuffed.clear();
    AppendDleStuffed(stuffed, data, piece);
    if (const int rc = PutOut(reinterpret_cast<const uint8_t*>(stuffed.data()), stuffed.size()); rc < 0)
      return rc;
    data += piece;
    n -= piece;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Line control

void TFaxSession::SetBaud(int32_t baud) { D().SetLine(baud, 5, 9, D().Line().stopBits); }

void TFaxSession::StartBaud() {
  SetBaud(19200);
  D().SetDTR(true);
  D().SetRTS(true);
  Modem.AtInitBaud = true;
}

void TFaxSession::SwitchToCallSpeed() {
  if (Modem.InitBaud == 0) {
    SetBaud(19200);
  } else if (Modem.AtInitBaud) {
    Delay(int(TicksToMs(kSwitchDelayTicks)));
    SetBaud(Modem.NormalBaud ? Modem.NormalBaud : 19200);
    Modem.AtInitBaud = false;
  }
}

void TFaxSession::SwitchBack() {
  if (Modem.InitBaud == 0) {
    SetBaud(19200);
  } else if (!Modem.AtInitBaud) {
    Delay(int(TicksToMs(kSwitchDelayTicks)));
    SetBaud(Modem.InitBaud);
    Modem.AtInitBaud = true;
  }
}

void TFaxSession::SetSoftwareFlow(bool on, bool transmit) {
  const TSWFlowOptions o = on ? (transmit ? TSWFlowOptions::swfTransmit : TSWFlowOptions::swfReceive)
                              : TSWFlowOptions::swfNone;
  D().SetSWFlowOptions(o, 6144, 2048, 17, 19);
  swFlowOn_ = on;
}

void TFaxSession::DrainOutput(int ms) {
  const int64_t end = NowMs() + ms;
  while (D().IsOpen() && D().OutBuffUsed() > 0 && NowMs() < end) SleepRealMs(kOutputPollMs);
}

bool TFaxSession::Carrier() { return (D().ModemStatus() & msDCD) != 0; }

void TFaxSession::DiscardInput() {
  uint8_t c;
  while (D().GetChar(c) == 0) {
  }
  D().FlushInBuffer();
  collector_.Clear();
}

// ---------------------------------------------------------------------------
// Header-line tokens

std::string TFaxSession::ExpandTokens(const std::string& text) const {
  std::string out;
  const DateTime now = LocalNow();
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$') {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    const char sel = i + 1 < end ? AsciiUpper(text[i + 1]) : 0;
    switch (sel) {
      case 'D': out += FormatDateTime("mm/dd/yy", now); break;
      case 'T': out += FormatDateTime("hh:mm", now); break;
      case 'I': out += Common.StationID; break;
      case 'F': out += Common.HeaderSender; break;
      case 'R': out += Common.HeaderRecipient; break;
      case 'S': out += Common.HeaderTitle; break;
      case 'N': out += std::to_string(Common.TotalPages + Common.CoverCount); break;
      case 'P': out += std::to_string(coverActive_ ? 1 : Common.CurrentPage + Common.CoverCount); break;
      default: break;
    }
    i = end;
  }
  return out;
}

// Class 1 commands are timed here, not with SendCommand's longer gap: T.30
// gives the far end only a few seconds between frames.
void TFaxSession::Class1Pause(int ms) {
  const int64_t from = std::max({D().LastInputMs(), lastOutMs_, pauseEndMs_});
  const int64_t left = from + ms - NowMs();
  if (left > 0) clock_->DelayMs(int(left));
  pauseEndMs_ = NowMs();
}

void TFaxSession::Class1Command(const std::string& s, int gapMs) {
  Class1Pause(gapMs);
  const std::string out = s + "\r";
  lines1_.Clear();
  frames1_.Clear();
  frameDone1_ = false;
  if (const int rc = PutOut(reinterpret_cast<const uint8_t*>(out.data()), out.size()); rc < 0)
    return Fail(rc);
  ArmMain(Modem.ResponseTimeout);
}

void TFaxSession::Class1SendFrame(const THdlcFrame& frame, int gapMs) {
  Class1Pause(gapMs);
  const std::string out = EncodeFrame(frame);
  lines1_.Clear();
  frames1_.Clear();
  frameDone1_ = false;
  if (const int rc = PutOut(reinterpret_cast<const uint8_t*>(out.data()), out.size()); rc < 0)
    return Fail(rc);
  ArmMain(Modem.ResponseTimeout);
}

void TFaxSession::Class1EndFrames() {
  const uint8_t end[2] = {0x10, 0x03};
  lines1_.Clear();
  frames1_.Clear();
  frameDone1_ = false;
  if (const int rc = PutOut(end, 2); rc < 0) return Fail(rc);
  ArmMain(Modem.ResponseTimeout);
}

}  // namespace qv
