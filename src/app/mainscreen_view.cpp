// The View/Print command: the current row's fax, prepared as for sending,
// in the viewer window.
#include <QApplication>
#include <QLabel>
#include <filesystem>

#include "app/logs/faxfiles.h"
#include "app/mainscreen.h"
#include "app/send/faxjob.h"
#include "app/viewer/faxviewerform.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace qv {

namespace fs = std::filesystem;

void TMainScreen::mnuViewPrintClick() {
  const bool incoming = CurrentTab() == 1;
  if (incoming ? IncomingEmpty() : OutgoingEmpty()) {
    QApplication::beep();
    return;
  }
  const bool statusWasVisible = Status->isVisible();
  ShowStatus("Preparing files for viewing...");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string file;
  QString error, description;
  const QString gap = "             ";
  if (incoming) {
    const QString when = QString::fromStdString(GetDatetimeAsString(RecTable, false));
    const std::string name = RecTable.AsString("FAXFILE");
    const fs::path source = ReceiveFolder() / name;
    if (!name.empty()) {
      file = MakeUniqueTempFaxName("FAX").string();
      if (file.empty() || !NormaliseFaxFile(source.string(), file)) error = "Error opening fax file";
    }
    description = "From: " + QString::fromStdString(RecTable.AsString("FROM")).trimmed() + gap + "Received: " + when +
                  gap + "Fax File: " + QString::fromStdString(source.string());
  } else {
    const QString when = QString::fromStdString(GetDatetimeAsString(FaxTable, true));
    const TPreparedFax prepared = PrepareFaxFile(FaxTable);
    if (prepared.error == "Error opening fax file") error = prepared.error;
    file = prepared.file;
    // A cover-only fax names its cover file rather than a bare folder.
    std::string named = FaxTable.AsString("FAXDOC");
    if (named.empty()) named = FaxTable.AsString("FAXCOVER");
    description = "To: " + QString::fromStdString(FaxTable.AsString("RECIPIENT")) + gap + "Sent: " + when + gap +
                  "Fax File: " + QString::fromStdString((SendFolder() / named).string());
  }
  std::error_code ec;
  if (error.isEmpty() && (file.empty() || !fs::exists(file, ec))) error = "Error - nothing to view";
  QApplication::restoreOverrideCursor();
  if (!error.isEmpty()) {
    Status->setVisible(statusWasVisible);
    if (!file.empty()) fs::remove(file, ec);
    ShowInfo(this, error);
    return;
  }
  ShowStatus("Loading viewer...");
  Status->setVisible(statusWasVisible);
  ShowFaxViewer(this, QString::fromStdString(file), description, "Fax printout");
  fs::remove(file, ec);
}

}  // namespace qv
