// "Check Fax Class": asks the modem on one port which fax classes it
// supports and recommends one.
#pragma once

#include <QDialog>

#include "app/modemtools/modemtools.h"

class QLabel;
class QPushButton;

namespace qv {

class TQvComPort;
class TQvAbstractFax;

class TCheckFaxClassForm : public QDialog {
  Q_OBJECT
 public:
  TCheckFaxClassForm(TQvComPort& port, TQvAbstractFax& sendFax, int portNumber, QWidget* parent = nullptr);

  TFaxClassCheck Result;
  QLabel* Class1Label = nullptr;
  QLabel* Class2Label = nullptr;
  QLabel* Class20Label = nullptr;
  QLabel* StatusLabel = nullptr;
  QPushButton* OkButton = nullptr;

  // The check; runs once when the window first shows.
  void Check();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowUnknown();
  TQvComPort& port_;
  TQvAbstractFax& fax_;
  int portNumber_;
  bool checked_ = false;
};

}  // namespace qv
