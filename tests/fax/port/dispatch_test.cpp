// Data through the rings, trigger firing and delivery, WaitForString, and a
// megabyte through a pseudo-terminal loop.
#include <sys/resource.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "platform/crossthread.h"
#include "platform/ticks.h"
#include "portfixture.h"

namespace qvtest {
namespace {

// XOFF and XON are the ASCII DC3 and DC1 codes of software flow control; the peer writes them to
// stop and restart the port's transmitter.
constexpr char kXOff = 0x13, kXOn = 0x11;

// A 1000-byte output ring holding one byte stopped by XOFF has 999 bytes free, so a 999-byte block
// must fill it exactly and any further byte must be refused.
TEST_F(PortTest, PutBlockOfExactlyTheFreeSpaceFillsTheRing) {
  auto port = MakePort();
  port->SetOutSize(1000);
  // swfTransmit makes the port obey XOFF and XON from the peer; without it the held byte would
  // drain and the ring could never be filled.
  port->SetSWFlowOptions(qv::TSWFlowOptions::swfTransmit);
  port->SetOpen(true);
  // The peer stops our output with XOFF so that the output ring cannot drain.
  // The kernel takes the XOFF in at its own pace: send single bytes until one
  // stays in the ring for a good while.  Returns the bytes sent.
  auto holdOutput = [&] {
    peer1_.Write(std::string(1, kXOff));
    std::string sent;
    // Up to 100 tries; each one-byte write is watched for up to 10 checks of 20 ms, so about 200
    // ms, before the next byte is sent.
    for (int i = 0; i < 100; ++i) {
      port->PutString("a");
      sent += 'a';
      bool held = true;
      for (int k = 0; k < 10 && held; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The byte counts as held only if the ring still holds exactly one byte at every check;
        // bytes that left before the XOFF took hold stay in sent, because the peer will read them
        // later.
        held = port->OutBuffUsed() == 1;
      }
      if (held) break;
    }
    return sent;
  };
  const std::string prefix = holdOutput();
  // If no try held, the rest would measure a draining ring, so the test stops here.
  ASSERT_EQ(port->OutBuffUsed(), 1u) << "output was not held by XOFF";

  // 999 is the ring size minus the held byte; the letters cycle through A to Z so that a lost or
  // reordered byte shows up in the comparison.
  std::string block(999, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('A' + i % 26);
  port->PutBlock(block.data(), block.size());
  EXPECT_EQ(port->OutBuffFree(), 0u);
  EXPECT_EQ(port->OutBuffUsed(), 1000u);
  // A full ring refuses the byte with ecOutputBufferTooSmall instead of blocking, and the
  // unchanged count of 1000 shows nothing of it was queued.
  EXPECT_EQ(CodeOf([&] { port->PutChar('!'); }), -qv::ecOutputBufferTooSmall);
  EXPECT_EQ(port->OutBuffUsed(), 1000u);

  peer1_.Write(std::string(1, kXOn));
  // After XON the peer gets every 'a' of the prefix, then the whole block, in order.
  EXPECT_EQ(peer1_.Read(prefix.size() + block.size()), prefix + block);
  EXPECT_EQ(peer1_.Read(1, 100), "");  // the refused byte never went out
  // Once everything is sent, the ring is back to its full 1000 bytes free.
  EXPECT_TRUE(WaitFor([&] { return port->OutBuffFree() == 1000; }));

  // A flush drops what is held back.
  const std::string prefix2 = holdOutput();
  ASSERT_EQ(port->OutBuffUsed(), 1u);
  // These bytes and the held 'a' are still in the ring when the flush comes, so all of them are
  // discarded.
  port->PutString("dropped");
  port->FlushOutBuffer();
  EXPECT_EQ(port->OutBuffUsed(), 0u);
  peer1_.Write(std::string(1, kXOn));
  port->PutString("kept");
  // All the 'a' bytes are alike, so dropping the first one stands for the flushed held byte: with
  // prefix2 "aa" one 'a' went out early, and the peer reads "a" then "kept", 5 bytes.
  EXPECT_EQ(peer1_.Read(prefix2.size() - 1 + 4), prefix2.substr(1) + "kept");
}

// Collects the trigger messages a procedure handler sees.
struct Recorder {
  std::mutex lock;
  std::vector<std::pair<uint16_t, uint16_t>> messages;  // msg, wParam
  void Add(uint16_t msg, uint16_t w) {
    std::lock_guard l(lock);
    messages.emplace_back(msg, w);
  }
  size_t Count(uint16_t msg) {
    std::lock_guard l(lock);
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                             [msg](const auto& m) { return m.first == msg; }));
  }
  // Returns the wParam of each message of the given kind in arrival order, which lets tests check
  // both the count and the announced byte numbers.
  std::vector<uint16_t> Params(uint16_t msg) {
    std::lock_guard l(lock);
    std::vector<uint16_t> out;
    for (const auto& m : messages)
      if (m.first == msg) out.push_back(m.second);
    return out;
  }
};

TEST_F(PortTest, AvailMinimumOneAnnouncesEachArrivalOnce) {
  auto port = MakePort();
  port->SetOpen(true);
  Recorder rec;
  std::string got;
  port->AddTriggerHandler([&](uint16_t msg, uint16_t w, uint32_t l) {
    // The high 16 bits of lParam carry the index of the dispatcher that delivers the trigger.
    EXPECT_EQ(l >> 16, port->Dispatcher().Index());
    // Reads exactly the w bytes announced; taking all of them is what the delivery counts as
    // success.
    for (uint16_t i = 0; i < w; ++i) got += static_cast<char>(port->GetChar());
    rec.Add(msg, w);  // last: what the test checks is done once the call is seen
  });
  port->SetAvailTrigger(1);
  peer1_.Write("abc");
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerAvail) == 1; }));
  // The pause checks that the same three bytes are not announced a second time: Params must still
  // be {3}.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(rec.Params(qv::kTriggerAvail), std::vector<uint16_t>{3});
  // The handler took every announced byte, so the delivery is reported as ok, unlike in the next
  // test.
  EXPECT_TRUE(port->Dispatcher().LastAvailDeliveryOk());
  peer1_.Write("de");
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerAvail) == 2; }));
  EXPECT_EQ(rec.Params(qv::kTriggerAvail), (std::vector<uint16_t>{3, 2}));
  EXPECT_EQ(got, "abcde");
  EXPECT_EQ(port->InBuffUsed(), 0u);

  // With a larger minimum nothing comes until enough bytes wait.
  port->SetAvailTrigger(4);
  // Two bytes are below the minimum of 4, so no trigger may fire.
  peer1_.Write("fg");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(rec.Count(qv::kTriggerAvail), 2u);
  // These bring the waiting bytes to four, so one trigger fires with a count of 4.
  peer1_.Write("hi");
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerAvail) == 3; }));
  EXPECT_EQ(rec.Params(qv::kTriggerAvail).back(), 4);
  // RemoveTrigger(1) turns the avail trigger off.
  port->RemoveTrigger(qv::kAvailTriggerHandle);
  // With the trigger removed, the byte arrives silently and stays in the ring for the read below.
  peer1_.Write("j");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(rec.Count(qv::kTriggerAvail), 3u);
  EXPECT_EQ(port->GetChar(), 'j');
}

