// The pre-print dialog (page range, header, footer, four pages per sheet)
// and the print preferences it keeps in QV.INI, section "Printing".
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace qv {

class TQvCustomFaxPrinter;

struct TPrintPreferences {
  bool MultiPage = false;
  bool Header = true;
  bool Footer = true;
};
// From and to QV.INI in the data home.
TPrintPreferences LoadPrintPreferences();
void SavePrintPreferences(const TPrintPreferences& prefs);

class TPrePrintForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPrePrintForm(QWidget* parent = nullptr);

  QSpinBox* FromPage;
  QSpinBox* ToPage;
  QCheckBox* PrintHeader;
  QCheckBox* PrintFooter;
  QCheckBox* PrintMultiPage;
  QPushButton* OkButton;
  QPushButton* CancelButton;

  // "Ok": beeps and stays open when ToPage is enabled and below FromPage.
  void OkButtonClick();
};

// Stands in for the person at the screen (tests, tools): gets the filled-in
// dialog, may change its controls, and returns QDialog::Accepted or
// QDialog::Rejected.  An empty function shows the real dialog again.
using TPrePrintAnswerer = std::function<int(TPrePrintForm& form)>;
void SetPrePrintAnswerer(TPrePrintAnswerer answerer);

// The viewer's print commands.  Both read the preferences, show the dialog
// and save the check boxes back (also on Cancel); on OK they set the
// printer up and print.  PrintWithDialog: the range chosen, header caption
// `printTitle` and footer "Page: $P of $N" when those lines are on.
// PrintCurrentPageWithDialog: only `currentPage`, one page per sheet; the
// printer's range is reset to every page afterwards.  True when printed.
bool PrintWithDialog(QWidget* parent, TQvCustomFaxPrinter& printer, const QString& printTitle);
bool PrintCurrentPageWithDialog(QWidget* parent, TQvCustomFaxPrinter& printer, const QString& printTitle,
                                int currentPage);

}  // namespace qv
