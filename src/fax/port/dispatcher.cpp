// The dispatcher's rings, threads, triggers and deliveries.  The device layer
// (a subclass) does the system calls; trace and log formatting live in
// tracelog.cpp.
//
// Lock order: the main lock may be taken before the input or output lock, never
// after; log and trace entries (main lock) are therefore written after the ring
// locks are released.
#include "fax/port/dispatcher.h"

#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "fax/port/portlog.h"
#include "platform/crossthread.h"
#include "platform/ticks.h"

namespace qv {

namespace {

// How long CallHandler lets a handler with a CallTarget run through Call for each message before
// the dispatch thread moves on.
constexpr int kWindowCallTimeoutMs = 3000;
// The longest StartDispatcher waits for each new thread's acknowledgement, and FlushOutBuffer for
// the output thread's; when it runs out, the caller carries on anyway.
constexpr int kThreadStartTimeoutMs = 3000;
// The dispatch thread wakes at least this often to check timer and status triggers; the output
// thread also waits this long for the device to take more data.
constexpr int kDispatchPollMs = 50;
// Upper bound that SetTimerTrigger clamps a timer's tick count to.
constexpr int32_t kMaxTicks = 39045157;
// Not a device event: the output thread (or a re-armed output trigger) asks the
// dispatch thread to look at the output status triggers now rather than at its
// next 50 ms pass.
constexpr uint32_t evOutputCheck = 0x10000;

// Process-wide table of dispatchers: a dispatcher's slot is the high word of
// every trigger message's lParam, so that one handler can serve several ports.
std::mutex gTableLock;
// 256 slots; a constructor takes the lowest free one, and a destructor clears only the slot that
// still holds it.
std::array<TQvBaseDispatcher*, 256> gTable{};

std::mutex gReporterLock;
// Guarded by gReporterLock; one reporter serves every dispatcher in the process.
std::function<void(const std::string&)> gReporter;

// Copies the reporter under the lock and calls it after releasing it, so a reporter may itself
// call SetExceptionReporter. Without a reporter the text goes to stderr.
void Report(const std::string& what) {
  std::function<void(const std::string&)> reporter;
  {
    std::lock_guard lock(gReporterLock);
    reporter = gReporter;
  }
  if (reporter)
    reporter(what);
  else
    std::fprintf(stderr, "serial port: %s\n", what.c_str());
}

}  // namespace

// An auto-reset event that does not count: setting an already set event changes nothing. The futex
// wake happens only on the 0 to 1 transition and only when some thread is counted as sleeping, and
// it wakes one waiter.
void AutoEvent::Set() {
  // Either the sleeper's count is seen here, or the sleeper's futex wait sees
  // the state already set (both sides use sequentially consistent operations).
  if (state_.exchange(1) == 0 && sleepers_.load() > 0)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

// Returns true once it takes the set state, false when the deadline passes first. A negative
// timeout waits without limit. Spurious futex returns loop back and recompute the time left, so
// Wait(50) returns no later than about 50 ms after the call.
bool AutoEvent::Wait(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    // Taking the state with exchange also resets it, so each Set releases exactly one Wait.
    if (state_.exchange(0) == 1) return true;
    timespec rel{};
    timespec* wait = nullptr;
    // Negative timeout: `wait` stays null and the futex sleeps until woken.
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
      // Wait(0) checks the state once and returns false here if it is not set.
      if (left.count() <= 0) return false;
      rel.tv_sec = static_cast<time_t>(left.count() / 1000000000);
      rel.tv_nsec = static_cast<long>(left.count() % 1000000000);
      wait = &rel;
    }
    // Counted before sleeping so that Set, seeing a sleeper, issues the wake.
    sleepers_.fetch_add(1);
    // Returns at once when the state is no longer 0.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, 0, wait, nullptr, 0);
    sleepers_.fetch_sub(1);
  }
}

// Discards a Set that no Wait has taken yet.
void AutoEvent::Reset() { state_.store(0); }

void TQvBaseDispatcher::SetExceptionReporter(std::function<void(const std::string&)> reporter) {
  std::lock_guard lock(gReporterLock);
  gReporter = std::move(reporter);
}

// Registers the dispatcher in the process table; its slot becomes index_, which every trigger
// message carries in the high word of lParam.
TQvBaseDispatcher::TQvBaseDispatcher() {
  std::lock_guard lock(gTableLock);
  for (size_t i = 0; i < gTable.size(); ++i) {
    if (!gTable[i]) {
      gTable[i] = this;
      index_ = static_cast<uint16_t>(i);
      break;
    }
  }
}

TQvBaseDispatcher::~TQvBaseDispatcher() {
  std::lock_guard lock(gTableLock);
  if (gTable[index_] == this) gTable[index_] = nullptr;
}

// Milliseconds since InitPort recorded openMs_, truncated to 32 bits.
uint32_t TQvBaseDispatcher::ElapsedMs() const { return static_cast<uint32_t>(NowMs() - openMs_); }

// StopDispatcher resets dispThreadId_ to the default id, so this is false while the threads are
// stopped.
bool TQvBaseDispatcher::OnDispatchThread() const {
  return std::this_thread::get_id() == dispThreadId_;
}

// ---------------------------------------------------------------------------
// Opening and closing

int TQvBaseDispatcher::InitPort(const std::string& device, const TLineSettings& line,
                                uint16_t /*inSize: the kernel sizes its own queue*/,
                                uint16_t outSize, bool dtr, bool rts) {
  // Order: open the device, allocate the rings, reset trigger state under the main lock, apply the
  // line, then start the threads. When SetLine fails the device is closed, the rings are freed and
  // open_ stays false.
  if (open_) return -ecAlreadyOpen;
  // Rejected because the output ring's index arithmetic is modulo outBuf_.size().
  if (outSize == 0) return -ecBadArgument;
  int rc = OpenDevice(device);
  if (rc < 0) return rc;
  // The input ring always has kInputRingSize bytes, whatever inSize was asked for.
  inBuf_.assign(kInputRingSize, 0);
  outBuf_.assign(outSize, 0);
  inHead_ = inTail_ = 0;
  inFull_ = false;
  inTotal_ = 0;
  outHead_ = outTail_ = 0;
  outFull_ = false;
  {
    std::lock_guard lock(mainLock_);
    // Reads the device's current settings into line_, so the SetLine call below writes only what
    // actually differs.
    ReadLineSettings(line_);
    dtrOn_ = dtr;
    rtsOn_ = rts;
    SetModemLine(true, dtr);
    SetModemLine(false, rts);
    // A fresh open starts with no triggers or handlers; RestoreTriggers is how earlier ones come
    // back.
    timers_.clear();
    statuses_.clear();
    handlers_.clear();
    availMin_ = 0;
    availReported_ = 0;
    // Restarts handle numbering, so the first handle issued is 8.
    handleCounter_ = 1;
    // With no status triggers this leaves the output thread nothing to watch.
    UpdateOutputWatch();
    // Only the line states in the high four bits; the delta bits start cleared.
    modemStatus_ = ReadModemLines() & 0xF0;
  }
  // Runs before open_ is set, so SetLine applies the line without first waiting for output to
  // drain.
  rc = SetLine(line.baud, static_cast<uint8_t>(line.parity), line.dataBits, line.stopBits);
  if (rc < 0) {
    CloseDevice();
    ReleaseRings();
    return rc;
  }
  // Baseline error bits before any trigger can look at them.
  lineErrors_ = ReadLineErrorBits();
  openMs_ = NowMs();
  open_ = true;
  // The threads start only after the rings exist and open_ is true.
  StartDispatcher();
  return ecOK;
}

