// A generic prompt: a message, one line of input, OK and Cancel.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace qv {

class TInputQueryForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInputQueryForm(QWidget* parent = nullptr);

  QLabel* MessageLabel;
  QLineEdit* InputText;
};

}  // namespace qv
