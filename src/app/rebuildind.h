// The "Rebuild Indexes" dialog: packs the outgoing log, the received log and
// the phone book in turn (rows marked deleted are removed for good) and builds
// their index tags again, with a label and a progress gauge for each step.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qv {

class TXbTable;
class TXbCompanion;

class TRebuildInd : public QDialog {
  Q_OBJECT
 public:
  // The phone book is opened exclusively on `phone` for the rebuild and closed
  // again; the two logs are rebuilt as they are open.
  TRebuildInd(TXbTable& fax, TXbCompanion& faxXb, TXbTable& rec, TXbCompanion& recXb, TXbTable& phone,
              TXbCompanion& phoneXb, QWidget* parent = nullptr);

  // Runs the whole rebuild (the dialog does this itself once it shows) and
  // closes the dialog.  True when every table was packed and indexed.
  bool Run();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TXbTable& fax_;
  TXbCompanion& faxXb_;
  TXbTable& rec_;
  TXbCompanion& recXb_;
  TXbTable& phone_;
  TXbCompanion& phoneXb_;
  QLabel* label_;
  QProgressBar* gauge_;
  bool started_ = false;
};

}  // namespace qv
