// "Received Fax Notes": one line of notes (at most 60 characters) for a
// received fax, shown under "From: <station>".
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TEditReceiveNotes : public QDialog {
  Q_OBJECT
 public:
  explicit TEditReceiveNotes(QWidget* parent = nullptr);
  // Fills the label ("From: " + from) and the notes.
  void SetValues(const QString& from, const QString& notes);

  QLabel* FromLabel = nullptr;
  QLineEdit* Notes = nullptr;
  QPushButton* AcceptButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

}  // namespace qv
