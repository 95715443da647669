#include "platform/qt/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

namespace qv {

namespace {
constexpr char kShowRequest[] = "show\n";
constexpr int kAnswerTimeoutMs = 2000;
}  // namespace

SingleInstance::SingleInstance(const QString& dataHome, QObject* parent)
    : QObject(parent), dataHome_(QDir(dataHome).absolutePath()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ServerName(const QString& dataHome) {
  const QByteArray digest =
      QCryptographicHash::hash(QDir(dataHome).absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex();
  return QStringLiteral("quovaline-") + QString::fromLatin1(digest.left(16));
}

bool SingleInstance::Claim() {
  lock_ = std::make_unique<QLockFile>(QDir(dataHome_).filePath(QStringLiteral("quovaline.lock")));
  // A lock whose process is gone is stale and taken over by QLockFile itself.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(100)) {
    QLocalSocket socket;
    socket.connectToServer(ServerName(dataHome_));
    if (socket.waitForConnected(kAnswerTimeoutMs)) {
      socket.write(kShowRequest);
      socket.waitForBytesWritten(kAnswerTimeoutMs);
      socket.disconnectFromServer();
    }
    lock_.reset();
    return false;
  }
  const QString name = ServerName(dataHome_);
  QLocalServer::removeServer(name);  // a socket left by a crashed instance
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (server_->listen(name))
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
  return true;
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
