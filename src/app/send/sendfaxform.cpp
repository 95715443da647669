#include "app/send/sendfaxform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "app/help/helpwindow.h"
#include "app/modemtools/modemtools.h"
#include "app/preferences/preferences.h"
#include "app/receive/modemcommands.h"
#include "app/send/faxjob.h"
#include "app/settings/settings.h"
#include "fax/components/faxcomponents.h"
#include "fax/components/faxstrings.h"
#include "fax/components/qt/faxstatus.h"
#include "fax/port/comport.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/widgets.h"
#include "platform/qt/qtcalltarget.h"

namespace qv {

TSendFaxForm::TSendFaxForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("SendFaxForm");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  sfPhoneNumber = NamedEdit(this, "sfPhoneNumber");
  ComPort = NamedCombo(this, "ComPort", {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"});
  sfFaxClass = NamedCombo(this, "sfFaxClass", {"auto detect", "class 1", "class 2", "class 2.0"});
  sfModemInit = NamedEdit(this, "sfModemInit", 40);
  sfStationID = NamedEdit(this, "sfStationID", 20);
  sfusername = NamedEdit(this, "sfusername", 20);
  sfDialPrefix = NamedEdit(this, "sfDialPrefix", 40);
  DisablePrefix = NamedCheck(this, "DisablePrefix", "Disable Prefix");
  sfDialAttempts = NamedEdit(this, "sfDialAttempts", 6);
  sfRetryWait = NamedEdit(this, "sfRetryWait", 6);
  sfTimeOut = NamedEdit(this, "sfTimeOut", 6);
  sfToneOrPulse = NamedCombo(this, "sfToneOrPulse", {"Tone", "Pulse"});
  CheckBlindDial = NamedCheck(this, "CheckBlindDial", "Blind Dial (ignore dialtone)");
  CheckIgnoreBusy = NamedCheck(this, "CheckIgnoreBusy", "Ignore Busy Signal");
  TransferRate = NamedCombo(this, "TransferRate", {"2400", "4800", "7200", "9600", "12000", "14400"});
  UseECM = NamedCheck(this, "UseECM", "Use Fax Error Control ");
  CBLog = NamedCheck(this, "CBLog", "Log Session");
  // Two columns: the call on the left, dialling on the right.
  auto* left = new QFormLayout;
  left->addRow("&Phone #:", sfPhoneNumber);
  left->addRow("Port", ComPort);
  left->addRow("Fax &class", sfFaxClass);
  left->addRow("&Modem initialization string:", sfModemInit);
  left->addRow("Your fax number or Station ID# ", sfStationID);
  left->addRow("Your Name (optional)", sfusername);
  left->addRow("Highest bit rate", TransferRate);
  left->addRow("", UseECM);
  auto* right = new QFormLayout;
  auto* prefixLabel = new QLabel("&Dial prefix:", this);
  prefixLabel->setBuddy(sfDialPrefix);
  right->addRow(prefixLabel, sfDialPrefix);
  right->addRow("", DisablePrefix);
  right->addRow("Number of dial attempts", sfDialAttempts);
  right->addRow("Seconds to wait before retry", sfRetryWait);
  right->addRow("Seconds to wait before timeout", sfTimeOut);
  right->addRow("Tone or Pulse", sfToneOrPulse);
  right->addRow("", CheckBlindDial);
  right->addRow("", CheckIgnoreBusy);
  right->addRow("", CBLog);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addSpacing(16);
  columns->addLayout(right);
  layout->addLayout(columns);

  auto button = [this](QPushButton** slot, const char* name, const char* caption) {
    *slot = new QPushButton(caption, this);
    (*slot)->setObjectName(name);
  };
  button(&SendFaxButton, "SendFaxButton", "&Send Fax");
  button(&CloseButton, "CloseButton", "C&lose");
  button(&HelpButton, "HelpButton", "&Help");
  button(&FindModemButton, "FindModemButton", "Find Modem");
  button(&CheckFaxClassButton, "CheckFaxClassButton", "Check Fax Class");
  button(&TroubleshootingButton, "TroubleshootingButton", "Troubleshooting");
  button(&PreferencesButton, "PreferencesButton", "Preferences");
  SendFaxButton->setDefault(true);
  auto* buttons = new QGridLayout;
  buttons->addWidget(SendFaxButton, 0, 0);
  buttons->addWidget(CloseButton, 0, 1);
  buttons->addWidget(HelpButton, 0, 2);
  buttons->addWidget(FindModemButton, 1, 0);
  buttons->addWidget(CheckFaxClassButton, 1, 1);
  buttons->addWidget(TroubleshootingButton, 1, 2);
  buttons->addWidget(PreferencesButton, 1, 3);
  layout->addLayout(buttons);
  status = new QLabel(this);
  status->setObjectName("status");
  status->setFrameShape(QFrame::Panel);
  status->setFrameShadow(QFrame::Sunken);
  // The status line keeps its room while hidden, so the window does not grow
  // by a line when a send starts and stay that tall afterwards.
  QSizePolicy keepRoom = status->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  status->setSizePolicy(keepRoom);
  status->hide();
  layout->addWidget(status);

  std::error_code ec;
  CBLog->setVisible(std::filesystem::exists(DataFile(kLogSessionSwitch), ec));

  QvComPort1 = std::make_unique<TQvComPort>();
  QvComPort1->SetAutoOpen(false);
  QvComPort1->SetPromptForPort(false);
  QvComPort1->SetLogName(DataFile("QV.LOG").string());
  QvComPort1->SetYieldHook(&YieldToWindow);
  QvSendFax1 = std::make_unique<TQvSendFax>();
  QvSendFax1->SetFaxFileExt("APF");
  QvSendFax1->SetEnhTextEnabled(true);
  QvFaxStatus1 = std::make_unique<TQvFaxStatus>();
  QvFaxStatus1->SetCaption("Fax Status");
  QvSendFax1->SetStatusDisplay(QvFaxStatus1.get());
  events_ = std::make_unique<QtCallTarget>(this);
  QvSendFax1->SetEventTarget(events_.get());
  QvSendFax1->SetOnFaxFinish([this](TQvAbstractFax&, int code) { QvSendFax1FaxFinish(code); });
  QvSendFax1->SetOnFaxError([](TQvAbstractFax&, int) {});  // the code comes with the finish

  connect(SendFaxButton, &QPushButton::clicked, this, &TSendFaxForm::SendFaxButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &TSendFaxForm::reject);
  connect(FindModemButton, &QPushButton::clicked, this, &TSendFaxForm::FindModemClick);
  connect(CheckFaxClassButton, &QPushButton::clicked, this, &TSendFaxForm::CheckFaxClassClick);
  connect(PreferencesButton, &QPushButton::clicked, this, [this] {
    if (ShowPreferences(this)) LoadFromSettings();
  });
  connect(HelpButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 1016); });
  connect(TroubleshootingButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 1032); });
}

