// "Find Modem": probes COM1 to COM6 for a modem that answers "OK" to "AT",
// one line per port, and suggests the first port where one answered.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace qv {

class TQvComPort;

class TFindModemForm : public QDialog {
  Q_OBJECT
 public:
  TFindModemForm(TQvComPort& port, QWidget* parent = nullptr);

  // The first port (1-6) with a modem, -1 when none.
  int FoundPort = -1;
  QLabel* PortLabels[6] = {};
  QLabel* ResultLabel = nullptr;
  QPushButton* OkButton = nullptr;

  // The probe; runs once when the window first shows.
  void Search();
  // The text of one port's line after "Com n: ", for an open that failed
  // with `code` (negative) on `device`; sets `inUse` for a port another
  // program holds.
  static QString OpenErrorText(int code, const std::string& device, bool& inUse);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TQvComPort& port_;
  bool searched_ = false;
};

}  // namespace qv