TEST_F(PortTest, HandlerReadingFewerBytesLeavesTheRestAndReportsFailure) {
  auto port = MakePort();
  port->SetOpen(true);
  Recorder rec;
  port->AddTriggerHandler([&](uint16_t msg, uint16_t w, uint32_t) {
    rec.Add(msg, w);
    // Takes only one of the three announced bytes.
    port->GetChar();  // one of the announced bytes
  });
  port->SetAvailTrigger(1);
  peer1_.Write("xyz");
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerAvail) == 1; }));
  // Inside the delivery the handler's read is only a read-ahead: wait for its end.
  ASSERT_TRUE(WaitFor([&] { return !port->Dispatcher().Delivering() && port->InBuffUsed() == 2; }));
  // Fewer bytes were taken than announced, so the delivery is reported as failed, and the untaken
  // bytes stay in the ring.
  EXPECT_FALSE(port->Dispatcher().LastAvailDeliveryOk());
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(rec.Count(qv::kTriggerAvail), 1u);  // no repeat for the same data
  // PeekChar counts from 1 at the next unread byte; after the 'x' taken by the handler, position 1
  // is 'y' and 2 is 'z'.
  EXPECT_EQ(port->PeekChar(1), 'y');
  EXPECT_EQ(port->PeekChar(2), 'z');
  // Peeking past the last waiting byte raises ecBufferIsEmpty rather than blocking.
  EXPECT_EQ(CodeOf([&] { port->PeekChar(3); }), -qv::ecBufferIsEmpty);
  EXPECT_EQ(port->GetChar(), 'y');
  EXPECT_EQ(port->GetChar(), 'z');
  EXPECT_EQ(CodeOf([&] { port->GetChar(); }), -qv::ecBufferIsEmpty);
}

