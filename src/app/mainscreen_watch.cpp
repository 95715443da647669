// The main window's watch on SEND/: the print-to-fax printer and qvfax submit
// drop their faxes there while the program runs, and the user expects them
// in the outgoing list at once rather than at the next activation.
#include <QApplication>
#include <QFileSystemWatcher>
#include <QTimer>
#include <filesystem>

#include "app/mainscreen.h"
#include "platform/asciicase.h"
#include "platform/paths.h"

namespace qv {
namespace {

// A drop is a burst of changes (the APF file, its temporary, the descriptor
// and its rename): the import waits this long after the last one.
constexpr int kSettleMs = 200;
// A descriptor left for later (still being written) is looked for again
// every second, this many times; while the window is busy, until it is not.
constexpr int kRetries = 5;
constexpr int kRetryMs = 1000;

bool DescriptorsWaiting() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(SendFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (AsciiLower(it->path().extension().string()) == ".qfd") return true;
  }
  return false;
}

}  // namespace

void TMainScreen::WatchSendFolder() {
  if (sendWatcher_) return;
  sendWatcher_ = new QFileSystemWatcher(this);
  sendSettle_ = new QTimer(this);
  sendSettle_->setSingleShot(true);
  connect(sendSettle_, &QTimer::timeout, this, &TMainScreen::SendFolderChanged);
  connect(sendWatcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    sendRetries_ = kRetries;
    sendSettle_->start(kSettleMs);
  });
  sendWatcher_->addPath(QString::fromStdString(SendFolder().string()));
}

void TMainScreen::SendFolderChanged() {
  // Not under a dialog: a row being edited, a fax being sent or the tables
  // being rebuilt must not see the outgoing table closed and opened.
  const bool busy = tablesFailed_ || closing_ || tablesBusy_ || IsFirstActivation ||
                    QApplication::activeModalWidget() != nullptr;
  if (!busy) {
    ImportPrinterDriverFaxes();
    SetButtons();
  }
  // Busy: look again until the way is clear.  Otherwise a descriptor still
  // there may be one the import left for later (written without a rename).
  if (busy) sendSettle_->start(kRetryMs);
  else if (DescriptorsWaiting() && sendRetries_-- > 0) sendSettle_->start(kRetryMs);
}

}  // namespace qv