// Flushes while the threads still run, so the output thread can acknowledge the flush. open_ goes
// false before the threads stop, so PutBlock and the flush calls refuse new work; the device
// closes before the rings are freed.
void TQvBaseDispatcher::DonePort() {
  if (!open_) return;
  FlushOutBuffer();
  FlushInBuffer();
  open_ = false;
  StopDispatcher();
  CloseDevice();
  ReleaseRings();
}

void TQvBaseDispatcher::ReleaseRings() {
  // scoped_lock takes both ring locks together; emptied rings make OutBuffUsed and OutBuffFree
  // report 0.
  std::scoped_lock lock(inLock_, outLock_);
  inBuf_.clear();
  outBuf_.clear();
  inHead_ = inTail_ = outHead_ = outTail_ = 0;
  inFull_ = outFull_ = false;
}

// Starts the comm, dispatch and output threads in that order, waiting for each to record its
// thread id, count itself in running_ and acknowledge. Throws when already started. The boost is
// applied last because ApplyBoost needs the recorded ids.
void TQvBaseDispatcher::StartDispatcher() {
  if (started_) throw std::logic_error("Dispatcher already started");
  kill_ = false;
  // Clears a stale acknowledgement or pending event from an earlier run before the new threads can
  // signal.
  ack_.Reset();
  commEventReady_.Reset();
  commThread_ = std::thread([this] { CommThread(); });
  ack_.Wait(kThreadStartTimeoutMs);
  dispThread_ = std::thread([this] { DispatchThread(); });
  dispThreadId_ = dispThread_.get_id();
  ack_.Wait(kThreadStartTimeoutMs);
  outThread_ = std::thread([this] { OutputThread(); });
  ack_.Wait(kThreadStartTimeoutMs);
  started_ = true;
  if (threadBoost_ != 0) ApplyBoost();
}

// Sets kill_ and posts a flush request so the output thread leaves its wait, then joins the output
// thread, wakes and joins the comm thread, and finally sets the comm event so the dispatch thread
// wakes without waiting out its 50 ms poll.
void TQvBaseDispatcher::StopDispatcher() {
  if (!started_) throw std::logic_error("Dispatcher not running");
  kill_ = true;
  {
    std::lock_guard lock(outSigLock_);
    outFlush_ = true;
  }
  outSig_.Set();
  WakeOutput();
  if (outThread_.joinable()) outThread_.join();
  WakeComm();
  if (commThread_.joinable()) commThread_.join();
  commEventReady_.Set();
  if (dispThread_.joinable()) dispThread_.join();
  dispThreadId_ = {};
  // Zeroed ids make ApplyBoost skip threads that no longer exist.
  commTid_ = dispTid_ = outTid_ = 0;
  started_ = false;
}

// ---------------------------------------------------------------------------
// Threads

void TQvBaseDispatcher::SetThreadBoost(int boost) {
  // Stored even while the threads are stopped; StartDispatcher applies it then.
  threadBoost_ = boost;
  ApplyBoost();
}

// Each thread's nice value becomes the process's minus the boost, and the output thread gets one
// step more in RS485 mode. Example: process nice 0, boost 2 gives -2 for the comm and dispatch
// threads and -3 for the output thread. setpriority results are not checked.
void TQvBaseDispatcher::ApplyBoost() {
  const int boost = threadBoost_;
  // The boost is relative to the program's own priority (its main thread's
  // nice value), as a thread priority is relative to its process's class.
  errno = 0;
  // getpriority can legitimately return -1, so failure is detected through errno, which was
  // cleared just before.
  int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (errno != 0) base = 0;
  auto apply = [base](int tid, int nice) {
    if (tid > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base + nice);
  };
  apply(commTid_, -boost);
  apply(dispTid_, -boost);
  apply(outTid_, -boost - (rs485_ ? 1 : 0));
}

// Waits for device events, asking for input only while the ring has room. It reads arriving data
// into the ring itself, ORs the event mask into pendingMask_ and sets commEventReady_ for the
// dispatch thread.
void TQvBaseDispatcher::CommThread() {
  commTid_ = static_cast<int>(gettid());
  ++running_;
  ack_.Set();
  try {
    while (!kill_) {
      bool wantInput;
      {
        std::lock_guard lock(inLock_);
        // While the ring is full the data stays in the kernel queue; a reader that frees space
        // calls RoomAgain to wake this wait.
        wantInput = !inFull_;
      }
      const uint32_t mask = WaitCommEvent(wantInput);
      // The ring flag is recorded even when the thread is about to stop.
      if (mask & evRing) ringFlag_ = true;
      if (kill_) break;
      // An empty mask, as after WakeComm, just repeats the loop, so the ring's fill state is
      // looked at again.
      if (mask == 0) continue;
      // The data is taken in here, so the device is watched again at once
      // while the dispatch thread runs the triggers.  Events accumulate in
      // pendingMask_ until the dispatch thread takes them: none is lost.
      if (mask & evRxChar) ReadIntoRing();
      pendingMask_ |= mask;
      commEventReady_.Set();
    }
  } catch (const std::exception& e) {
    // An exception ends this thread after reporting it; running_ still goes down.
    Report(std::string("comm thread: ") + e.what());
  }
  --running_;
}

// Waits up to 50 ms for comm events, handles them, then runs status and timer triggers again and
// again until a pass fires none, and finally clears the fired marks.
void TQvBaseDispatcher::DispatchThread() {
  dispTid_ = static_cast<int>(gettid());
  ++running_;
  ack_.Set();
  AddLogEntry(ltThread, lsStart, 2, nullptr, 0);
  try {
    for (;;) {
      const bool got = commEventReady_.Wait(kDispatchPollMs);
      if (kill_) break;
      // evOutputCheck is stripped because it only wakes the thread; the status check below does
      // that work.
      if (got) ProcessCommEvent(pendingMask_.exchange(0) & ~evOutputCheck);
      // suppress_ (set through SetDispatchingNow) and an ongoing delivery both hold back trigger
      // checks here.
      if (!suppress_ && !delivering_) {
        // Repeats because a handler may re-arm a trigger that is already due; the fired mark keeps
        // a status trigger from firing twice in one pass.
        for (;;) {
          const bool s = CheckStatusTriggers();
          const bool t = CheckTimerTriggers();
          if ((!s && !t) || kill_) break;
        }
        std::lock_guard lock(mainLock_);
        // From the next pass on, triggers that fired may fire again once they are re-armed.
        for (auto& st : statuses_) st.fired = false;
      }
    }
  } catch (const std::exception& e) {
    Report(std::string("dispatch thread: ") + e.what());
  }
  AddLogEntry(ltThread, lsExit, 2, nullptr, 0);
  --running_;
}

