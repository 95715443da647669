#include "app/receive/announce.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <QVariantMap>

namespace qv {

namespace {
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
}  // namespace

TFaxAnnouncer::TFaxAnnouncer(QObject* parent) : QObject(parent) {}

TFaxAnnouncer::~TFaxAnnouncer() = default;

void TFaxAnnouncer::PlaySound(const QString& wavFile) {
  if (wavFile.isEmpty() || !QFileInfo(wavFile).isFile()) return;
  if (!sound_) sound_ = std::make_unique<QSoundEffect>();
  sound_->stop();
  sound_->setSource(QUrl::fromLocalFile(QFileInfo(wavFile).absoluteFilePath()));
  sound_->setLoopCount(1);
  sound_->play();
  ++soundsPlayed_;
}

void TFaxAnnouncer::Notify(const QString& from, int pages, int recordNumber) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  if (!listening_) {
    listening_ = bus.connect(kService, kPath, kService, "ActionInvoked", this, SLOT(ActionInvoked(uint, QString)));
  }
  QDBusInterface notifications(kService, kPath, kService, bus);
  if (!notifications.isValid()) return;
  const QString body = QString("Fax received from %1, %2 pages").arg(from.isEmpty() ? "unknown" : from).arg(pages);
  const QDBusPendingCall call = notifications.asyncCall("Notify", QString("Quovaline"), uint(0), QString("mail-message-new"),
                                                        QString("Quovaline"), body,
                                                        QStringList{"default", "Show"}, QVariantMap{}, int(-1));
  auto* watcher = new QDBusPendingCallWatcher(call, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, recordNumber](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    if (reply.isValid()) pending_[reply.value()] = recordNumber;
    w->deleteLater();
  });
}

void TFaxAnnouncer::ActionInvoked(uint id, const QString&) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;
  const int record = it->second;
  pending_.erase(it);
  emit Activated(record);
}

}  // namespace qv
