// "Configuration Information": the settings with facts about this computer,
// its serial ports and the modem, as label-TAB-value lines for support.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace qv {

// The report.  The modem on the configured port is asked ATI, ATI3 and
// AT+FCLASS=? when the port can be opened (`askModem`).
QString BuildConfigurationReport(bool askModem = true);
// Whether this user may open a serial device, and if not, the group that would
// let them: "device does not exist", "this user may open it" or "this user may
// not open it (join the group "dialout")".
QString PortAccessText(const std::string& device);

class TConfigurationInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TConfigurationInfo(QWidget* parent = nullptr);

  QPlainTextEdit* Memo = nullptr;
  QPushButton* CopyButton = nullptr;
  QPushButton* OkButton = nullptr;
};

}  // namespace qv