// Sleeps until PutBlock queues data, a flush is asked for or the dispatcher stops, then writes the
// ring out piece by piece.
void TQvBaseDispatcher::OutputThread() {
  outTid_ = static_cast<int>(gettid());
  ++running_;
  ack_.Set();
  // Takes a pending flush request; true when there was one (and acknowledges it).
  auto takeFlush = [this] {
    std::lock_guard lock(outSigLock_);
    if (!outFlush_) return false;
    outFlush_ = false;
    ack_.Set();
    return true;
  };
  try {
    for (;;) {
      {
        std::unique_lock lock(outSigLock_);
        // Checked under outSigLock_, which PutBlock and FlushOutBuffer also hold while raising
        // their flags before setting outSig_.
        if (!outReady_ && !outFlush_ && !kill_) {
          // A request made after this look leaves the event set: not lost.
          lock.unlock();
          outSig_.Wait(-1);
          continue;
        }
        // A flush cancels pending ready data and is acknowledged at once; FlushOutBuffer then
        // empties the ring itself.
        if (outFlush_) {
          outFlush_ = false;
          outReady_ = false;
          ack_.Set();
          if (kill_) break;
          continue;
        }
        // Cleared before writing; data queued meanwhile is still written because the inner loop
        // reads the head again each time.
        outReady_ = false;
      }
      if (kill_) break;
      // Writes what the ring holds, both pieces of it at once when it wraps,
      // until it is empty or a flush or the end is asked for.
      for (;;) {
        if (kill_) break;
        uint32_t start, len, wrapped;
        {
          std::lock_guard lock(outLock_);
          if (outHead_ == outTail_ && !outFull_) break;
          start = outTail_;
          // The ring wraps when the head is at or before the tail, full included. Example with
          // 4096 bytes: tail 4000 and head 100 give len 96 from 4000 and wrapped 100 from 0; tail
          // 10 and head 50 give len 40 and wrapped 0.
          const bool wraps = outHead_ <= outTail_;
          len = wraps ? static_cast<uint32_t>(outBuf_.size()) - outTail_ : outHead_ - outTail_;
          wrapped = wraps ? outHead_ : 0;
        }
        // DSR is polled every 10 ms, and a flush or stop request is honoured while waiting.
        if (hwFlow_ & hwfRequireDSR) {
          // The kernel has no DSR handshake: hold output until DSR is up.
          if (!(ReadModemLines() & msDSR)) {
            if (takeFlush() || kill_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
          }
        }
        // The bytes are read without outLock_: PutBlock only fills the free part beyond the head,
        // and only this thread moves the tail.
        const int w = WriteDeviceSplit(outBuf_.data() + start, len, outBuf_.data(), wrapped);
        uint32_t advance = 0;
        if (w > 0) {
          advance = static_cast<uint32_t>(w);
        } else if (w == 0) {
          // Nothing taken: the device is full, so wait up to 50 ms for it to become writable after
          // honouring any flush or stop.
          if (takeFlush() || kill_) break;
          WaitWritable(kDispatchPollMs);
          continue;
        } else {
          // The wrapped part at the ring's start is not dropped; it is written on the next turn.
          advance = len;  // a failed write drops the piece up to the ring's end
        }
        {
          std::lock_guard lock(outLock_);
          // `advance` may cover both pieces; the modulo brings the tail round. Example: size 4096,
          // tail 4000, advance 196 gives tail 100. An emptied ring restarts at 0, so the next
          // block is copied in one piece.
          outTail_ = static_cast<uint32_t>((outTail_ + advance) % outBuf_.size());
          if (outTail_ == outHead_) outTail_ = outHead_ = 0;
          // Any advance frees space, so the ring can no longer be full.
          outFull_ = false;
        }
        // Wakes the dispatch thread now instead of at its next 50 ms pass when an armed output
        // trigger's condition is met.
        if (OutputTriggerDue()) WakeDispatch();
        if (takeFlush()) break;
        // A short write means the device is full: wait for room rather than
        // try again at once only to be told so.
        if (w > 0 && advance < len + wrapped) WaitWritable(kDispatchPollMs);
      }
    }
  } catch (const std::exception& e) {
    Report(std::string("output thread: ") + e.what());
  }
  --running_;
}

// ---------------------------------------------------------------------------
// Device layer defaults

int TQvBaseDispatcher::ReadDeviceSplit(uint8_t* a, size_t na, uint8_t* b, size_t nb) {
  // The second read happens only when the first filled `a` completely; an error on the second read
  // is ignored and the first count returned.
  const int first = ReadDevice(a, na);
  if (first < 0 || static_cast<size_t>(first) < na || nb == 0) return first;
  const int second = ReadDevice(b, nb);
  return second > 0 ? first + second : first;
}

// Same rule as ReadDeviceSplit: `b` is written only after all of `a` went out.
int TQvBaseDispatcher::WriteDeviceSplit(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const int first = WriteDevice(a, na);
  if (first < 0 || static_cast<size_t>(first) < na || nb == 0) return first;
  const int second = WriteDevice(b, nb);
  return second > 0 ? first + second : first;
}

// ---------------------------------------------------------------------------
// Comm events, input

// The comm thread stops watching for input while the ring is full; tell it
// that there is room again.
void TQvBaseDispatcher::RoomAgain() { WakeComm(); }

// What the output thread watches for on behalf of the armed output triggers
// (main lock held).
void TQvBaseDispatcher::UpdateOutputWatch() {
  // -1 means no armed trigger of that kind. As the ring drains, free space grows and used space
  // shrinks, so the smallest free threshold and the largest used threshold are met first. Example:
  // OutBuffFree triggers at 100 and 500 give watchFree_ 100.
  int32_t free = -1, used = -1;
  bool sent = false;
  for (const auto& s : statuses_) {
    if (!s.active || s.deleted) continue;
    if (s.kind == stOutBuffFree && (free < 0 || s.value < free)) free = s.value;
    if (s.kind == stOutBuffUsed && s.value > used) used = s.value;
    if (s.kind == stOutSent) sent = true;
  }
  watchFree_ = free;
  watchUsed_ = used;
  watchSent_ = sent;
}

// Whether an armed output trigger would fire now (output thread, after a write).
bool TQvBaseDispatcher::OutputTriggerDue() {
  // With any stOutSent trigger armed, every write wakes the dispatch thread.
  if (watchSent_) return true;
  const int32_t free = watchFree_, used = watchUsed_;
  if (free < 0 && used < 0) return false;
  const uint32_t inRing = OutBuffUsed();
  return (free >= 0 && outBuf_.size() - inRing >= static_cast<uint32_t>(free)) ||
         (used >= 0 && inRing <= static_cast<uint32_t>(used));
}

void TQvBaseDispatcher::WakeDispatch() {
  // Marks the wake as an output check; DispatchThread strips this bit before ProcessCommEvent sees
  // the mask.
  pendingMask_ |= evOutputCheck;
  commEventReady_.Set();
}

// Modem-line events refresh the modem status and line-error events refresh and log the error bits;
// then the status and avail triggers run until a pass fires neither.
void TQvBaseDispatcher::ProcessCommEvent(uint32_t mask) {
  if (mask & (evCTS | evDSR | evRLSD | evRing)) {
    RefreshModemStatus();
  }
  if (mask & (evBreak | evErr)) {
    const uint16_t bits = ReadLineErrorBits();
    {
      std::lock_guard lock(mainLock_);
      lineErrors_ = bits;
    }
    AddLogEntry(ltDispatch, lsLineStatus, bits, nullptr, 0);
  }
  const bool rx = (mask & evRxChar) != 0;  // read in by the comm thread
  // While suppressed or delivering, only the status is updated; triggers wait for a later pass.
  if (suppress_ || delivering_) return;
  for (;;) {
    const bool s = CheckStatusTriggers();
    // The avail trigger is checked only when data arrived; CheckAvailTrigger also refuses to
    // report the same input position twice.
    const bool a = rx && CheckAvailTrigger();
    if ((!s && !a) || kill_) break;
  }
  std::lock_guard lock(mainLock_);
  for (auto& st : statuses_) st.fired = false;
}

// The high four bits hold the current line states and the low four the change flags, which
// accumulate until ModemStatus clears them. Example: old status 0x10, lines now 0x30: changed 0x20
// gives delta 0x02 and status 0x32.
void TQvBaseDispatcher::RefreshModemStatus() {
  const uint8_t lines = ReadModemLines() & 0xF0;
  uint8_t status;
  {
    std::lock_guard lock(mainLock_);
    const uint8_t changed = (modemStatus_ ^ lines) & 0xF0;
    uint8_t deltas = changed >> 4;
    // RI reports only its trailing edge (on -> off).
    if (!(modemStatus_ & msRI) || (lines & msRI)) deltas &= ~msTERI;
    modemStatus_ = static_cast<uint8_t>(lines | (modemStatus_ & 0x0F) | deltas);
    status = modemStatus_;
  }
  AddLogEntry(ltDispatch, lsModemStatus, status, nullptr, 0);
}

// Head equal to tail means empty unless inFull_ is set. Example: head 10, tail kInputRingSize - 6
// gives 16 unread.
uint32_t TQvBaseDispatcher::UnreadLocked() const {
  if (inFull_) return kInputRingSize;
  return (inHead_ + kInputRingSize - inTail_) % kInputRingSize;
}

void TQvBaseDispatcher::ReadIntoRing() {
  uint32_t head = 0, room = 0, wrapRoom = 0;
  bool full;
  {
    std::lock_guard lock(inLock_);
    // A released ring (empty vector) is treated as full, so nothing is read into it.
    full = inFull_ || inBuf_.empty();
    head = inHead_;
    // The free part: up to the ring's end and then from its start, or up to the tail.
    if (inHead_ >= inTail_) {
      room = kInputRingSize - inHead_;
      wrapRoom = inTail_;
    } else {
      room = inTail_ - inHead_;
      wrapRoom = 0;
    }
  }
  if (full) {
    // Still updated when full, so a DTR handshake drops DTR.
    UpdateReceiveThrottle();
    return;
  }
  // Readers only look between tail and head, and only this thread moves the
  // head: the free part is filled without holding the lock over the read.
  const int got = ReadDeviceSplit(inBuf_.data() + head, room, inBuf_.data(), wrapRoom);
  if (got < 0) {
    std::lock_guard lock(mainLock_);
    // A failed read is recorded as an overrun bit in lineErrors_.
    lineErrors_ |= leOverrun;
  } else if (got > 0) {
    lastInputMs_.store(NowMs(), std::memory_order_relaxed);
    std::lock_guard lock(inLock_);
    inHead_ = (head + static_cast<uint32_t>(got)) % kInputRingSize;
    inTotal_ += static_cast<uint64_t>(got);
    // The head reaching the tail after a read can only mean the ring filled up.
    if (inHead_ == inTail_) inFull_ = true;
  }
  // Only this thread writes into the ring, so the bytes stay put while logged.
  if (got > 0 && (LoggingOn() || TracingOn())) {
    // The log pieces mirror the read: n1 bytes at the old head, the rest from the ring's start.
    const uint32_t n1 = std::min<uint32_t>(static_cast<uint32_t>(got), room);
    const uint32_t pieces[2][2] = {{head, n1}, {0, static_cast<uint32_t>(got) - n1}};
    for (const auto& piece : pieces) {
      if (piece[1] == 0) continue;
      const uint8_t* p = inBuf_.data() + piece[0];
      AddLogEntry(ltDispatch, lsReadCom, piece[1], p, piece[1]);
      if (TracingOn())
        for (uint32_t i = 0; i < piece[1]; ++i) AddTraceEntry('R', p[i]);
    }
  }
  UpdateReceiveThrottle();
}

// Receive handshake on DTR: drop it at BufferFull unread bytes, raise it again
// at BufferResume.  (RTS and XON/XOFF are handled by the kernel.)
void TQvBaseDispatcher::UpdateReceiveThrottle() {
  // Off unless the DTR option is set and BufferFull is nonzero. Example: BufferFull 3000,
  // BufferResume 1000: DTR drops at 3000 unread bytes and rises again once readers bring that down
  // to 1000 or fewer.
  if (!(hwFlow_ & hwfUseDTR) || bufferFull_ == 0) return;
  uint32_t used;
  {
    std::lock_guard lock(inLock_);
    used = UnreadLocked();
  }
  std::lock_guard lock(mainLock_);
  if (!throttled_ && used >= bufferFull_) {
    throttled_ = true;
    SetModemLine(true, false);
  } else if (throttled_ && used <= bufferResume_) {
    throttled_ = false;
    // Rising again restores the DTR state last asked for through SetDTR.
    SetModemLine(true, dtrOn_);
  }
}

// ---------------------------------------------------------------------------
// Data operations

int TQvBaseDispatcher::PutBlock(const void* data, size_t len) {
  // All or nothing: a block larger than the free space is refused with nothing queued.
  if (!open_) return -ecCommNotOpen;
  const auto* bytes = static_cast<const uint8_t*>(data);
  bool queued = false;
  {
    std::lock_guard lock(outLock_);
    const size_t size = outBuf_.size();
    const size_t used = outFull_ ? size : (outHead_ + size - outTail_) % size;
    if (len > size - used) return -ecOutputBufferTooSmall;
    if (len == 0) return ecOK;
    size_t direct = 0;
    // Writes directly only when nothing is queued, so bytes keep their order; with the DSR
    // requirement everything goes through the output thread, which holds output until DSR is up.
    if (used == 0 && !(hwFlow_ & hwfRequireDSR)) {
      // Nothing is queued: what the device takes at once goes to it straight
      // away (the call never waits), which spares the output thread a turn.
      const int w = WriteDevice(bytes, len);
      // A failed or empty direct write leaves the whole block for the ring.
      if (w > 0) direct = static_cast<size_t>(w);
    }
    const size_t rest = len - direct;
    // Example: size 4096, head 4000, 200 bytes: 96 go to the end, 104 to the start, and the head
    // becomes 104.
    const size_t first = std::min(rest, size - outHead_);
    std::memcpy(outBuf_.data() + outHead_, bytes + direct, first);
    std::memcpy(outBuf_.data(), bytes + direct + first, rest - first);
    outHead_ = static_cast<uint32_t>((outHead_ + rest) % size);
    if (rest > 0 && outHead_ == outTail_) outFull_ = true;
    queued = rest > 0;
  }
  // Set even when the whole block went straight to the device; the first stOutSent trigger checked
  // consumes it.
  dataSent_ = true;
  if (queued) {
    // Only data left in the ring is the output thread's business.
    {
      std::lock_guard lock(outSigLock_);
      outReady_ = true;
    }
    outSig_.Set();
  }
  // Logged after the ring locks are released, as the lock order requires.
  AddLogEntry(ltDispatch, lsWriteCom, static_cast<uint32_t>(len), bytes, len);
  if (TracingOn())
    for (size_t i = 0; i < len; ++i) AddTraceEntry('T', bytes[i]);
  return ecOK;
}

// During an avail or data delivery the byte is read at the read-ahead position without moving the
// tail; Deliver advances the tail afterwards by the furthest any handler read.
int TQvBaseDispatcher::GetChar(uint8_t& c) {
  {
    std::lock_guard lock(inLock_);
    const uint32_t unread = UnreadLocked();
    if (readAheadMode_) {
      if (readAhead_ >= unread) return -ecBufferIsEmpty;
      c = inBuf_[(inTail_ + readAhead_) % kInputRingSize];
      ++readAhead_;
      return ecOK;
    }
    if (unread == 0) return -ecBufferIsEmpty;
    c = inBuf_[inTail_];
    inTail_ = (inTail_ + 1) % kInputRingSize;
    // Leaving the full state restarts the comm thread's input watch.
    if (inFull_) RoomAgain();
    inFull_ = false;
  }
  // Lets DTR rise again once enough has been read.
  if (throttled_) UpdateReceiveThrottle();
  return ecOK;
}

int TQvBaseDispatcher::GetBlock(void* buf, size_t len) {
  auto* out = static_cast<uint8_t*>(buf);
  {
    std::lock_guard lock(inLock_);
    const uint32_t ahead = readAheadMode_ ? readAhead_ : 0;
    // All or nothing: asking for more than is available past the read-ahead takes nothing.
    if (len > UnreadLocked() - ahead) return -ecGetBlockFail;
    const uint32_t from = (inTail_ + ahead) % kInputRingSize;
    const size_t first = std::min<size_t>(len, kInputRingSize - from);
    std::memcpy(out, inBuf_.data() + from, first);
    std::memcpy(out + first, inBuf_.data(), len - first);
    if (readAheadMode_) {
      readAhead_ += static_cast<uint32_t>(len);
      return ecOK;
    }
    inTail_ = static_cast<uint32_t>((inTail_ + len) % kInputRingSize);
    if (len > 0 && inFull_) {
      inFull_ = false;
      RoomAgain();
    }
  }
  if (throttled_) UpdateReceiveThrottle();
  return ecOK;
}

// The index counts from 1: index 1 is the next byte to be read, and 0 is refused.
int TQvBaseDispatcher::PeekChar(uint8_t& c, uint32_t index) {
  std::lock_guard lock(inLock_);
  const uint32_t ahead = readAheadMode_ ? readAhead_ : 0;
  if (index == 0 || ahead + index > UnreadLocked()) return -ecBufferIsEmpty;
  c = inBuf_[(inTail_ + ahead + index - 1) % kInputRingSize];
  return ecOK;
}

bool TQvBaseDispatcher::CharReady() { return InBuffUsed() > 0; }

uint32_t TQvBaseDispatcher::InBuffUsed() {
  std::lock_guard lock(inLock_);
  // Bytes already read ahead in a delivery are not counted as unread.
  return UnreadLocked() - (readAheadMode_ ? readAhead_ : 0);
}

uint32_t TQvBaseDispatcher::OutBuffUsed() {
  std::lock_guard lock(outLock_);
  const size_t size = outBuf_.size();
  if (size == 0) return 0;
  return static_cast<uint32_t>(outFull_ ? size : (outHead_ + size - outTail_) % size);
}

uint32_t TQvBaseDispatcher::OutBuffFree() {
  std::lock_guard lock(outLock_);
  const size_t size = outBuf_.size();
  if (size == 0) return 0;
  return static_cast<uint32_t>(outFull_ ? 0 : size - (outHead_ + size - outTail_) % size);
}

// Purges the kernel's input queue, then drops the ring's contents by moving the tail to the head
// and resets the read-ahead counts.
int TQvBaseDispatcher::FlushInBuffer() {
  if (!open_) return -ecCommNotOpen;
  PurgeDevice(true, false);
  {
    std::lock_guard lock(inLock_);
    inTail_ = inHead_;
    if (inFull_) RoomAgain();
    inFull_ = false;
    readAhead_ = maxReadAhead_ = 0;
  }
  if (throttled_) UpdateReceiveThrottle();
  return ecOK;
}

// When the threads run, asks the output thread to stop writing and waits up to 3 s for its
// acknowledgement, so it has let go of the ring before the indices reset; the kernel's output
// queue is purged last.
int TQvBaseDispatcher::FlushOutBuffer() {
  if (!open_) return -ecCommNotOpen;
  if (started_ && running_ > 0) {
    {
      std::lock_guard lock(outSigLock_);
      outFlush_ = true;
    }
    outSig_.Set();
    WakeOutput();
    ack_.Wait(kThreadStartTimeoutMs);
  }
  {
    std::lock_guard lock(outLock_);
    outHead_ = outTail_ = 0;
    outFull_ = false;
  }
  PurgeDevice(false, true);
  return ecOK;
}

// ---------------------------------------------------------------------------
// Line settings

int TQvBaseDispatcher::SetLine(int32_t baud, uint8_t parity, uint16_t dataBits, uint16_t stopBits) {
  // Sentinels keep the current value: baud 0, parity 5, dataBits 9; parity above 5 becomes 2. Stop
  // bits are 2 when there are 5 data bits or 2 are asked for, otherwise 1. Example: SetLine(0, 5,
  // 9, 1) with 8 data bits changes only the stop bits, to 1.
  TLineSettings next;
  {
    std::lock_guard lock(mainLock_);
    next = line_;
  }
  if (baud < 0) return -ecBaudRate;
  if (baud != 0) next.baud = baud;
  if (parity != 5) next.parity = static_cast<TParity>(parity <= 4 ? parity : 2);
  if (dataBits != 9) {
    if (dataBits < 5 || dataBits > 8) return -ecByteSize;
    next.dataBits = dataBits;
  }
  next.stopBits = (next.dataBits == 5 || stopBits == 2) ? 2 : 1;
  {
    std::lock_guard lock(mainLock_);
    // Unchanged settings are not written, and the drain wait below is skipped.
    if (next == line_) return ecOK;
  }
  if (open_) {
    // Let what is queued go out at the old settings first.
    for (int i = 0; i < 5000; ++i) {
      if (OutBuffUsed() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Then waits for 180 bit times at the current speed (115200 when unknown). Example: 19200
    // gives 9375 µs; 230400 gives 781 µs, doubled to 1562 because it is under 1 ms.
    const int32_t current = line_.baud > 0 ? line_.baud : 115200;
    int64_t us = int64_t{18} * 10 * 1000000 / current;
    if (us < 1000) us *= 2;
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
  std::lock_guard lock(mainLock_);
  const int rc = WriteLineSettings(next);
  // A failed write leaves line_ as it was.
  if (rc < 0) return rc;
  // The speed and stop bits as the device reports them (a pseudo-terminal, for
  // one, keeps those but forces 8 data bits without parity).
  line_ = next;
  TLineSettings back;
  // Only the speed and stop bits are taken from the read-back; the other fields stay as requested.
  if (ReadLineSettings(back) == ecOK && back.baud > 0) {
    line_.baud = back.baud;
    line_.stopBits = back.stopBits;
  }
  return ecOK;
}

TLineSettings TQvBaseDispatcher::Line() {
  std::lock_guard lock(mainLock_);
  return line_;
}

// While throttled the request is only recorded; UpdateReceiveThrottle applies it when the throttle
// lifts.
int TQvBaseDispatcher::SetDTR(bool on) {
  std::lock_guard lock(mainLock_);
  dtrOn_ = on;
  return throttled_ ? ecOK : SetModemLine(true, on);
}

int TQvBaseDispatcher::SetRTS(bool on) {
  std::lock_guard lock(mainLock_);
  rtsOn_ = on;
  return SetModemLine(false, on);
}

int TQvBaseDispatcher::SetHWFlowOptions(uint8_t options, uint16_t bufferFull, uint16_t bufferResume) {
  // Unknown option bits are refused; BufferFull may not exceed the input ring, and BufferResume
  // may not exceed BufferFull.
  if (options & ~(hwfUseDTR | hwfUseRTS | hwfRequireDSR | hwfRequireCTS)) return -ecBadArgument;
  if (bufferFull > kInputRingSize || bufferResume > bufferFull) return -ecBadArgument;
  std::lock_guard lock(mainLock_);
  // The device is set first; the new options are stored only when it accepts them.
  const int rc = SetDeviceFlow(options, swFlow_, xon_, xoff_);
  if (rc < 0) return rc;
  hwFlow_ = options;
  bufferFull_ = bufferFull;
  bufferResume_ = bufferResume;
  // Turning the DTR handshake off while throttled raises DTR back to its requested state.
  if (!(options & hwfUseDTR) && throttled_) {
    throttled_ = false;
    SetModemLine(true, dtrOn_);
  }
  return ecOK;
}

int TQvBaseDispatcher::SetSWFlowOptions(TSWFlowOptions options, uint16_t bufferFull,
                                        uint16_t bufferResume, uint8_t xon, uint8_t xoff) {
  if (bufferFull > kInputRingSize || bufferResume > bufferFull) return -ecBadArgument;
  // Software flow needs distinct XON and XOFF characters.
  if (options != TSWFlowOptions::swfNone && xon == xoff) return -ecBadArgument;
  std::lock_guard lock(mainLock_);
  const int rc = SetDeviceFlow(hwFlow_, options, xon, xoff);
  if (rc < 0) return rc;
  swFlow_ = options;
  xon_ = xon;
  xoff_ = xoff;
  return ecOK;
}

int TQvBaseDispatcher::SetRS485Mode(bool on) {
  std::lock_guard lock(mainLock_);
  if (on == rs485_) return ecOK;
  const int rc = SetDeviceRS485(on);
  if (rc < 0) return rc;
  rs485_ = on;
  // Reapplied because the output thread's priority depends on the RS485 mode.
  if (threadBoost_ != 0) ApplyBoost();
  return ecOK;
}

// Returns the line states with the change flags gathered since the last call, and clears those
// flags.
uint8_t TQvBaseDispatcher::ModemStatus() {
  RefreshModemStatus();
  std::lock_guard lock(mainLock_);
  const uint8_t status = modemStatus_;
  modemStatus_ &= 0xF0;
  return status;
}

uint16_t TQvBaseDispatcher::LineErrors() {
  std::lock_guard lock(mainLock_);
  return lineErrors_;
}

void TQvBaseDispatcher::SetOptionFlag(uint32_t flag, bool on) {
  std::lock_guard lock(mainLock_);
  options_ = on ? (options_ | flag) : (options_ & ~flag);
}

// ---------------------------------------------------------------------------
// Triggers

uint16_t TQvBaseDispatcher::NewHandle() {
  // Handles are multiples of 8, leaving the low three bits for a status trigger's kind. The
  // counter gives 8 to 32760; after that the lowest multiple of 8 held by no trigger is reused,
  // comparing status handles with their kind bits masked off; 0 means none is free.
  if (handleCounter_ < 4096) return static_cast<uint16_t>(handleCounter_++ * 8);
  for (uint32_t h = 8; h < 0x10000; h += 8) {
    const bool held =
        std::any_of(timers_.begin(), timers_.end(), [h](const TimerTrigger& t) { return t.handle == h; }) ||
        std::any_of(statuses_.begin(), statuses_.end(),
                    [h](const StatusTrigger& s) { return (s.handle & ~7u) == h; });
    if (!held) return static_cast<uint16_t>(h);
  }
  return 0;
}

int TQvBaseDispatcher::SetAvailTrigger(uint16_t minCount) {
  std::lock_guard lock(mainLock_);
  // 0 disables the avail trigger, since CheckAvailTrigger then does nothing.
  availMin_ = minCount;
  AddLogEntry(ltTrigAllc, lsAllocAvail, minCount, nullptr, 0);
  return ecOK;
}

int TQvBaseDispatcher::AddTimerTrigger() {
  std::lock_guard lock(mainLock_);
  const uint16_t handle = NewHandle();
  if (handle == 0) return -ecNoMoreTriggers;
  // A new timer is inactive until SetTimerTrigger arms it.
  timers_.push_back(TimerTrigger{handle});
  AddLogEntry(ltTrigAllc, lsAllocTimer, handle, nullptr, 0);
  return handle;
}

int TQvBaseDispatcher::AddStatusTrigger(uint16_t kind) {
  if (kind < stModem || kind > stOutSent) return -ecBadArgument;
  std::lock_guard lock(mainLock_);
  const uint16_t base = NewHandle();
  if (base == 0) return -ecNoMoreTriggers;
  const uint16_t handle = base | kind;
  statuses_.push_back(StatusTrigger{handle, kind});
  const uint8_t k = static_cast<uint8_t>(kind);
  AddLogEntry(ltTrigAllc, lsAllocStatus, handle, &k, 1);
  return handle;
}

// Disarming keeps the duration. Arming with ticks 0 reuses the previous duration; other values are
// clamped to 0 to kMaxTicks. The timer runs from now.
int TQvBaseDispatcher::SetTimerTrigger(uint16_t handle, int32_t ticks, bool activate) {
  std::lock_guard lock(mainLock_);
  for (auto& t : timers_) {
    if (t.handle != handle || t.deleted) continue;
    if (!activate) {
      t.active = false;
      return ecOK;
    }
    if (ticks != 0) t.ticks = std::clamp(ticks, 0, kMaxTicks);
    t.startMs = NowMs();
    t.expiryMs = t.startMs + TicksToMs(t.ticks);
    t.active = true;
    return ecOK;
  }
  return -ecBadTriggerHandle;
}

int TQvBaseDispatcher::SetStatusTrigger(uint16_t handle, uint16_t value, bool activate) {
  std::lock_guard lock(mainLock_);
  for (auto& s : statuses_) {
    if (s.handle != handle || s.deleted) continue;
    if (!activate) {
      s.active = false;
      return ecOK;
    }
    switch (s.kind) {
      case stModem:
        // The value is a mask of status bits to watch; the snapshot holds their state now, and the
        // trigger fires when any of them differs.
        s.value = value;
        s.snapshot = static_cast<uint8_t>(value & modemStatus_);
        break;
      case stLine:
        // Keeps the low four bits and shifts them left by one to line up with the lineErrors_
        // bits. Example: 0x03 becomes 0x06.
        s.value = static_cast<uint16_t>((value & 0x0F) << 1);
        break;
      default:
        s.value = value;
    }
    s.active = true;
    // Recomputed so that the output thread sees the new thresholds.
    UpdateOutputWatch();
    // Output triggers are checked at once rather than at the next 50 ms pass, but only while the
    // threads run.
    if (s.kind >= stOutBuffFree && started_) WakeDispatch();
    return ecOK;
  }
  return -ecBadTriggerHandle;
}

// After an stLine trigger fires, its value holds the error bits that fired it.
int TQvBaseDispatcher::StatusTriggerValue(uint16_t handle, uint16_t& value) {
  std::lock_guard lock(mainLock_);
  for (const auto& s : statuses_)
    if (s.handle == handle) {
      value = s.value;
      return ecOK;
    }
  return -ecBadTriggerHandle;
}

int TQvBaseDispatcher::RemoveTrigger(uint16_t handle) {
  std::lock_guard lock(mainLock_);
  if (handle == kAvailTriggerHandle) {
    availMin_ = 0;
    return ecOK;
  }
  // During a delivery, entries are only marked; the check loops skip them and PurgeDeleted erases
  // them once the delivery ends.
  const bool later = delivering_;
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->handle != handle || it->deleted) continue;
    AddLogEntry(ltTrigDisp, lsAllocTimer, handle, nullptr, 0);
    if (later) {
      it->deleted = true;
      it->active = false;
      deletionsPending_ = true;
    } else {
      timers_.erase(it);
    }
    return ecOK;
  }
  for (auto it = statuses_.begin(); it != statuses_.end(); ++it) {
    if (it->handle != handle || it->deleted) continue;
    AddLogEntry(ltTrigDisp, lsAllocStatus, handle, nullptr, 0);
    if (later) {
      it->deleted = true;
      it->active = false;
      deletionsPending_ = true;
    } else {
      statuses_.erase(it);
    }
    return ecOK;
  }
  return -ecBadTriggerHandle;
}

// Decides which triggers fire under the main lock, collecting them in a reused vector, then
// delivers without it. A fired trigger is disarmed and must be re-armed with SetStatusTrigger.
bool TQvBaseDispatcher::CheckStatusTriggers() {
  std::vector<StatusFire>& fires = statusFires_;
  fires.clear();
  {
    std::lock_guard lock(mainLock_);
    for (auto& s : statuses_) {
      if (!s.active || s.fired || s.deleted) continue;
      bool fire = false;
      uint16_t measured = 0;
      switch (s.kind) {
        case stModem:
          fire = ((s.snapshot ^ modemStatus_) & s.value) != 0;
          break;
        case stLine:
          if (s.value & lineErrors_) {
            fire = true;
            // The value is replaced by the current error bits, so re-arming needs a new mask.
            s.value = lineErrors_;
          }
          break;
        case stOutBuffFree: {
          // OutBuffFree takes the output lock while the main lock is held, which the lock order
          // allows.
          const uint32_t free = OutBuffFree();
          fire = free >= s.value;
          // Clamped to 16 bits because it travels in the low word of lParam.
          measured = static_cast<uint16_t>(std::min<uint32_t>(free, 0xFFFF));
          break;
        }
        case stOutBuffUsed: {
          const uint32_t used = OutBuffUsed();
          fire = used <= s.value;
          measured = static_cast<uint16_t>(std::min<uint32_t>(used, 0xFFFF));
          break;
        }
        case stOutSent:
          // Consuming the flag means one write fires only the first stOutSent trigger checked.
          fire = dataSent_.exchange(false);
          break;
      }
      if (fire) {
        s.active = false;
        s.fired = true;
        fires.push_back({s.handle, measured});
      }
    }
    // The fired triggers are no longer armed, so the output thread stops watching for them.
    if (!fires.empty()) UpdateOutputWatch();
  }
  for (const StatusFire& f : fires) {
    {
      // A delivery before this one may have removed or re-armed it.
      std::lock_guard lock(mainLock_);
      auto it = std::find_if(statuses_.begin(), statuses_.end(),
                             [&](const StatusTrigger& s) { return s.handle == f.handle; });
      if (it == statuses_.end() || it->deleted) continue;
    }
    AddLogEntry(ltTrigger, lsStatus, f.handle, nullptr, 0);
    // lParam: the dispatcher's slot in the high word, the measured amount in the low word.
    Deliver(kTriggerStatus, f.handle, (uint32_t{index_} << 16) | f.measured);
    if (kill_) break;
  }
  // True whenever any fired, even if a delivery was skipped, so the caller checks again.
  return !fires.empty();
}

// Timers are one-shot: one fires once the current time reaches its expiry and is disarmed.
bool TQvBaseDispatcher::CheckTimerTriggers() {
  std::vector<uint16_t>& fires = timerFires_;
  fires.clear();
  {
    std::lock_guard lock(mainLock_);
    const int64_t now = NowMs();
    for (auto& t : timers_) {
      if (t.active && !t.deleted && now >= t.expiryMs) {
        t.active = false;
        fires.push_back(t.handle);
      }
    }
  }
  for (uint16_t h : fires) {
    {
      std::lock_guard lock(mainLock_);
      auto it = std::find_if(timers_.begin(), timers_.end(),
                             [&](const TimerTrigger& t) { return t.handle == h; });
      if (it == timers_.end() || it->deleted) continue;
    }
    AddLogEntry(ltTrigger, lsTimer, h, nullptr, 0);
    Deliver(kTriggerTimer, h, uint32_t{index_} << 16);
    if (kill_) break;
  }
  return !fires.empty();
}

// Fires when at least availMin_ bytes are unread and data has arrived since the last report
// (inTotal_ counts every byte ever read in). Example: minimum 10: 4 bytes do nothing; 8 more make
// 12 and fire with 12; if no handler reads, it stays quiet until more data arrives.
bool TQvBaseDispatcher::CheckAvailTrigger() {
  uint32_t unread;
  {
    std::lock_guard lock(mainLock_);
    if (availMin_ == 0) return false;
    uint64_t position;
    {
      std::lock_guard in(inLock_);
      unread = UnreadLocked();
      position = inTotal_;
    }
    if (position == availReported_ || unread < availMin_) return false;
    availReported_ = position;
  }
  AddLogEntry(ltTrigger, lsAvail, unread, nullptr, 0);
  // The unread count travels in wParam, cut to 16 bits by the cast.
  Deliver(kTriggerAvail, static_cast<uint16_t>(unread), uint32_t{index_} << 16);
  return true;
}

// ---------------------------------------------------------------------------
// Handlers and delivery

int TQvBaseDispatcher::RegisterProcTriggerHandler(TriggerProc proc) {
  std::lock_guard lock(mainLock_);
  // The procedure is held by a shared_ptr, so a delivery copy keeps it alive after deregistration.
  handlers_.push_back(Handler{nextHandlerId_, HandlerKind::Proc,
                             std::make_shared<const TriggerProc>(std::move(proc))});
  AddLogEntry(ltTrgHdAlc, lsProcedure, static_cast<uint32_t>(nextHandlerId_), nullptr, 0);
  return nextHandlerId_++;
}

int TQvBaseDispatcher::RegisterEventTriggerHandler(TriggerProc proc, CallTarget* syncTarget) {
  std::lock_guard lock(mainLock_);
  handlers_.push_back(Handler{nextHandlerId_, HandlerKind::Event,
                             std::make_shared<const TriggerProc>(std::move(proc)), syncTarget});
  AddLogEntry(ltTrgHdAlc, lsMethod, static_cast<uint32_t>(nextHandlerId_), nullptr, 0);
  return nextHandlerId_++;
}

int TQvBaseDispatcher::RegisterWindowTriggerHandler(TriggerProc proc, CallTarget* target) {
  std::lock_guard lock(mainLock_);
  handlers_.push_back(Handler{nextHandlerId_, HandlerKind::Window,
                             std::make_shared<const TriggerProc>(std::move(proc)), target});
  AddLogEntry(ltTrgHdAlc, lsWindow, static_cast<uint32_t>(nextHandlerId_), nullptr, 0);
  return nextHandlerId_++;
}

// As with triggers, removal during a delivery is deferred to PurgeDeleted.
int TQvBaseDispatcher::DeregisterTriggerHandler(int id) {
  std::lock_guard lock(mainLock_);
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->id != id || it->deleted) continue;
    AddLogEntry(ltTrgHdDsp, lsProcedure, static_cast<uint32_t>(id), nullptr, 0);
    if (delivering_) {
      it->deleted = true;
      deletionsPending_ = true;
    } else {
      handlers_.erase(it);
    }
    return ecOK;
  }
  return -ecBadTriggerHandle;
}

