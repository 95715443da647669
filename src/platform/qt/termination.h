// SIGTERM, SIGINT and SIGHUP (logout, a service manager, Ctrl+C in a
// terminal) reach the program as a Qt signal on its own thread, so that it
// closes as the user's Exit would: settings and window placement saved,
// tables closed, the modem put back.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace qv {

class TTerminationSignals : public QObject {
  Q_OBJECT
 public:
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;

 signals:
  void Terminate(int signalNumber);

 private:
  void Deliver();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv
