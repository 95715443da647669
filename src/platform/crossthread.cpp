#include "platform/crossthread.h"

#include <chrono>

namespace qv {

namespace {

// Shared between the caller and the posted call; outlives whichever ends first.
struct PendingCall {
  std::mutex mutex;
  std::condition_variable done;
  std::function<void()> fn;
  bool started = false;
  bool finished = false;
  bool abandoned = false;
};

}  // namespace

CallResult CallTarget::Call(std::function<void()> fn, int timeoutMs) {
  if (OnTargetThread()) {
    fn();
    return CallResult::Answered;
  }
  auto call = std::make_shared<PendingCall>();
  call->fn = std::move(fn);
  Post([call] {
    {
      std::lock_guard lock(call->mutex);
      if (call->abandoned) return;
      call->started = true;
    }
    call->fn();
    {
      std::lock_guard lock(call->mutex);
      call->finished = true;
    }
    call->done.notify_all();
  });
  std::unique_lock lock(call->mutex);
  if (call->done.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                          [&] { return call->finished; }))
    return CallResult::Answered;
  if (!call->started) call->abandoned = true;
  return CallResult::NoAnswer;
}

void QueueCallTarget::SetOwnerThread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  owner_ = id;
}

bool QueueCallTarget::OnTargetThread() const {
  return std::this_thread::get_id() == owner_;
}

void QueueCallTarget::Post(std::function<void()> run) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(run));
  }
  arrived_.notify_all();
}

int QueueCallTarget::ProcessPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  for (auto& run : batch) run();
  return static_cast<int>(batch.size());
}

int QueueCallTarget::WaitAndProcess(int timeoutMs) {
  {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !queue_.empty(); });
  }
  return ProcessPending();
}

}  // namespace qv
