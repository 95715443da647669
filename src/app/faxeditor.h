// Two small dialogs of the main window's commands: the fax information
// editor (recipient, number, subject, notes, codes of an outgoing row) and
// the question which part of a fax with a cover to delete.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class TFaxEditor : public QDialog {
  Q_OBJECT
 public:
  explicit TFaxEditor(QWidget* parent = nullptr);

  QLineEdit *Recipient = nullptr, *FaxNumber = nullptr, *Subject = nullptr, *Notes = nullptr, *Codes = nullptr;
  QPushButton *AcceptButton = nullptr, *CancelButton = nullptr, *PhonebookButton = nullptr, *HelpButton = nullptr;
};

class TDeleteWhat : public QDialog {
  Q_OBJECT
 public:
  enum TChoice { kCover, kBody, kBoth };
  explicit TDeleteWhat(QWidget* parent = nullptr);
  TChoice Choice() const;

  QRadioButton *CoverButton = nullptr, *BodyButton = nullptr, *BothButton = nullptr;
  QPushButton *OkButton = nullptr, *CancelButton = nullptr, *HelpButton = nullptr;
};

}  // namespace qv
