// How a received fax is announced besides its new row: the user's sound file
// and a desktop notification.  Both are best effort: no audio device or no
// notification service means silence, never an error.
#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <memory>

class QSoundEffect;

namespace qv {

class TFaxAnnouncer : public QObject {
  Q_OBJECT
 public:
  explicit TFaxAnnouncer(QObject* parent = nullptr);
  ~TFaxAnnouncer() override;

  // Plays a WAV file once (nothing when the name is empty or the file is missing).
  void PlaySound(const QString& wavFile);
  // "Fax received from <id>, <n> pages" through the desktop's notification
  // service on the session bus; `recordNumber` comes back with Activated when
  // the user clicks the notification.
  void Notify(const QString& from, int pages, int recordNumber);

  // How many sounds were started (tests on machines without audio).
  int SoundsPlayed() const { return soundsPlayed_; }

 signals:
  void Activated(int recordNumber);

 private slots:
  void ActionInvoked(uint id, const QString& action);

 private:
  std::unique_ptr<QSoundEffect> sound_;
  std::map<uint, int> pending_;  // notification id -> record number
  int soundsPlayed_ = 0;
  bool listening_ = false;
};

}  // namespace qv
