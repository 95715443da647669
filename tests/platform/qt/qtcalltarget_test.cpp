#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <thread>

#include "platform/crossthread.h"
#include "platform/qt/qtcalltarget.h"

using qv::CallResult;

TEST(CrossThreadCall, QtTargetRunsOnItsThread) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  QObject receiver;
  qv::QtCallTarget target(&receiver);
  std::atomic<bool> onUiThread{false};
  CallResult first = CallResult::NoAnswer, second = CallResult::Answered;
  const auto uiThread = std::this_thread::get_id();
  std::thread engine([&] {
    first = target.Call([&] { onUiThread = std::this_thread::get_id() == uiThread; }, 2000);
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  app.exec();
  engine.join();
  EXPECT_EQ(first, CallResult::Answered);
  EXPECT_TRUE(onUiThread);

  // The event loop is not running: no answer within the time-out.
  std::thread stuck([&] { second = target.Call([] {}, 150); });
  stuck.join();
  EXPECT_EQ(second, CallResult::NoAnswer);
}