// Makes Deliver deliver even with only one window handler.
void TQvBaseDispatcher::SetForceWindowDispatch(bool force) {
  std::lock_guard lock(mainLock_);
  forceWindows_ = force;
}

// Returns the previous value, so a caller can restore it.
bool TQvBaseDispatcher::SetDispatchingNow(bool on) { return suppress_.exchange(on); }

// Skips a handler deregistered meanwhile. readAhead_ restarts at 0 so every handler reads the same
// bytes, and maxReadAhead_ keeps the furthest any handler got. Example: one reads 5, another 3:
// Deliver consumes 5.
bool TQvBaseDispatcher::CallHandler(const Handler& h, uint16_t msg, uint16_t wParam, uint32_t lParam) {
  {
    std::lock_guard lock(mainLock_);
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [&](const Handler& x) { return x.id == h.id; });
    if (it == handlers_.end() || it->deleted) return false;
  }
  {
    std::lock_guard lock(inLock_);
    readAhead_ = 0;
  }
  // Exceptions from handlers are reported and do not stop the dispatcher.
  auto run = [proc = h.proc, msg, wParam, lParam] {
    try {
      (*proc)(msg, wParam, lParam);
    } catch (const std::exception& e) {
      Report(std::string("trigger handler: ") + e.what());
    } catch (...) {
      Report("trigger handler: unknown exception");
    }
  };
  // With a target the handler runs through Call, which waits up to 3000 ms.
  if (h.target)
    h.target->Call(run, kWindowCallTimeoutMs);
  else
    run();
  std::lock_guard lock(inLock_);
  maxReadAhead_ = std::max(maxReadAhead_, readAhead_);
  return true;
}

