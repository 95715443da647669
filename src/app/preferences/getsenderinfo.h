// "Sender Information": the sender's name, fax number (the station
// identifier), voice number and company, saved with the settings.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qv {

class TGetSenderInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TGetSenderInfo(QWidget* parent = nullptr);

  QLineEdit* Name = nullptr;
  QLineEdit* FaxNumber = nullptr;
  QLineEdit* Voicenumber = nullptr;
  QLineEdit* Company = nullptr;
  QPushButton* AcceptButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  void AcceptClick();
};

}  // namespace qv