TEST_F(PortTest, EveryHandlerReadsTheSameBytesAhead) {
  auto port = MakePort();
  port->SetOpen(true);
  std::mutex lock;
  std::vector<std::string> seen;
  auto reader = [&](size_t take) {
    // take is captured by value because the returned closure outlives this call; a reference to it
    // would dangle.
    return [&, take](uint16_t msg, uint16_t, uint32_t) {
      if (msg != qv::kTriggerAvail) return;
      std::string s;
      // Reads inside the delivery do not consume, so every handler sees all four bytes.
      EXPECT_EQ(port->InBuffUsed(), 4u);
      for (size_t i = 0; i < take; ++i) s += static_cast<char>(port->GetChar());
      std::lock_guard l(lock);
      seen.push_back(s);
    };
  };
  port->AddTriggerHandler(reader(2));
  port->AddTriggerHandler(reader(3));
  port->SetAvailTrigger(4);
  peer1_.Write("1234");
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard l(lock);
    return seen.size() == 2;
  }));
  // Handlers run in the order they were added, and both reads start at '1'.
  EXPECT_EQ(seen, (std::vector<std::string>{"12", "123"}));
  // The input moved on by the most any handler took.
  ASSERT_TRUE(WaitFor([&] { return port->InBuffUsed() == 1; }));
  // The largest read, three bytes, is what was consumed, so only '4' remains.
  EXPECT_EQ(port->GetChar(), '4');
}

TEST_F(PortTest, TimerAndStatusTriggersFireOncePerArming) {
  auto port = MakePort();
  port->SetOpen(true);
  Recorder rec;
  std::atomic<uint32_t> freeMeasured{0};
  port->AddTriggerHandler([&](uint16_t msg, uint16_t w, uint32_t l) {
    // For a status trigger the low three bits of wParam give its kind, and the low 16 bits of
    // lParam carry the measured value, here the free output space.
    if (msg == qv::kTriggerStatus && (w & 7) == qv::stOutBuffFree) freeMeasured = l & 0xFFFF;
    rec.Add(msg, w);
  });
  const uint16_t timer = port->AddTimerTrigger();
  const uint16_t freeTrig = port->AddStatusTrigger(qv::stOutBuffFree);
  const uint16_t sent = port->AddStatusTrigger(qv::stOutSent);
  const uint16_t modem = port->AddStatusTrigger(qv::stModem);
  // Timer handles are multiples of 8, while status handles carry their kind in their low three
  // bits.
  EXPECT_EQ(timer % 8, 0);
  EXPECT_EQ(freeTrig & 7, qv::stOutBuffFree);
  EXPECT_EQ(sent & 7, qv::stOutSent);
  // 6 is not an accepted status kind, and 4242 below is not a handle of this port.
  EXPECT_EQ(CodeOf([&] { port->AddStatusTrigger(6); }), -qv::ecBadArgument);
  EXPECT_EQ(CodeOf([&] { port->SetTimerTrigger(4242, 1, true); }), -qv::ecBadTriggerHandle);
  EXPECT_EQ(CodeOf([&] { port->RemoveTrigger(4242); }), -qv::ecBadTriggerHandle);

  port->SetTimerTrigger(timer, 2, true);
  // Arms the free-space trigger at 8192 bytes and the modem trigger on CTS, DSR and DCD; the test
  // expects a reported free space of 8192.
  port->SetStatusTrigger(freeTrig, 8192, true);
  port->SetStatusTrigger(modem, qv::msCTS | qv::msDSR | qv::msDCD, true);
  // At first only the timer and the free-space trigger fire.
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerTimer) == 1 && rec.Count(qv::kTriggerStatus) == 1; }));
  EXPECT_EQ(freeMeasured, 8192u);
  // An out-sent trigger fires once the output has been sent; the one byte below supplies output to
  // send.
  port->SetStatusTrigger(sent, 0, true);
  port->PutString("x");
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerStatus) == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // After a further 200 ms the timer has still fired only once: each arming fires one time.
  EXPECT_EQ(rec.Params(qv::kTriggerTimer), std::vector<uint16_t>{timer});
  // The lines of a pty never change, so the modem trigger stays quiet.
  EXPECT_EQ(rec.Params(qv::kTriggerStatus), (std::vector<uint16_t>{freeTrig, sent}));
  // Re-arming restarts it.
  port->SetTimerTrigger(timer, 0, true);
  // Setting the timer again with active true makes it fire a second time.
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerTimer) == 2; }));
  port->SetTimerTrigger(timer, 100, true);
  // Deactivating with false cancels the 100-tick timer armed just before, so no third firing
  // follows.
  port->SetTimerTrigger(timer, 0, false);  // deactivated before it expires
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(rec.Count(qv::kTriggerTimer), 2u);
}

