// Receive mode of the main window: starting and stopping it, the receive
// component's events, the received-log row of each fax, and how a received
// fax is announced (sound, desktop notification, printing).
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <filesystem>

#include "app/logs/faxfiles.h"
#include "app/mainscreen.h"
#include "app/receive/announce.h"
#include "app/receive/editreceivenotes.h"
#include "app/receive/modemcommands.h"
#include "app/receive/receivestatus.h"
#include "app/receive/startingfaxform.h"
#include "app/settings/settings.h"
#include "app/grid/tablemodel.h"
#include "fax/components/faxstrings.h"
#include "faxdoc/qt/faxprinter.h"
#include "platform/formats.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtcalltarget.h"
#include "platform/qt/widgets.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// A fax is received into <name>.part and renamed once it is whole, so that a
// program killed mid-call leaves nothing that looks like a received fax.
constexpr char kPartSuffix[] = ".part";


void LetMessagesRun() { QApplication::processEvents(); }

// Cancels the component's session and lets the window's events run until it
// has ended (at most a few seconds): the port may only close under a session
// that is over.
void CancelAndWait(TQvReceiveFax& fax) {
  fax.CancelFax();
  QElapsedTimer timer;
  timer.start();
  while (fax.InProgress() && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}


}  // namespace

void TMainScreen::CreateReceiveComponents() {
  QvComPort1 = std::make_unique<TQvComPort>();
  QvComPort1->SetComNumber(1);
  QvComPort1->SetAutoOpen(false);
  QvComPort1->SetPromptForPort(false);
  QvComPort1->SetInSize(8192);
  QvComPort1->SetOutSize(8192);
  QvComPort1->SetTraceName(DataFile("QVCOMM.TRC").string());
  QvComPort1->SetLogName(DataFile("QVCOMM.LOG").string());
  QvComPort1->SetYieldHook(&YieldToWindow);

  QvReceiveFax1 = std::make_unique<TQvReceiveFax>();
  QvReceiveFax1->SetStationID("QV RcvFax");
  QvReceiveFax1->SetFaxFileExt("APF");
  QvReceiveFax1->SetConstantStatus(true);
  QvReceiveFax1->SetDestinationDir(ReceiveFolder().string());
  receiveEvents_ = std::make_unique<QtCallTarget>(this);
  QvReceiveFax1->SetEventTarget(receiveEvents_.get());
  QvReceiveFax1->SetOnFaxAccept([this](TQvAbstractFax&, bool& accept) { QvReceiveFax1FaxAccept(accept); });
  QvReceiveFax1->SetOnFaxError([this](TQvAbstractFax&, int code) { QvReceiveFax1FaxError(code); });
  QvReceiveFax1->SetOnFaxLog([this](TQvAbstractFax&, TFaxLogCode code) { QvReceiveFax1FaxLog(code); });
  QvReceiveFax1->SetOnFaxStatus([this](TQvAbstractFax&, bool first, bool last) { QvReceiveFax1FaxStatus(first, last); });
  QvReceiveFax1->SetOnFaxName([this](TQvAbstractFax&, std::string& name) {
    const fs::path final = MakeUniqueFaxNameIn(ReceiveFolder(), "FAX");
    receivingPart_ = final.empty() ? std::string() : final.string() + kPartSuffix;
    name = receivingPart_.empty() ? QvReceiveFax1->DefaultFaxName() : receivingPart_;
  });

  StartingFaxForm = new TStartingFaxForm(this);
  Announcer = new TFaxAnnouncer(this);
  connect(Announcer, &TFaxAnnouncer::Activated, this, &TMainScreen::ShowReceivedRow);
  modemWatch_ = new QTimer(this);
  modemWatch_->setInterval(1000);
  connect(modemWatch_, &QTimer::timeout, this, &TMainScreen::EndReceiveModeOnLostModem);

  // Faxes a killed program was still receiving are no faxes.
  std::error_code ec;
  for (fs::directory_iterator it(ReceiveFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, kPartSuffix) == 0) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

void TMainScreen::SetReceiveCaptions(bool on) {
  ReceiveButton->setText(on ? "STOP" : "&Receive");
  ReceiveButton->setToolTip(on ? "Stop receiving faxes" : "Start receiving faxes");
  mnuReceive->setText(on ? "Stop Receiving Faxes" : "Receive Faxes");
}

void TMainScreen::EndReceiveSession() {
  if (QvReceiveFax1) CancelAndWait(*QvReceiveFax1);
}

void TMainScreen::ReceiveButtonClick() {
  if (InReceiveMode) {
    StopReceiveMode();
  } else {
    StartReceiveMode();
  }
}

void TMainScreen::StartReceiveMode() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  LastFaxError = 0;
  SetCurrentTab(1);
  CentreForm(StartingFaxForm);
  StartingFaxForm->ShowStarting();
  StartingFaxForm->show();
  LetMessagesRun();
  InReceiveMode = true;
  const TSettings& settings = Settings();
  bool started = false;
  try {
    SetButtons();
    ShowStatus("Starting receive mode...");
    QvComPort1->SetOpen(false);
    QvComPort1->SetComNumber(static_cast<uint16_t>(settings.ComPort + 1));
    QvReceiveFax1->SetComPort(QvComPort1.get());
    QvReceiveFax1->SetFaxClass(static_cast<TFaxClass>(settings.FaxClassReceive + 1));
    QvReceiveFax1->SetStationID(settings.Fax);
    QvReceiveFax1->SetAnswerOnRing(settings.AnswerOnRing);
    QvReceiveFax1->SetDesiredBPS(settings.MaximumBPSReceive);
    QvReceiveFax1->SetDesiredECM(settings.ECMReceive);
    // The receive init string only counts when a general one is set.
    // (The component puts "AT" in front where it is missing.)
    if (!settings.InitString.empty()) QvReceiveFax1->SetModemInit(settings.InitStringReceive);
    QString message;
    if (!OpenFaxPort(*QvComPort1, message)) {
      ShowInfo(this, message);
    } else if (!ModemResponds(*QvComPort1)) {
      ShowInfo(this, QString("No modem found on COM%1").arg(settings.ComPort + 1));
    } else {
      if (!Settings().ResettingString.empty()) {
        ShowStatus("Sending reset string...");
        // The setting itself gets the "AT" prefix, so it is saved that way.
        SendModemCommand(*QvComPort1, Settings().ResettingString);
      }
      Status->show();
      QvComPort1->SetOpen(true);
      QvReceiveFax1->StartReceive();
      SetReceiveCaptions(true);
      ShowStatus("Waiting for fax...");
      StartingFaxForm->ShowReady();
      modemWatch_->start();
      started = true;
    }
  } catch (const std::exception&) {
    started = false;
  }
  if (!started) {
    try {
      QvComPort1->SetOpen(false);
    } catch (const std::exception&) {
    }
    InReceiveMode = false;
    SetReceiveCaptions(false);
    ShowStatus({});
    StartingFaxForm->hide();
  }
  SetButtons();
  QApplication::restoreOverrideCursor();
}