// Copies the handler list, ordered by kind, under the lock. When it holds only window handlers, at
// most one, and windows are not forced, nothing is delivered and the result is false.
bool TQvBaseDispatcher::Deliver(uint16_t msg, uint16_t wParam, uint32_t lParam) {
  // Event handlers, then procedure handlers, then window handlers.
  std::vector<Handler>& list = deliveryList_;
  list.clear();
  size_t windows = 0;
  {
    std::lock_guard lock(mainLock_);
    for (const HandlerKind kind : {HandlerKind::Event, HandlerKind::Proc, HandlerKind::Window})
      for (const auto& h : handlers_)
        if (!h.deleted && h.kind == kind) list.push_back(h);
    for (const auto& h : list) windows += h.kind == HandlerKind::Window;
    if (list.size() == windows && windows <= 1 && !forceWindows_) {
      list.clear();
      if (msg == kTriggerAvail) lastAvailOk_ = false;
      return false;
    }
    // Set under the lock: removals are deferred from now on, and the dispatch loops skip their
    // trigger checks.
    delivering_ = true;
  }
  // Avail and data deliveries use read-ahead, so every handler sees the same input bytes.
  const bool readAhead = msg == kTriggerAvail || msg == kTriggerData;
  if (readAhead) {
    std::lock_guard lock(inLock_);
    readAheadMode_ = true;
    readAhead_ = maxReadAhead_ = 0;
  }
  const size_t others = list.size() - windows;
  for (size_t i = 0; i < others; ++i) {
    if (kill_) break;
    CallHandler(list[i], msg, wParam, lParam);
  }
  bool toWindows;
  {
    std::lock_guard lock(mainLock_);
    // Read again because a handler may have changed forceWindows_.
    toWindows = windows > 1 || forceWindows_;
  }
  if (toWindows)
    for (size_t i = others; i < list.size(); ++i) {
      if (kill_) break;
      CallHandler(list[i], msg, wParam, lParam);
    }
  list.clear();
  uint32_t consumed = 0;
  if (readAhead) {
    std::lock_guard lock(inLock_);
    // Capped at what is unread, since a flush during the delivery may have emptied the ring.
    consumed = std::min(maxReadAhead_, UnreadLocked());
    inTail_ = (inTail_ + consumed) % kInputRingSize;
    if (consumed > 0 && inFull_) {
      inFull_ = false;
      RoomAgain();
    }
    readAheadMode_ = false;
    readAhead_ = maxReadAhead_ = 0;
  }
  if (readAhead && throttled_) UpdateReceiveThrottle();
  // An avail delivery counts as successful only when handlers consumed exactly the reported count,
  // e.g. 12 of 12.
  const bool ok = msg != kTriggerAvail || consumed == wParam;
  // Known before the delivery counts as over.
  if (msg == kTriggerAvail) lastAvailOk_ = ok;
  {
    std::lock_guard lock(mainLock_);
    delivering_ = false;
    // Entries marked during the delivery are erased now.
    PurgeDeleted();
  }
  return ok;
}

