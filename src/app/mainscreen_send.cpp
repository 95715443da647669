// The Send command: one outgoing row prepared, sent from the Send Fax window,
// and the outcome written back into the row.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "app/mainscreen.h"
#include "app/send/faxjob.h"
#include "app/send/sendfaxform.h"
#include "app/settings/settings.h"
#include "platform/formats.h"
#include "platform/qt/dialogs.h"

namespace qv {

namespace fs = std::filesystem;

void TMainScreen::SendButtonClick() {
  if (OutgoingEmpty()) {
    QApplication::beep();
    return;
  }
  const int recno = FaxTable.RecNo();
  const bool statusWasVisible = Status->isVisible();
  ShowStatus("Preparing fax files...");
  const TPreparedFax prepared = PrepareFaxFile(FaxTable);
  if (!prepared.error.isEmpty()) {
    Status->setVisible(statusWasVisible);
    ShowInfo(this, prepared.error);
    return;
  }
  QString descr;
  const QString recipient = QString::fromStdString(FaxTable.AsString("RECIPIENT"));
  const QString subject = QString::fromStdString(FaxTable.AsString("SUBJECT"));
  if (!recipient.isEmpty()) descr = "To: " + recipient + " ";
  if (!subject.isEmpty()) descr += (descr.isEmpty() ? "Subject: " : ",   Subject: ") + subject;
  ShowStatus("Preparing Send Fax form...");
  QString result, phone;
  {
    TSendFaxForm form(this);
    form.setWindowTitle("Send Fax: [" + descr + "]");
    form.FaxFileToSend = prepared.file;
    form.CoverFileToSend.clear();
    form.InitialPhoneNumber = QString::fromStdString(FaxTable.AsString("PHONE"));
    form.LoadFromSettings();
    Status->setVisible(statusWasVisible);
    CentreForm(&form);
    form.exec();
    form.StoreToSettings();
    SaveSettings();
    result = form.SendResult;
    phone = form.sfPhoneNumber->text();
  }
  // The row gets the outcome; its own files are never touched.
  if (FaxTable.GoTo(recno) && FaxTable.Edit()) {
    FaxTable.SetAsString("LASTRESULT", result.toStdString());
    FaxTable.SetAsString("PHONE", phone.toStdString());
    if (result.toUpper() == "SENT" || result.toUpper() == "OK") {
      const DateTime now = LocalNow();
      FaxTable.SetAsDate("DATESENT", now);
      FaxTable.SetAsString("TIMESENT", FormatDateTime("hh:mm", now));
    }
    if (FaxTable.Post() != 0) FaxTable.Cancel();
  }
  std::error_code ec;
  fs::remove(prepared.file, ec);
  RefreshGrids();
  SetButtons();
}

}  // namespace qv
