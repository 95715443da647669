// One running program per data home.  The first start holds a lock file in the
// data home and listens on a local socket; a second start finds the lock held,
// asks the first instance through the socket to show its window, and ends
// before it opens a window of its own.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace qv {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `dataHome` is the folder whose files the instance owns.
  explicit SingleInstance(const QString& dataHome, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class ClaimResult {
    kClaimed,        // this process is the first: it holds the lock and listens
    kOtherInstance,  // another instance runs and has been asked to show its window
                     // (best effort: an instance that does not answer is left alone)
    kFailed,         // the lock file could not be made: ErrorText() says why
  };
  ClaimResult Claim();
  // Why the last Claim failed, for the user ("" otherwise).
  QString ErrorText() const { return error_; }

  // Called in the first instance whenever a later start asks it to show itself.
  void SetShowHandler(std::function<void()> handler) { showHandler_ = std::move(handler); }

  // The local socket's name for a data home (stable for a given folder).
  static QString ServerName(const QString& dataHome);

 private:
  void AcceptConnections();

  QString dataHome_;
  QString error_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> showHandler_;
};

}  // namespace qv