TEST_F(PortTest, RemovingATriggerInsideItsHandlerTakesEffectAfterTheDelivery) {
  auto port = MakePort();
  port->SetOpen(true);
  Recorder rec;
  uint16_t timer = 0, other = 0;
  // These start at 1 so that the checks can tell the handler stored its results, which are 0 or
  // negative codes.
  std::atomic<int> removeResult{1}, secondRemove{1}, rearm{1};
  int laterHandler = 0;
  port->AddTriggerHandler([&](uint16_t msg, uint16_t w, uint32_t) {
    if (msg == qv::kTriggerTimer && w == timer) {
      // Removing the trigger inside its own delivery succeeds at once, while a second removal or a
      // re-arm of the same handle already fails with ecBadTriggerHandle.
      removeResult = port->Dispatcher().RemoveTrigger(timer);
      secondRemove = port->Dispatcher().RemoveTrigger(timer);
      rearm = port->Dispatcher().SetTimerTrigger(timer, 1, true);
      // The second handler would run after this one in the same delivery; deregistering it here
      // keeps that call from happening.
      port->Dispatcher().DeregisterTriggerHandler(laterHandler);
    }
    rec.Add(msg, w);  // last, so that the results are in once the call is seen
  });
  std::atomic<int> laterCalls{0};
  laterHandler = port->AddTriggerHandler([&](uint16_t, uint16_t, uint32_t) { ++laterCalls; });
  timer = port->AddTimerTrigger();
  // A second timer shows that dispatch goes on for other triggers after the removal.
  other = port->AddTimerTrigger();
  port->SetTimerTrigger(timer, 1, true);
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerTimer) == 1; }));
  EXPECT_EQ(removeResult, 0);
  EXPECT_EQ(secondRemove, -qv::ecBadTriggerHandle);
  EXPECT_EQ(rearm, -qv::ecBadTriggerHandle);
  EXPECT_EQ(laterCalls, 0);  // deregistered by the handler before its turn
  // Gone once the delivery ended; other triggers go on firing.
  port->SetTimerTrigger(other, 1, true);
  ASSERT_TRUE(WaitFor([&] { return rec.Count(qv::kTriggerTimer) == 2; }));
  EXPECT_EQ(rec.Params(qv::kTriggerTimer), (std::vector<uint16_t>{timer, other}));
  // The removed handle stays invalid after the delivery has ended.
  EXPECT_EQ(CodeOf([&] { port->RemoveTrigger(timer); }), -qv::ecBadTriggerHandle);
  EXPECT_EQ(laterCalls, 0);
}