TSendFaxForm::~TSendFaxForm() {
  if (QvSendFax1 && QvSendFax1->InProgress()) {
    QvSendFax1->SetEventTarget(nullptr);
    QvSendFax1->CancelFax();
  }
  QvSendFax1.reset();
  ClosePort();
}

void TSendFaxForm::LoadFromSettings() {
  const TSettings& s = Settings();
  ComPort->setCurrentIndex(s.ComPort >= 0 && s.ComPort <= 5 ? s.ComPort : 0);
  sfusername->setText(QString::fromStdString(s.Name));
  sfStationID->setText(QString::fromStdString(s.Fax));
  sfDialPrefix->setText(QString::fromStdString(s.DialPrefix));
  sfModemInit->setText(QString::fromStdString(s.InitString));
  sfDialAttempts->setText(QString::number(s.DialAttempts));
  sfRetryWait->setText(QString::number(s.RetryWait));
  sfFaxClass->setCurrentIndex(s.FaxClass);
  sfToneOrPulse->setCurrentIndex(s.ToneOrPulse == 1 ? 1 : 0);
  CheckBlindDial->setChecked(s.BlindDial);
  CheckIgnoreBusy->setChecked(s.IgnoreBusy);
  sfTimeOut->setText(QString::number(s.Timeout));
  TransferRate->setCurrentIndex(RateToIndex(s.MaximumBPS));
  DisablePrefix->setChecked(s.PrefixDisable);
  UseECM->setChecked(s.ECM);
}

void TSendFaxForm::StoreToSettings() const {
  TSettings& s = Settings();
  s.ComPort = ComPort->currentIndex();
  s.Name = sfusername->text().toStdString();
  s.Fax = sfStationID->text().toStdString();
  s.DialPrefix = sfDialPrefix->text().toStdString();
  s.InitString = sfModemInit->text().toStdString();
  bool ok = false;
  if (const int v = sfDialAttempts->text().trimmed().toInt(&ok); ok) s.DialAttempts = v;
  if (const int v = sfRetryWait->text().trimmed().toInt(&ok); ok) s.RetryWait = v;
  if (const int v = sfTimeOut->text().trimmed().toInt(&ok); ok) s.Timeout = v;
  s.FaxClass = sfFaxClass->currentIndex();
  s.ToneOrPulse = sfToneOrPulse->currentIndex();
  s.BlindDial = CheckBlindDial->isChecked();
  s.IgnoreBusy = CheckIgnoreBusy->isChecked();
  s.MaximumBPS = IndexToRate(TransferRate->currentIndex());
  s.PrefixDisable = DisablePrefix->isChecked();
  s.ECM = UseECM->isChecked();
}

void TSendFaxForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (firstActivation_) {
    firstActivation_ = false;
    sfPhoneNumber->setText(InitialPhoneNumber);
  }
}

void TSendFaxForm::reject() {
  if (IsSending) {
    QApplication::beep();
    return;
  }
  QDialog::reject();
}

