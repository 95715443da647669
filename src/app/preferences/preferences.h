// The Preferences wizard: eight pages over the settings, with the modem
// tools at hand.  Finish asks before it saves; Cancel changes nothing.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace qv {

class TFaxAnnouncer;

class TPreferences : public QDialog {
  Q_OBJECT
 public:
  // `firstRun`: Finish stays disabled until the last page has been shown.
  explicit TPreferences(bool firstRun = false, QWidget* parent = nullptr);

  static constexpr int kPages = 8;
  void ShowPage(int page);
  int CurrentPage() const;
  // Copies the controls into the settings and saves them; false, with a
  // message and nothing changed, when a number field holds no whole number.
  bool StoreSettings();

  // ---- navigation ----
  QComboBox* PageSelector = nullptr;
  QLabel* PageLabel = nullptr;
  QStackedWidget* Notebook = nullptr;
  QPushButton *HelpButton = nullptr, *CancelButton = nullptr, *BackButton = nullptr, *NextButton = nullptr,
              *FinishButton = nullptr;
  QLabel* FirstRunLabel = nullptr;
  // ---- modem and port ----
  QComboBox* ComPort = nullptr;
  QComboBox* ToneOrPulse = nullptr;
  QPushButton* FindModemButton = nullptr;
  QLineEdit *ResetString = nullptr, *ResetAfterString = nullptr;
  // ---- sending ----
  QComboBox *FaxClass = nullptr, *TransferRate = nullptr;
  QPushButton* CheckFaxClassButton = nullptr;
  QLineEdit* ModemInit = nullptr;
  QPushButton *GenericInitButton = nullptr, *USRInitButton = nullptr;
  QLineEdit *FaxNumber = nullptr, *Name = nullptr, *DialPrefix = nullptr;
  QCheckBox* UseECM = nullptr;
  QLineEdit *TimeOut = nullptr, *DialAttempts = nullptr, *RetryWait = nullptr;
  QCheckBox *CheckBlindDial = nullptr, *CheckIgnoreBusy = nullptr;
  // ---- receiving ----
  QComboBox *FaxClassReceive = nullptr, *TransferRateReceive = nullptr;
  QLineEdit* ModemInitReceive = nullptr;
  QPushButton *CheckFaxClassReceiveButton = nullptr, *GenericInitReceiveButton = nullptr,
              *USRInitReceiveButton = nullptr;
  QPushButton *SameClassButton = nullptr, *SameRateButton = nullptr, *SameInitButton = nullptr;
  QComboBox* AnswerOnRing = nullptr;
  QCheckBox *ReceiveAtStartup = nullptr, *UseECMReceive = nullptr;
  QLineEdit* WaveFileEdit = nullptr;
  QPushButton *ChooseButton = nullptr, *PlayNowButton = nullptr, *NoneButton = nullptr;
  QCheckBox* PrintFaxOnReceipt = nullptr;
  QComboBox* PrintFaxOnReceiptPrinter = nullptr;

 private:
  void SetButtons();
  void LoadControls();
  void FinishClick();
  void OfferInitString(QLineEdit* field, bool usRobotics);
  void FindModemClick();
  void CheckFaxClassClick();
  void ChooseWave();

  bool firstRun_ = false;
  bool lastPageSeen_ = false;
  TFaxAnnouncer* sound_ = nullptr;
};

// Opens the wizard; true when it was finished and saved.
bool ShowPreferences(QWidget* parent, bool firstRun = false);

}  // namespace qv