TEST_F(PortTest, ClosingFromInsideAHandlerFinishesAfterTheDelivery) {
  auto port = MakePort();
  port->SetOpen(true);
  std::atomic<int> calls{0};
  std::atomic<bool> closedOpen{true};
  port->AddTriggerHandler([&](uint16_t msg, uint16_t, uint32_t) {
    if (msg != qv::kTriggerAvail) return;
    port->SetOpen(false);  // the dispatcher cannot stop itself here
    // Open already reports false inside the handler, though the device is only released after the
    // delivery ends.
    closedOpen = port->Open();
    ++calls;  // last, so that the test sees closedOpen once it sees the call
  });
  port->SetAvailTrigger(1);
  peer1_.Write("bye");
  ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
  EXPECT_FALSE(closedOpen);
  // The device is released once the delivery has ended; then it opens again.
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(LockFile(peer1_)); }));
  // The release happens on the dispatch thread after the handler returns, so reopening is retried
  // until it succeeds.
  ASSERT_TRUE(WaitFor([&] { return CodeOf([&] { port->SetOpen(true); }) == 0; }));
  port->PutString("again");
  EXPECT_EQ(peer1_.Read(5), "again");
}

TEST_F(PortTest, ThreadBoostReachesTheDispatchThread) {
  auto port = MakePort();
  port->SetThreadBoost(-2);  // lowering needs no privilege: two steps nicer
  port->SetOpen(true);
  std::atomic<int> nice{-100};
  const uint16_t timer = port->AddTimerTrigger();
  port->AddTriggerHandler([&](uint16_t msg, uint16_t, uint32_t) {
    // gettid names the calling thread, here the dispatch thread, so getpriority returns that
    // thread's own nice value.
    if (msg == qv::kTriggerTimer) nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  });
  port->SetTimerTrigger(timer, 1, true);
  ASSERT_TRUE(WaitFor([&] { return nice != -100; }));
  // The dispatch thread must be two nice steps above the test thread.
  EXPECT_EQ(nice, getpriority(PRIO_PROCESS, 0) + 2);
}

TEST_F(PortTest, AHungUpPeerLeavesThePortQuietAndClosable) {
  auto port = MakePort();
  port->SetOpen(true);
  std::atomic<int> avails{0};
  port->AddTriggerHandler([&](uint16_t msg, uint16_t, uint32_t) {
    if (msg == qv::kTriggerAvail) ++avails;
  });
  port->SetAvailTrigger(1);
  peer1_.Write("last words");
  // 10 is the length of "last words"; the handler never reads, so the bytes stay in the ring.
  ASSERT_TRUE(WaitFor([&] { return port->InBuffUsed() == 10; }));
  // Closing the peer side leaves the port facing a hung-up pseudo-terminal.
  peer1_.Close();
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  getrusage(RUSAGE_SELF, &after);
  auto ms = [](const rusage& r) {
    // CPU time in milliseconds: user plus system seconds times 1000, plus their microseconds
    // divided by 1000.
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
  };
  // A thread spinning on the hang-up would take most of the half second.
  EXPECT_LT(ms(after) - ms(before), 250);
  // The data is announced only once, even after the hang-up.
  EXPECT_EQ(avails, 1);
  EXPECT_EQ(port->InBuffUsed(), 10u);
  // Writing to and closing the hung-up port are expected to go through, and closing releases the
  // lock file.
  port->PutString("into the void");
  port->SetOpen(false);
  EXPECT_FALSE(fs::exists(LockFile(peer1_)));
}

