// A call made from one thread to run on another, waiting at most a time-out for
// the answer.  The fax engine reports to its component this way: the engine's
// thread posts the call and waits; when the target does not answer in time the
// caller goes on with "no answer" and a call that has not started yet is dropped.
// A call that already runs when the time-out strikes finishes on its own, so the
// function must own what it touches (capture by value or shared_ptr).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

enum class CallResult { Answered, NoAnswer };

// Where cross-thread calls go.  Post() must queue `run` for the target thread.
class CallTarget {
 public:
  virtual ~CallTarget() = default;
  // Runs `fn` on the target thread and waits up to `timeoutMs` for it to finish.
  // Called on the target thread itself it runs `fn` at once.
  CallResult Call(std::function<void()> fn, int timeoutMs);
  // Queues `fn` for the target thread without waiting (a posted message).
  void PostCall(std::function<void()> fn) { Post(std::move(fn)); }

 protected:
  virtual bool OnTargetThread() const = 0;
  virtual void Post(std::function<void()> run) = 0;
};

// A target served by whichever thread calls ProcessPending() or RunUntil(): for
// tools, tests and threads without an event loop.
class QueueCallTarget : public CallTarget {
 public:
  // The thread that owns the queue is the one that creates it unless set here.
  void SetOwnerThread(std::thread::id id);
  // Runs every queued call; returns how many ran.
  int ProcessPending();
  // Waits up to `timeoutMs` for a call to arrive, then runs what is queued.
  int WaitAndProcess(int timeoutMs);

 protected:
  bool OnTargetThread() const override;
  void Post(std::function<void()> run) override;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> queue_;
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace qv