void TMainScreen::StopReceiveMode() {
  modemWatch_->stop();
  StartingFaxForm->hide();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ShowStatus("Ending fax receive mode...");
  try {
    CancelAndWait(*QvReceiveFax1);
    LetMessagesRun();
    if (!Settings().ResettingAfterString.empty()) {
      ShowStatus("Sending AFTER reset string...");
      LetMessagesRun();
      SendModemCommand(*QvComPort1, Settings().ResettingAfterString);
    }
    QvComPort1->SetOpen(false);
    LetMessagesRun();
  } catch (const std::exception&) {
  }
  InReceiveMode = false;
  IsReceivingFax = false;
  SetReceiveCaptions(false);
  ShowStatus({});
  SetButtons();
  QApplication::restoreOverrideCursor();
}

void TMainScreen::EndReceiveModeOnLostModem() {
  if (!InReceiveMode || IsReceivingFax) return;
  // A USB modem unplugged, or a virtual one that ended: its device path is
  // gone, and the component would wait for rings that never come.
  const std::string device = PortDevicePath(QvComPort1->ComNumber());
  std::error_code ec;
  if (fs::exists(device, ec)) return;
  StopReceiveMode();
  ShowInfo(this, QString("The modem on COM%1 (%2) is no longer there; receive mode has ended.")
                     .arg(QvComPort1->ComNumber())
                     .arg(QString::fromStdString(device)));
}

void TMainScreen::QvReceiveFax1FaxAccept(bool& accept) {
  IsReceivingFax = true;
  LastFaxError = 0;
  accept = true;
}

void TMainScreen::QvReceiveFax1FaxError(int errorCode) { LastFaxError = errorCode; }

void TMainScreen::QvReceiveFax1FaxStatus(bool first, bool last) {
  UpdateValues();
  if (first) ReceivedPages = 0;
  if (last) IsReceivingFax = false;
}

void TMainScreen::UpdateValues() {
  ReceivedPages = static_cast<uint16_t>(QvReceiveFax1->CurrentPage());
  const QString text =
      ReceiveStatusText(QvReceiveFax1->StatusMsg(QvReceiveFax1->FaxProgress()), QvReceiveFax1->CurrentPage(),
                        QvReceiveFax1->BytesTransferred(), QvReceiveFax1->RemoteID());
  // Set directly: this runs inside the engine's call and must not let other
  // events run meanwhile.
  Status->setText(text);
}

