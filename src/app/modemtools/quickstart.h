// "Quovaline Quick-Start": a page of instructions that can be printed or
// copied to the clipboard.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace qv {

class TQuickStart : public QDialog {
  Q_OBJECT
 public:
  explicit TQuickStart(QWidget* parent = nullptr);

  QPlainTextEdit* Memo = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* CopyButton = nullptr;

  // Prints every line in Courier 10 with half an inch of left and top margin.
  void PrintText(QPrinter& printer);
  void CopyToClipboard();

  static QString Instructions();

 private:
  void PrintButtonClick();
};

}  // namespace qv
