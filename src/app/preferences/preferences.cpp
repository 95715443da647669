#include "app/preferences/preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/help/helpwindow.h"
#include "app/modemtools/modemtools.h"
#include "app/receive/announce.h"
#include "app/settings/settings.h"
#include "fax/components/faxcomponents.h"
#include "fax/port/comport.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/widgets.h"

namespace qv {

namespace {

const char* const kPageNames[TPreferences::kPages] = {
    "Wizard Information",       "Modem and Communications Port", "Sending Faxes - Part 1",
    "Sending Faxes - Part 2",   "Sending Faxes - Part 3",        "Receiving Faxes - Part 1",
    "Receiving Faxes - Part 2", "Receiving Faxes - Part 3"};

constexpr char kGenericInit[] = "AT&F&C1&D2&K3S7=55";
constexpr char kUSRoboticsInit[] = "&H3&I2&R2S7=90";





QStringList BitRates() {
  QStringList rates;
  for (int rate : kBitRates) rates << QString::number(rate);
  return rates;
}

// Selects the item showing `value`, adding it when the list lacks it.
void SelectText(QComboBox* box, const QString& value) {
  int at = box->findText(value);
  if (at < 0) {
    box->addItem(value);
    at = box->count() - 1;
  }
  box->setCurrentIndex(at);
}

}  // namespace

TPreferences::TPreferences(bool firstRun, QWidget* parent) : QDialog(parent), firstRun_(firstRun) {
  setObjectName("Preferences");
  setWindowTitle("Preferences Wizard");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  PageSelector = NamedCombo(this, "PageSelector", {});
  for (const char* name : kPageNames) PageSelector->addItem(name);
  PageLabel = new QLabel(this);
  PageLabel->setObjectName("PageLabel");
  QFont bold = PageLabel->font();
  bold.setBold(true);
  PageLabel->setFont(bold);
  Notebook = new QStackedWidget(this);
  Notebook->setObjectName("Notebook");
  layout->addWidget(PageSelector);
  layout->addWidget(PageLabel);
  layout->addWidget(Notebook, 1);

  auto page = [this]() {
    auto* w = new QWidget(Notebook);
    Notebook->addWidget(w);
    return w;
  };
  // 0: introduction.
  {
    QWidget* p = page();
    auto* v = new QVBoxLayout(p);
    auto* intro = new QLabel(
        "This wizard walks you through the settings Quovaline needs to send and receive faxes with your modem. "
        "Use Next and Back, or choose a page from the list above.",
        p);
    intro->setWordWrap(true);
    FirstRunLabel = new QLabel(
        "While the default settings will work for most people, be sure to verify that the COMMUNICATIONS PORT and "
        "FAX CLASS settings are correct before continuing to use the program.",
        p);
    FirstRunLabel->setObjectName("FirstRunLabel");
    FirstRunLabel->setWordWrap(true);
    FirstRunLabel->setVisible(firstRun);
    v->addWidget(intro);
    v->addWidget(FirstRunLabel);
    v->addStretch(1);
  }
  // 1: modem and port.
  {
    QWidget* p = page();
    auto* f = new QFormLayout(p);
    ComPort = NamedCombo(p, "ComPort", {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"});
    ToneOrPulse = NamedCombo(p, "ToneOrPulse", {"Tone", "Pulse"});
    FindModemButton = NamedButton(p, "FindModemButton", "Find Modem Port");
    ResetString = NamedEdit(p, "ResetString", 40);
    ResetAfterString = NamedEdit(p, "ResetAfterString", 40);
    f->addRow("Communications port", ComPort);
    f->addRow("", FindModemButton);
    f->addRow("Dialing", ToneOrPulse);
    f->addRow("Reset string", ResetString);
    f->addRow("Reset string after each fax", ResetAfterString);
  }
  // 2: sending, class and init.
  auto initRow = [](QWidget* p, QFormLayout* f, QPushButton** generic, QPushButton** usr, const char* g,
                    const char* u, const char* t) {
    *generic = NamedButton(p, g, "Generic init string");
    *usr = NamedButton(p, u, "US Robotics init string");
    auto* trouble = NamedButton(p, t, "Troubleshooting");
    auto* row = new QHBoxLayout;
    row->addWidget(*generic);
    row->addWidget(*usr);
    row->addWidget(trouble);
    f->addRow("", row);
  };
  const QStringList classes = {"auto detect", "class 1", "class 2", "class 2.0"};
  {
    QWidget* p = page();
    auto* f = new QFormLayout(p);
    FaxClass = NamedCombo(p, "FaxClass", classes);
    TransferRate = NamedCombo(p, "TransferRate", BitRates());
    CheckFaxClassButton = NamedButton(p, "CheckFaxClassButton", "Check Fax Class");
    ModemInit = NamedEdit(p, "ModemInit", 40);
    f->addRow("Fax class", FaxClass);
    f->addRow("", CheckFaxClassButton);
    f->addRow("Highest bit rate", TransferRate);
    f->addRow("Modem init string", ModemInit);
    initRow(p, f, &GenericInitButton, &USRInitButton, "GenericInitButton", "USRInitButton", "TroubleshootingButton");
  }
  // 3: sending, identity.
  {
    QWidget* p = page();
    auto* f = new QFormLayout(p);
    FaxNumber = NamedEdit(p, "FaxNumber", 20);
    Name = NamedEdit(p, "Name", 35);
    UseECM = NamedCheck(p, "UseECM", "Use Fax Error Control");
    DialPrefix = NamedEdit(p, "DialPrefix", 40);
    f->addRow("Your fax number (Station ID#)", FaxNumber);
    f->addRow("Your name", Name);
    f->addRow("", UseECM);
    f->addRow("Dial prefix", DialPrefix);
  }
  // 4: sending, dialling.
  {
    QWidget* p = page();
    auto* f = new QFormLayout(p);
    TimeOut = NamedEdit(p, "TimeOut", 6);
    DialAttempts = NamedEdit(p, "DialAttempts", 6);
    RetryWait = NamedEdit(p, "RetryWait", 6);
    CheckBlindDial = NamedCheck(p, "CheckBlindDial", "Blind Dial");
    CheckIgnoreBusy = NamedCheck(p, "CheckIgnoreBusy", "Ignore Busy Signal");
    f->addRow("Time-out (seconds)", TimeOut);
    f->addRow("Dial attempts", DialAttempts);
    f->addRow("Wait between attempts (seconds)", RetryWait);
    f->addRow("", CheckBlindDial);
    f->addRow("", CheckIgnoreBusy);
  }
  // 5: receiving, class and init.
  {
    QWidget* p = page();
    auto* f = new QFormLayout(p);
    FaxClassReceive = NamedCombo(p, "FaxClassReceive", classes);
    TransferRateReceive = NamedCombo(p, "TransferRateReceive", BitRates());
    ModemInitReceive = NamedEdit(p, "ModemInitReceive", 40);
    CheckFaxClassReceiveButton = NamedButton(p, "CheckFaxClassReceiveButton", "Check Fax Class");
    SameClassButton = NamedButton(p, "SameClassButton", "Same as SEND");
    SameRateButton = NamedButton(p, "SameRateButton", "Same as SEND");
    SameInitButton = NamedButton(p, "SameInitButton", "Same as SEND");
    auto pair = [](QWidget* a, QWidget* b) {
      auto* row = new QHBoxLayout;
      row->addWidget(a, 1);
      row->addWidget(b);
      return row;
    };
    f->addRow("Fax class", pair(FaxClassReceive, SameClassButton));
    f->addRow("", CheckFaxClassReceiveButton);
    f->addRow("Highest bit rate", pair(TransferRateReceive, SameRateButton));
    f->addRow("Modem init string", pair(ModemInitReceive, SameInitButton));
    initRow(p, f, &GenericInitReceiveButton, &USRInitReceiveButton, "GenericInitReceiveButton",
            "USRInitReceiveButton", "TroubleshootingReceiveButton");
  }
  // 6: receiving, answering.
  {
    QWidget* p = page();
    auto* f = new QFormLayout(p);
    AnswerOnRing = NamedCombo(p, "AnswerOnRing", {"1", "2", "3"});
    ReceiveAtStartup = NamedCheck(p, "ReceiveAtStartup", "Start receiving faxes when the program starts");
    UseECMReceive = NamedCheck(p, "UseECMReceive", "Use Fax Error Control");
    f->addRow("Answer on ring", AnswerOnRing);
    f->addRow("", ReceiveAtStartup);
    f->addRow("", UseECMReceive);
  }
  // 7: receiving, announcing and printing.
  {
    QWidget* p = page();
    auto* f = new QFormLayout(p);
    WaveFileEdit = NamedEdit(p, "WaveFileEdit");
    ChooseButton = NamedButton(p, "ChooseButton", "&Choose");
    PlayNowButton = NamedButton(p, "PlayNowButton", "Play &Now");
    NoneButton = NamedButton(p, "NoneButton", "None");
    auto* wave = new QHBoxLayout;
    wave->addWidget(WaveFileEdit, 1);
    for (QPushButton* b : {ChooseButton, PlayNowButton, NoneButton}) wave->addWidget(b);
    PrintFaxOnReceipt = NamedCheck(p, "PrintFaxOnReceipt", "Print each fax received");
    PrintFaxOnReceiptPrinter = NamedCombo(p, "PrintFaxOnReceiptPrinter", {});
    // The stored value for the system's default printer keeps its old spelling.
    PrintFaxOnReceiptPrinter->addItem(kDefaultPrinterName);
    PrintFaxOnReceiptPrinter->addItems(QPrinterInfo::availablePrinterNames());
    f->addRow("Sound for each fax received", wave);
    f->addRow("", PrintFaxOnReceipt);
    f->addRow("Printer", PrintFaxOnReceiptPrinter);
  }

  HelpButton = NamedButton(this, "HelpButton", "&Help");
  CancelButton = NamedButton(this, "CancelButton", "Cance&l");
  BackButton = NamedButton(this, "BackButton", "< Back");
  NextButton = NamedButton(this, "NextButton", "Next >");
  FinishButton = NamedButton(this, "FinishButton", "&Finish");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(HelpButton);
  buttons->addStretch(1);
  for (QPushButton* b : {CancelButton, BackButton, NextButton, FinishButton}) buttons->addWidget(b);
  layout->addLayout(buttons);

  sound_ = new TFaxAnnouncer(this);
  connect(PageSelector, &QComboBox::activated, this, [this](int index) { ShowPage(index); });
  connect(BackButton, &QPushButton::clicked, this, [this] { ShowPage(CurrentPage() - 1); });
  connect(NextButton, &QPushButton::clicked, this, [this] { ShowPage(CurrentPage() + 1); });
  connect(FinishButton, &QPushButton::clicked, this, &TPreferences::FinishClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(GenericInitButton, &QPushButton::clicked, this, [this] { OfferInitString(ModemInit, false); });
  connect(USRInitButton, &QPushButton::clicked, this, [this] { OfferInitString(ModemInit, true); });
  connect(GenericInitReceiveButton, &QPushButton::clicked, this, [this] { OfferInitString(ModemInitReceive, false); });
  connect(USRInitReceiveButton, &QPushButton::clicked, this, [this] { OfferInitString(ModemInitReceive, true); });
  connect(SameClassButton, &QPushButton::clicked, this,
          [this] { FaxClassReceive->setCurrentIndex(FaxClass->currentIndex()); });
  connect(SameRateButton, &QPushButton::clicked, this,
          [this] { SelectText(TransferRateReceive, TransferRate->currentText()); });
  connect(SameInitButton, &QPushButton::clicked, this, [this] { ModemInitReceive->setText(ModemInit->text()); });
  connect(FindModemButton, &QPushButton::clicked, this, &TPreferences::FindModemClick);
  connect(CheckFaxClassButton, &QPushButton::clicked, this, &TPreferences::CheckFaxClassClick);
  connect(CheckFaxClassReceiveButton, &QPushButton::clicked, this, &TPreferences::CheckFaxClassClick);
  connect(ChooseButton, &QPushButton::clicked, this, &TPreferences::ChooseWave);
  connect(PlayNowButton, &QPushButton::clicked, this, [this] { sound_->PlaySound(WaveFileEdit->text()); });
  connect(NoneButton, &QPushButton::clicked, WaveFileEdit, &QLineEdit::clear);
  connect(HelpButton, &QPushButton::clicked, this, [this] {
    const int page = CurrentPage();
    ShowHelpTopic(this, page == 0 ? 1022 : page == 1 ? 3501 : page <= 4 ? 3502 : 3503);
  });
  for (const char* name : {"TroubleshootingButton", "TroubleshootingReceiveButton"}) {
    if (auto* b = findChild<QPushButton*>(name))
      connect(b, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 1032); });
  }

  LoadControls();
  ShowPage(0);
}

void TPreferences::LoadControls() {
  const TSettings& s = Settings();
  ComPort->setCurrentIndex(s.ComPort >= 0 && s.ComPort <= 5 ? s.ComPort : 0);
  ToneOrPulse->setCurrentIndex(s.ToneOrPulse == 1 ? 1 : 0);
  ResetString->setText(QString::fromStdString(s.ResettingString));
  ResetAfterString->setText(QString::fromStdString(s.ResettingAfterString));
  FaxClass->setCurrentIndex(s.FaxClass);
  SelectText(TransferRate, QString::number(s.MaximumBPS));
  ModemInit->setText(QString::fromStdString(s.InitString));
  FaxNumber->setText(QString::fromStdString(s.Fax));
  Name->setText(QString::fromStdString(s.Name));
  UseECM->setChecked(s.ECM);
  DialPrefix->setText(QString::fromStdString(s.DialPrefix));
  TimeOut->setText(QString::number(s.Timeout));
  DialAttempts->setText(QString::number(s.DialAttempts));
  RetryWait->setText(QString::number(s.RetryWait));
  CheckBlindDial->setChecked(s.BlindDial);
  CheckIgnoreBusy->setChecked(s.IgnoreBusy);
  FaxClassReceive->setCurrentIndex(s.FaxClassReceive);
  SelectText(TransferRateReceive, QString::number(s.MaximumBPSReceive));
  ModemInitReceive->setText(QString::fromStdString(s.InitStringReceive));
  SelectText(AnswerOnRing, QString::number(s.AnswerOnRing));
  ReceiveAtStartup->setChecked(s.AtStartup);
  UseECMReceive->setChecked(s.ECMReceive);
  WaveFileEdit->setText(QString::fromStdString(s.Wav));
  PrintFaxOnReceipt->setChecked(s.PrintOnReceipt);
  // A printer that is no longer there selects the default printer.
  const int printer = PrintFaxOnReceiptPrinter->findText(QString::fromStdString(s.PrintOnReceiptPrinter));
  PrintFaxOnReceiptPrinter->setCurrentIndex(printer >= 0 ? printer : 0);
}

int TPreferences::CurrentPage() const { return Notebook->currentIndex(); }

void TPreferences::ShowPage(int page) {
  if (page < 0 || page >= kPages) return;
  Notebook->setCurrentIndex(page);
  if (page == kPages - 1) lastPageSeen_ = true;
  SetButtons();
}

void TPreferences::SetButtons() {
  const int page = CurrentPage();
  BackButton->setEnabled(page > 0);
  NextButton->setEnabled(page < kPages - 1);
  FinishButton->setEnabled(!firstRun_ || lastPageSeen_);
  PageSelector->setCurrentIndex(page);
  PageLabel->setText(kPageNames[page]);
}

void TPreferences::OfferInitString(QLineEdit* field, bool usRobotics) {
  const QString init = usRobotics ? kUSRoboticsInit : kGenericInit;
  const QString text = QString("We have found the init string\r   %1\rto work well with many %2 modems.\r"
                               "Would you like to use it?")
                           .arg(init, usRobotics ? "US Robotics" : "non-US Robotics");
  if (AskYesNo(this, text, usRobotics ? "US Robotics init String" : "Generic init String")) field->setText(init);
}

void TPreferences::FindModemClick() {
  ComPort->setCurrentIndex(FindModemAndOffer(this, ComPort->currentIndex() + 1) - 1);
}

void TPreferences::CheckFaxClassClick() {
  // Both buttons set the receiving class.
  FaxClassReceive->setCurrentIndex(
      CheckFaxClassAndOffer(this, ComPort->currentIndex() + 1, FaxClassReceive->currentIndex()));
}

void TPreferences::ChooseWave() {
  const QString current = WaveFileEdit->text();
  const QString start = QFileInfo(current).isFile() ? current : QString::fromStdString(DataHome().string());
  const QString chosen = QFileDialog::getOpenFileName(this, "Choose a sound", start, "WAVE files (*.wav)");
  if (chosen.toUpper().contains(".WAV")) WaveFileEdit->setText(chosen);
}

bool TPreferences::StoreSettings() {
  // The three numbers are checked before anything changes.
  struct Number {
    QLineEdit* edit;
    const char* what;
    int value = 0;
  } numbers[] = {{DialAttempts, "Dial attempts"}, {RetryWait, "Wait between attempts"}, {TimeOut, "Time-out"}};
  for (Number& n : numbers) {
    bool ok = false;
    n.value = n.edit->text().trimmed().toInt(&ok);
    if (!ok) {
      ShowInfo(this, QString("%1: '%2' is not a whole number").arg(n.what, n.edit->text()));
      // The field may be on another page than the one showing.
      for (int page = 0; page < kPages; ++page) {
        if (Notebook->widget(page)->isAncestorOf(n.edit)) ShowPage(page);
      }
      n.edit->setFocus();
      return false;
    }
  }
  TSettings& s = Settings();
  s.ComPort = ComPort->currentIndex();
  s.ToneOrPulse = ToneOrPulse->currentIndex();
  s.ResettingString = ResetString->text().toStdString();
  s.ResettingAfterString = ResetAfterString->text().toStdString();
  s.FaxClass = FaxClass->currentIndex();
  s.MaximumBPS = TransferRate->currentText().toInt();
  s.InitString = ModemInit->text().toStdString();
  s.Fax = FaxNumber->text().toStdString();
  s.Name = Name->text().toStdString();
  s.ECM = UseECM->isChecked();
  s.DialPrefix = DialPrefix->text().toStdString();
  s.DialAttempts = numbers[0].value;
  s.RetryWait = numbers[1].value;
  s.Timeout = numbers[2].value;
  s.BlindDial = CheckBlindDial->isChecked();
  s.IgnoreBusy = CheckIgnoreBusy->isChecked();
  s.FaxClassReceive = FaxClassReceive->currentIndex();
  s.MaximumBPSReceive = TransferRateReceive->currentText().toInt();
  s.InitStringReceive = ModemInitReceive->text().toStdString();
  s.AnswerOnRing = AnswerOnRing->currentText().toInt();
  s.AtStartup = ReceiveAtStartup->isChecked();
  s.ECMReceive = UseECMReceive->isChecked();
  s.Wav = WaveFileEdit->text().toStdString();
  s.PrintOnReceipt = PrintFaxOnReceipt->isChecked();
  s.PrintOnReceiptPrinter = PrintFaxOnReceiptPrinter->currentText().toStdString();
  SaveSettings();
  return true;
}

void TPreferences::FinishClick() {
  if (!AskYesNo(this, "Save changes?", "Save Preferences")) return;
  if (StoreSettings()) accept();
}

bool ShowPreferences(QWidget* parent, bool firstRun) {
  TPreferences wizard(firstRun, parent);
  CentreForm(&wizard);
  return wizard.exec() == QDialog::Accepted;
}

}  // namespace qv