void TMainScreen::QvReceiveFax1FaxLog(TFaxLogCode code) {
  switch (code) {
    case lfaxReceiveStart:
      ReceivedFaxFile = QString::fromStdString(QvReceiveFax1->GetFaxFile());
      break;
    case lfaxReceiveOk: {
      IsReceivingFax = false;
      std::string file = QvReceiveFax1->GetFaxFile();
      std::string finalName = fs::path(file).filename().string();
      if (file.size() > 5 && file.compare(file.size() - 5, 5, kPartSuffix) == 0) {
        const std::string whole = file.substr(0, file.size() - 5);
        std::error_code ec;
        fs::rename(file, whole, ec);
        if (ec) {
          ShowInfo(this, QString("The received fax could not be stored as %1 (%2); it is kept as %3")
                             .arg(QString::fromStdString(whole), QString::fromStdString(ec.message()),
                                  QString::fromStdString(file)));
          break;
        }
        file = whole;
        finalName = fs::path(whole).filename().string();
      }
      ReceivedFaxFile = QString::fromStdString(file);
      AddReceivedRow(finalName);
      QMetaObject::invokeMethod(this, &TMainScreen::PlayReceivedSound, Qt::QueuedConnection);
      Announcer->Notify(QString::fromStdString(QvReceiveFax1->RemoteID()).trimmed(), ReceivedPages, RecTable.RecNo());
      SetButtons();
      if (Settings().PrintOnReceipt) {
        const QString toPrint = ReceivedFaxFile;
        QTimer::singleShot(0, this, [this, toPrint] { PrintReceivedFax(toPrint); });
      }
      break;
    }
    case lfaxReceiveFail: {
      IsReceivingFax = false;
      const QString why = LastFaxError != 0 ? QString::fromStdString(ErrorMsg(LastFaxError)) : "Unknown error";
      LastFaxError = 0;
      const std::string file = QvReceiveFax1->GetFaxFile();
      std::error_code ec;
      if (!file.empty() && fs::exists(file, ec)) fs::remove(file, ec);
      // The message waits for the user: shown once the engine's call is answered.
      QTimer::singleShot(0, this, [this, why] { ShowInfo(this, "Failed to receive incoming fax:\r\r" + why); });
      break;
    }
    default:
      break;
  }
}

void TMainScreen::AddReceivedRow(const std::string& finalName) {
  if (!RecTable.Active()) return;
  const DateTime now = LocalNow();
  RecTable.Append();
  RecTable.SetAsDate("DATEREC", now);
  RecTable.SetAsString("TIMEREC", FormatDateTime("hh:nn", now));
  RecTable.SetAsString("FROM", QvReceiveFax1->RemoteID());
  RecTable.SetAsInteger("PAGES", ReceivedPages);
  RecTable.SetAsString("FAXFILE", finalName);
  if (RecTable.Post() != 0) {
    RecTable.Cancel();
    return;
  }
  // Reopened on the same record, as after every change of the received log.
  const int recno = RecTable.RecNo();
  const int order = RecXb.IndexOrd();
  RecTable.DisableControls();
  RecTable.Close();
  if (OpenReceivedLog(RecTable, RecXb)) {
    RecXb.Query(ArchiveFilter());
    RecXb.SetOrder(order);
    RecTable.GoTo(recno);
  }
  RecTable.EnableControls();
  RefreshGrids();
}

void TMainScreen::PlayReceivedSound() { Announcer->PlaySound(QString::fromStdString(Settings().Wav)); }

void TMainScreen::PrintReceivedFax(const QString& file) {
  const std::string& name = Settings().PrintOnReceiptPrinter;
  if (name != kDefaultPrinterName) {
    // A printer that no longer exists leaves the current one.
    const QPrinterInfo printer = QPrinterInfo::printerInfo(QString::fromStdString(name));
    if (!printer.isNull()) qvFaxPrinter1->Printer().setPrinterName(printer.printerName());
  }
  qvFaxPrinter1->FaxHeader.Enabled = false;
  qvFaxPrinter1->FaxFooter.Enabled = false;
  qvFaxPrinter1->MultiPage = false;
  try {
    qvFaxPrinter1->SetFileName(file);
    qvFaxPrinter1->PrintFax();
  } catch (const std::exception& e) {
    ShowInfo(this, QString("The received fax could not be printed: %1").arg(QString::fromLocal8Bit(e.what())));
  }
}

void TMainScreen::EditReceivedNotes() {
  if (IsReceivingFax || IncomingEmpty()) {
    QApplication::beep();
    return;
  }
  const int recno = RecTable.RecNo();
  TEditReceiveNotes dialog(this);
  dialog.SetValues(QString::fromStdString(RecTable.AsString("FROM")),
                   QString::fromStdString(RecTable.AsString("NOTES")));
  CentreForm(&dialog);
  if (dialog.exec() != QDialog::Accepted) return;
  // A fax may have arrived meanwhile and moved the table.
  if (!RecTable.GoTo(recno) || !RecTable.Edit()) return;
  RecTable.SetAsString("NOTES", dialog.Notes->text().toStdString());
  if (RecTable.Post() != 0) RecTable.Cancel();
  RefreshGrids();
}

void TMainScreen::ShowReceivedRow(int recno) {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  SetCurrentTab(1);
  if (RecTable.Active() && recno > 0 && RecTable.GoTo(recno)) RefreshGrids();
}

}  // namespace qv
