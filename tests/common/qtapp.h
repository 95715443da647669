// The one QApplication of a test program, and waiting on its event loop.
#pragma once

#include <errno.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace qv::test {

inline QApplication& App() {
  static int argc = 1;
  static char* argv[] = {program_invocation_short_name, nullptr};
  // Never destroyed: Qt's own globals may be gone by the time statics are.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return done();
}

}  // namespace qv::test