void TQvBaseDispatcher::PurgeDeleted() {
  if (!deletionsPending_) return;
  std::erase_if(timers_, [](const TimerTrigger& t) { return t.deleted; });
  std::erase_if(statuses_, [](const StatusTrigger& s) { return s.deleted; });
  std::erase_if(handlers_, [](const Handler& h) { return h.deleted; });
  deletionsPending_ = false;
}

// A copy of the trigger state taken before a close and restored after the reopen.
struct TQvBaseDispatcher::TSavedTriggers {
  uint16_t availMin = 0;
  uint32_t handleCounter = 1;
  int nextHandlerId = 1;
  std::vector<TimerTrigger> timers;
  std::vector<StatusTrigger> statuses;
  std::vector<Handler> handlers;
};

// Marked-deleted entries are left out, and so are window handlers.
std::shared_ptr<TQvBaseDispatcher::TSavedTriggers> TQvBaseDispatcher::SaveTriggers() {
  std::lock_guard lock(mainLock_);
  auto saved = std::make_shared<TSavedTriggers>();
  saved->availMin = availMin_;
  saved->handleCounter = handleCounter_;
  saved->nextHandlerId = nextHandlerId_;
  for (const auto& t : timers_)
    if (!t.deleted) saved->timers.push_back(t);
  for (const auto& s : statuses_)
    if (!s.deleted) saved->statuses.push_back(s);
  // Window handlers belong to the components, which register them again.
  for (const auto& h : handlers_)
    if (!h.deleted && h.kind != HandlerKind::Window) saved->handlers.push_back(h);
  return saved;
}

// A null snapshot does nothing. The counters take the larger value, so handles and ids issued
// after the reopen are not issued again. Timers and status triggers are replaced wholesale, fired
// marks cleared, and non-window handlers replaced by the saved ones; window handlers registered
// since the reopen stay.
void TQvBaseDispatcher::RestoreTriggers(const std::shared_ptr<TSavedTriggers>& saved) {
  if (!saved) return;
  std::lock_guard lock(mainLock_);
  availMin_ = saved->availMin;
  handleCounter_ = std::max(handleCounter_, saved->handleCounter);
  nextHandlerId_ = std::max(nextHandlerId_, saved->nextHandlerId);
  timers_ = saved->timers;
  statuses_ = saved->statuses;
  for (auto& s : statuses_) s.fired = false;
  UpdateOutputWatch();
  std::erase_if(handlers_, [](const Handler& h) { return h.kind != HandlerKind::Window; });
  for (const auto& h : saved->handlers) handlers_.push_back(h);
}

}  // namespace qv
