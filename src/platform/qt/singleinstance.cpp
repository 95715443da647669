#include "platform/qt/singleinstance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>

namespace qv {

namespace {
constexpr char kShowRequest[] = "show\n";
constexpr int kAnswerTimeoutMs = 2000;

// Why no file can be made in `folder`: the system's reason from creating and
// writing a probe file there (a full disk shows only when writing).
QString WhyNoFileCanBeMade(const QString& folder) {
  const QByteArray probe = QDir(folder).filePath(QStringLiteral(".quovaline-probe-%1").arg(::getpid())).toLocal8Bit();
  const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
  int error = 0;
  if (::write(fd, "x", 1) != 1 || ::fsync(fd) != 0) error = errno;
  ::close(fd);
  ::unlink(probe.constData());
  return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

}  // namespace

SingleInstance::SingleInstance(const QString& dataHome, QObject* parent)
    : QObject(parent), dataHome_(QDir(dataHome).absolutePath()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ServerName(const QString& dataHome) {
  const QByteArray digest =
      QCryptographicHash::hash(QDir(dataHome).absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex();
  return QStringLiteral("quovaline-") + QString::fromLatin1(digest.left(16));
}

SingleInstance::ClaimResult SingleInstance::Claim() {
  error_.clear();
  const QString lockPath = QDir(dataHome_).filePath(QStringLiteral("quovaline.lock"));
  lock_ = std::make_unique<QLockFile>(lockPath);
  // A lock whose process is gone is stale and taken over by QLockFile itself.
  lock_->setStaleLockTime(0);
  bool locked = lock_->tryLock(100);
  qint64 holder = 0;
  QString host, app;
  // A lock "held" by nobody we can name (a folder or unreadable file in its
  // place) is no running instance: treat it as a lock that cannot be made.
  const bool heldByAnother = !locked && lock_->error() == QLockFile::LockFailedError &&
                             lock_->getLockInfo(&holder, &host, &app);
  if (!locked && !heldByAnother) {
    // Not another instance: the lock file itself cannot be made (read-only
    // data home, full disk, a folder in its place).
    QString why = WhyNoFileCanBeMade(dataHome_);
    if (why.isEmpty()) {
      why = lock_->error() == QLockFile::PermissionError ? QStringLiteral("Permission denied")
            : lock_->error() == QLockFile::LockFailedError ? QStringLiteral("something else is in its place")
                                                           : QStringLiteral("unknown error");
    }
    error_ = QStringLiteral("Cannot create the lock file %1: %2").arg(lockPath, why);
    lock_.reset();
    return ClaimResult::kFailed;
  }
  if (!locked) {
    QLocalSocket socket;
    socket.connectToServer(ServerName(dataHome_));
    if (socket.waitForConnected(kAnswerTimeoutMs)) {
      socket.write(kShowRequest);
      socket.waitForBytesWritten(kAnswerTimeoutMs);
      socket.disconnectFromServer();
    }
    lock_.reset();
    return ClaimResult::kOtherInstance;
  }
  const QString name = ServerName(dataHome_);
  QLocalServer::removeServer(name);  // a socket left by a crashed instance
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (server_->listen(name))
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
  return ClaimResult::kClaimed;
}

void SingleInstance::AcceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      const QByteArray request = socket->readAll();
      if (request.startsWith("show") && showHandler_) showHandler_();
    });
  }
}

}  // namespace qv