TEST_F(PortTest, ComponentEventsRunOnTheirTargetThread) {
  auto port = MakePort();
  // Events go to this queue and run on the test thread only when it processes the queue.
  qv::QueueCallTarget target;
  port->SetEventTarget(&target);
  port->SetOpen(true);
  std::string got;
  std::thread::id ranOn;
  int statusEvents = 0, freeEvents = 0;
  port->SetOnTriggerAvail([&](qv::TQvCustomComPort& cp, uint16_t count) {
    ranOn = std::this_thread::get_id();
    for (uint16_t i = 0; i < count; ++i) got += static_cast<char>(cp.GetChar());
  });
  port->SetOnTriggerStatus([&](qv::TQvCustomComPort&, uint16_t) { ++statusEvents; });
  port->SetOnTriggerOutbuffFree([&](qv::TQvCustomComPort&) { ++freeEvents; });
  port->SetAvailTrigger(1);
  const uint16_t freeTrig = port->AddStatusTrigger(qv::stOutBuffFree);
  port->SetStatusTrigger(freeTrig, 1, true);
  peer1_.Write("evt");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Processes queued calls in slices of 10 until all three bytes and the free-space event have
  // come, for at most 3 seconds.
  while ((got.size() < 3 || freeEvents == 0) && std::chrono::steady_clock::now() < end)
    target.WaitAndProcess(10);
  EXPECT_EQ(got, "evt");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // The one free-space trigger gives one status event and one output-free event.
  EXPECT_EQ(statusEvents, 1);
  EXPECT_EQ(freeEvents, 1);
  EXPECT_EQ(port->InBuffUsed(), 0u);
}

