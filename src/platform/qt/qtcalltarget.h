// Cross-thread calls to a Qt object's thread (the UI thread for windows and
// components): the call is queued to the object's event loop.
#pragma once

#include <QObject>
#include <QPointer>

#include "platform/crossthread.h"

namespace qv {

class QtCallTarget : public CallTarget {
 public:
  explicit QtCallTarget(QObject* target) : target_(target) {}

 protected:
  bool OnTargetThread() const override;
  void Post(std::function<void()> run) override;

 private:
  QPointer<QObject> target_;
};

}  // namespace qv
