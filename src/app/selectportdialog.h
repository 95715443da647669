// The "Select Port" dialog: shown when a serial port is opened without a port
// number (ComNumber 0 with PromptForPort on).  It lists, as "COM1", "COM2", ...,
// the port numbers whose tty device exists, with the first one selected.
#pragma once

#include <QDialog>
#include <cstdint>

class QListWidget;

namespace qv {

class TSelectPortDialog : public QDialog {
 public:
  explicit TSelectPortDialog(QWidget* parent = nullptr);
  // The selected port's number, 0 when none is selected.
  uint16_t SelectedPort() const;
  QListWidget* PortList() const { return list_; }

 private:
  QListWidget* list_;
};

// Shows the dialog modally; true with the chosen number when OK was pressed
// on a port.  Fits TQvComPort::SetPortPrompt.
bool SelectPort(QWidget* parent, uint16_t& comNumber);

}  // namespace qv