TEST_F(PortTest, DestroyingThePortDropsEventsStillQueuedForIt) {
  // The target outlives the port, so an event the port queued can still be waiting when the port
  // is gone.
  qv::QueueCallTarget target;
  std::atomic<int> events{0};
  {
    auto port = MakePort();
    port->SetEventTarget(&target);
    port->SetOpen(true);
    port->SetOnTriggerAvail([&](qv::TQvCustomComPort&, uint16_t) { ++events; });
    port->SetAvailTrigger(1);
    peer1_.Write("late");
    // The dispatch thread now waits for this thread to take the event.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  target.ProcessPending();  // the queued event must not reach the freed port
  EXPECT_EQ(events, 0);
  // Destroying the port also released the device.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(LockFile(peer1_)); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(PortTest, ExceptionInAHandlerIsReportedAndDispatchGoesOn) {
  std::mutex lock;
  std::vector<std::string> reports;
  // The reporter is static, so it is set back to nullptr at the end so that other tests are not
  // affected.
  qv::TQvBaseDispatcher::SetExceptionReporter([&](const std::string& s) {
    std::lock_guard l(lock);
    reports.push_back(s);
  });
  auto port = MakePort();
  port->SetOpen(true);
  std::atomic<int> calls{0};
  port->AddTriggerHandler([&](uint16_t msg, uint16_t w, uint32_t) {
    if (msg != qv::kTriggerAvail) return;
    ++calls;
    // All announced bytes are read, so the exception is the delivery's only fault.
    for (uint16_t i = 0; i < w; ++i) port->GetChar();
    throw std::runtime_error("handler failed");
  });
  port->SetAvailTrigger(1);
  peer1_.Write("1");
  ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
  peer1_.Write("2");
  // The second arrival is still dispatched after the handler threw.
  ASSERT_TRUE(WaitFor([&] { return calls == 2; }));
  port->SetOpen(false);
  qv::TQvBaseDispatcher::SetExceptionReporter(nullptr);
  std::lock_guard l(lock);
  // One report for each exception.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("handler failed"), std::string::npos);
}

TEST_F(PortTest, WaitForStringAgainstAScriptedModem) {
  auto port = MakePort();
  port->SetOpen(true);
  std::string waitChars;
  port->SetOnWaitChar([&](qv::TQvCustomComPort&, uint8_t c) { waitChars += static_cast<char>(c); });
  // Each pair is the text the scripted peer waits for and its reply, and the replies include an
  // echo of the command.
  peer1_.RunScript({{"AT\r", "AT\r\r\nOK\r\n"}, {"ATI3\r", "\r\nmodem v1\r\n\r\nok\r\n"}});

  port->PutString("AT\r");
  EXPECT_TRUE(port->WaitForString("OK", qv::SecsToTicks(3), false, false));
  // OnWaitChar sees each byte the wait consumes, from the echoed command through the 'K' that ends
  // the match; the "\r\n" after it is not consumed.
  EXPECT_EQ(waitChars, "AT\r\r\nOK");
  port->PutString("ATI3\r");
  // With the last argument false the case must match, so the lowercase "ok" is passed over until
  // the short timeout runs out.
  EXPECT_FALSE(port->WaitForString("OK", 4, false, false));  // "ok" is not "OK"
  EXPECT_NE(waitChars.find("ok"), std::string::npos);
  port->PutString("ATI3\r");
  // Nothing answers the repeated command, so even a wait where "connect" matches "CONNECT", as
  // shown below, can only time out.
  EXPECT_FALSE(port->WaitForString("OK", 2, false, true));  // the script has run out
  peer1_.StopScript();

  // The matching rule: a mismatch restarts at the first character of the text.
  peer1_.Write("CONCONNECT\r");
  EXPECT_TRUE(port->WaitForString("connect", qv::SecsToTicks(3), false, true)) << waitChars;
  // The match consumes up to the final 'T' and leaves the '\r'.
  EXPECT_EQ(port->GetChar(), '\r');

  // A terminating application (the yield hook says so) ends the wait.
  int yields = 0;
  // The hook returns true twice and false on its third call, which ends the wait long before its
  // 10 seconds.
  port->SetYieldHook([&] { return ++yields < 3; });
  EXPECT_FALSE(port->WaitForString("NEVER", qv::SecsToTicks(10), true, false));
  EXPECT_EQ(yields, 3);
}

TEST_F(PortTest, NoTriggersRunDuringWaitForString) {
  auto port = MakePort();
  port->SetOpen(true);
  std::atomic<int> avails{0};
  port->AddTriggerHandler([&](uint16_t msg, uint16_t, uint32_t) {
    if (msg == qv::kTriggerAvail) ++avails;
  });
  port->SetAvailTrigger(1);
  bool wrote = false;
  // The data arrives while the wait runs; the hook gives the dispatcher time
  // to read it in (and to fire triggers, were they allowed).
  port->SetYieldHook([&] {
    if (!wrote) {
      // Writes only on the first call, then sleeps 150 ms so that the data arrives during the
      // wait.
      peer1_.Write("late");
      wrote = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return true;
  });
  EXPECT_TRUE(port->WaitForString("late", qv::SecsToTicks(3), true, false));
  // The data came in during the wait, yet the avail trigger never fired.
  EXPECT_EQ(avails, 0);
  peer1_.Write("z");
  // After the wait the trigger works again for new data.
  EXPECT_TRUE(WaitFor([&] { return avails == 1; }));
}

TEST_F(PortTest, AMegabyteThroughAPtyLoopArrivesIntact) {
  auto port = MakePort();
  // A small output ring forces the sender to refill it many times during the megabyte.
  port->SetOutSize(4096);
  port->SetOpen(true);
  constexpr size_t kTotal = 1 << 20;
  std::string data(kTotal, '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    // A linear congruential generator; the top eight bits of each state form a byte, since the low
    // bits of such a generator repeat quickly.
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  std::string received;
  received.reserve(kTotal);
  std::atomic<size_t> receivedCount{0};
  port->AddTriggerHandler([&](uint16_t msg, uint16_t w, uint32_t) {
    if (msg != qv::kTriggerAvail) return;
    for (uint16_t i = 0; i < w; ++i) received += static_cast<char>(port->GetChar());
    receivedCount = received.size();
  });
  port->SetAvailTrigger(1);
  // The peer sends back whatever arrives.
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    char buf[4096];
    while (!stop) {
      pollfd p{peer1_.Fd(), POLLIN, 0};
      // Polling for 20 ms at a time lets the loop check the stop flag regularly.
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(peer1_.Fd(), buf, sizeof buf);
      if (n > 0) peer1_.Write(std::string(buf, static_cast<size_t>(n)));
    }
  });
  size_t sent = 0;
  while (sent < kTotal) {
    // Sends only what fits, because a full ring refuses data rather than waiting.
    const size_t room = std::min<size_t>(port->OutBuffFree(), kTotal - sent);
    if (room == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    port->PutBlock(data.data() + sent, room);
    sent += room;
  }
  // Up to 30 seconds for every echoed byte to be read back in.
  const bool all = WaitFor([&] { return receivedCount == kTotal; }, 30000);
  stop = true;
  echo.join();
  ASSERT_TRUE(all) << receivedCount << " of " << kTotal;
  EXPECT_TRUE(received == data);
}

}  // namespace
}  // namespace qvtest
