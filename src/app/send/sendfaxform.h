// The Send Fax window: the number and the dialling settings for one send,
// the modem tools, and the send itself through its own port and send
// component, with the fax status window showing the call.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class QtCallTarget;
class TQvComPort;
class TQvFaxStatus;
class TQvSendFax;

// The file in the data home whose presence shows "Log Session" (the port's
// event log of each send goes to QV.LOG).
inline constexpr char kLogSessionSwitch[] = "QVSENDLOG";

class TSendFaxForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSendFaxForm(QWidget* parent = nullptr);
  ~TSendFaxForm() override;

  std::string FaxFileToSend;
  std::string CoverFileToSend;
  QString InitialPhoneNumber;
  QString SendResult = "Cancelled";
  QString HeaderLineText;
  bool IsSending = false;

  // The dialling controls from the settings, and back (numbers that are not
  // numbers leave their setting as it was).
  void LoadFromSettings();
  void StoreToSettings() const;

  void SendFaxButtonClick();
  void QvSendFax1FaxFinish(int errorCode);

  QLineEdit* sfPhoneNumber = nullptr;
  QComboBox* ComPort = nullptr;
  QComboBox* sfFaxClass = nullptr;
  QLineEdit* sfModemInit = nullptr;
  QLineEdit* sfStationID = nullptr;
  QLineEdit* sfusername = nullptr;
  QLineEdit* sfDialPrefix = nullptr;
  QCheckBox* DisablePrefix = nullptr;
  QLineEdit* sfDialAttempts = nullptr;
  QLineEdit* sfRetryWait = nullptr;
  QLineEdit* sfTimeOut = nullptr;
  QComboBox* sfToneOrPulse = nullptr;
  QCheckBox* CheckBlindDial = nullptr;
  QCheckBox* CheckIgnoreBusy = nullptr;
  QComboBox* TransferRate = nullptr;
  QCheckBox* UseECM = nullptr;
  QCheckBox* CBLog = nullptr;
  QLabel* status = nullptr;
  QPushButton *SendFaxButton = nullptr, *CloseButton = nullptr, *HelpButton = nullptr, *FindModemButton = nullptr,
              *CheckFaxClassButton = nullptr, *TroubleshootingButton = nullptr, *PreferencesButton = nullptr;

  std::unique_ptr<TQvComPort> QvComPort1;
  std::unique_ptr<TQvSendFax> QvSendFax1;
  std::unique_ptr<TQvFaxStatus> QvFaxStatus1;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void ShowStatus(const QString& text);
  void StopEarly(const QString& message);
  void ClosePort();
  void DumpLog();
  void FindModemClick();
  void CheckFaxClassClick();

  std::unique_ptr<QtCallTarget> events_;
  bool firstActivation_ = true;
};

}  // namespace qv