void TSendFaxForm::closeEvent(QCloseEvent* event) {
  if (IsSending) {
    QApplication::beep();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TSendFaxForm::ShowStatus(const QString& text) {
  status->setText(text);
  status->setVisible(!text.isEmpty());
  QApplication::processEvents();
}

void TSendFaxForm::ClosePort() {
  if (!QvComPort1) return;
  try {
    QvComPort1->SetOpen(false);
  } catch (const std::exception&) {
  }
}

void TSendFaxForm::DumpLog() {
  if (!CBLog->isChecked()) return;
  try {
    QvComPort1->SetLogging(TTraceLogState::tlDump);
  } catch (const std::exception&) {
  }
}

void TSendFaxForm::StopEarly(const QString& message) {
  ClosePort();
  DumpLog();
  ShowInfo(this, message);
  IsSending = false;
  ShowStatus({});
}

void TSendFaxForm::SendFaxButtonClick() {
  if (IsSending) {
    QApplication::beep();
    return;
  }
  IsSending = true;
  status->show();
  if (CBLog->isChecked()) {
    try {
      QvComPort1->SetLogging(TTraceLogState::tlOn);
    } catch (const std::exception&) {
    }
  }
  ShowStatus("Opening communications port...");
  QvComPort1->SetComNumber(static_cast<uint16_t>(ComPort->currentIndex() + 1));
  QString message;
  if (!OpenFaxPort(*QvComPort1, message)) {
    StopEarly(message);
    return;
  }
  ShowStatus("Sending reset string...");
  if (!ModemResponds(*QvComPort1)) {
    StopEarly("Modem did not respond to AT command");
    return;
  }
  if (!Settings().ResettingString.empty()) {
    ShowStatus("Sending reset string...");
    if (!SendModemCommand(*QvComPort1, Settings().ResettingString)) {
      StopEarly("Unable to send reset string:" + QString::fromStdString(Settings().ResettingString));
      return;
    }
  }
  ShowStatus({});
  try {
    TQvSendFax& fax = *QvSendFax1;
    fax.SetComPort(QvComPort1.get());
    fax.SetDesiredBPS(IndexToRate(TransferRate->currentIndex()));
    fax.SetDesiredECM(UseECM->isChecked());
    fax.SetBlindDial(CheckBlindDial->isChecked());
    fax.SetDetectBusy(!CheckIgnoreBusy->isChecked());
    fax.SetFaxFile(FaxFileToSend);
    fax.SetCoverFile(CoverFileToSend);
    fax.SetPhoneNumber(sfPhoneNumber->text().toStdString());
    fax.SetToneDial(sfToneOrPulse->currentIndex() == 0);
    fax.SetFaxClass(static_cast<TFaxClass>(sfFaxClass->currentIndex() + 1));
    // A field that is not a number leaves it and the ones after it as they were.
    bool ok = false;
    if (const int v = sfDialAttempts->text().trimmed().toInt(&ok); ok) {
      fax.SetDialAttempts(v);
      if (const int w = sfRetryWait->text().trimmed().toInt(&ok); ok) {
        fax.SetDialRetryWait(w);
        if (const int t = sfTimeOut->text().trimmed().toInt(&ok); ok) fax.SetDialWait(t);
      }
    }
    fax.SetStationID(sfStationID->text().toStdString());
    fax.SetDialPrefix(DisablePrefix->isChecked() ? std::string() : sfDialPrefix->text().toStdString());
    // The component puts "AT" in front of an init string that lacks it.
    if (!sfModemInit->text().isEmpty()) fax.SetModemInit(sfModemInit->text().toStdString());
    HeaderLineText = BuildHeader(sfusername->text(), sfStationID->text());
    fax.SetHeaderLine(HeaderLineText.toStdString());
    fax.StartTransmit();
  } catch (const std::exception& e) {
    IsSending = false;
    ClosePort();
    DumpLog();
    ShowInfo(this, QString::fromLocal8Bit(e.what()));
  }
}

void TSendFaxForm::QvSendFax1FaxFinish(int errorCode) {
  const QString text = QString::fromStdString(ErrorMsg(errorCode));
  SendResult = text;
  if (errorCode == 0 || text.toUpper() == "OK") SendResult = "Sent";
  QApplication::processEvents();
  if (!Settings().ResettingAfterString.empty()) {
    ShowStatus("Sending AFTER reset string...");
    SendModemCommand(*QvComPort1, Settings().ResettingAfterString);
    ShowStatus({});
  }
  ClosePort();
  DumpLog();
  QApplication::processEvents();
  IsSending = false;
  if (SendResult != "Sent") {
    ShowInfo(this, "Fax was not sent.\rError message: " + text +
                       "\r\r(Please click the Troubleshooting button for\r tips on solving faxing problems)");
  } else {
    ShowInfo(this, "Fax sent successfully");
  }
}

void TSendFaxForm::FindModemClick() {
  ComPort->setCurrentIndex(FindModemAndOffer(this, ComPort->currentIndex() + 1) - 1);
}

void TSendFaxForm::CheckFaxClassClick() {
  sfFaxClass->setCurrentIndex(CheckFaxClassAndOffer(this, ComPort->currentIndex() + 1, sfFaxClass->currentIndex()));
}

}  // namespace qv
