// The print status window: what is being printed (file, pages, resolution,
// width, range), the current step and page, and an Abort button that stops
// the job.  TQvFaxPrinterStatus is the component a printer links to; it
// owns the window.
#pragma once

#include <QDialog>
#include <QPointer>

#include "faxdoc/qt/faxprinter.h"

class QLabel;
class QPushButton;

namespace qv {

class TStandardFaxPrinterStatusDisplay : public QDialog {
  Q_OBJECT
 public:
  explicit TStandardFaxPrinterStatusDisplay(QWidget* parent = nullptr);

  // Fills the values from the printer.
  void UpdateValues(const TQvCustomFaxPrinter& printer);

  QLabel* fFileName;
  QLabel* fTotalPages;
  QLabel* fResolution;
  QLabel* fWidth;
  QLabel* fFirstPage;
  QLabel* fLastPage;
  QLabel* fStatus;
  QPushButton* fAbortButton;

 signals:
  void AbortClicked();
};

class TQvFaxPrinterStatus : public TQvAbstractFaxPrinterStatus {
  Q_OBJECT
 public:
  explicit TQvFaxPrinterStatus(QObject* owner = nullptr);
  ~TQvFaxPrinterStatus() override;

  bool Visible() const override;
  void UpdateDisplay(bool first, bool last) override;
  // The window (made at the first update).
  TStandardFaxPrinterStatusDisplay* Display() const { return display_; }

 private:
  QPointer<TStandardFaxPrinterStatusDisplay> display_;
};

}  // namespace qv
