#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/crossthread.h"
#include "platform/ticks.h"

using qv::CallResult;

TEST(CrossThreadCall, PlainTargetAnswersAndTimesOut) {
  qv::QueueCallTarget target;  // served by this thread
  std::atomic<int> ran{0};
  std::atomic<bool> stop{false};
  CallResult answered = CallResult::NoAnswer;
  std::thread caller([&] { answered = target.Call([&] { ++ran; }, 2000); });
  while (ran == 0) target.WaitAndProcess(50);
  caller.join();
  EXPECT_EQ(answered, CallResult::Answered);

  // Nobody serves the queue: the caller gives up after its time-out and the
  // call that never started is dropped.
  CallResult late = CallResult::Answered;
  const int64_t start = qv::NowMs();
  std::thread lonely([&] { late = target.Call([&] { ++ran; }, 100); });
  lonely.join();
  EXPECT_EQ(late, CallResult::NoAnswer);
  EXPECT_GE(qv::NowMs() - start, 100);
  target.ProcessPending();
  EXPECT_EQ(ran, 1) << "an abandoned call must not run later";

  // On the target's own thread the call runs at once.
  EXPECT_EQ(target.Call([&] { ++ran; }, 0), CallResult::Answered);
  EXPECT_EQ(ran, 2);
}

TEST(Ticks, Conversions) {
  EXPECT_EQ(qv::SecsToTicks(1), 18);
  EXPECT_EQ(qv::SecsToTicks(60), 1092);
  EXPECT_EQ(qv::TicksToSecs(18), 1);
  EXPECT_EQ(qv::TicksToSecs(1092), 60);
  EXPECT_EQ(qv::TicksToSecs(0), 0);
}
