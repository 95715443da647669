#include "platform/qt/qtcalltarget.h"

#include <QMetaObject>
#include <QThread>

namespace qv {

bool QtCallTarget::OnTargetThread() const {
  return target_ && target_->thread() == QThread::currentThread();
}

void QtCallTarget::Post(std::function<void()> run) {
  // A target that is gone never answers; the caller times out.
  if (!target_) return;
  QMetaObject::invokeMethod(target_.data(), std::move(run), Qt::QueuedConnection);
}

}  // namespace qv
