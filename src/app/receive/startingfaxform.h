// The notice receive mode shows while it starts ("Starting Receive mode...")
// and, once the modem waits for calls, what receive mode means for the user.
#pragma once

#include <QDialog>

class QPushButton;
class QWidget;

namespace qv {

class TStartingFaxForm : public QDialog {
  Q_OBJECT
 public:
  explicit TStartingFaxForm(QWidget* parent = nullptr);
  // The "please wait" panel only.
  void ShowStarting();
  // The "receive mode now" panel with its Ok button.
  void ShowReady();

  QWidget* StartingPanel = nullptr;
  QWidget* ReadyPanel = nullptr;
  QPushButton* okbutton = nullptr;
};

}  // namespace qv
