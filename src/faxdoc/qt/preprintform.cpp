// Pre-print dialog and the print preferences.
#include "faxdoc/qt/preprintform.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "faxdoc/qt/faxprinter.h"
#include "platform/qt/dialogs.h"
#include "platform/inifile.h"
#include "platform/paths.h"

namespace qv {

namespace {
const char kSection[] = "Printing";

TPrePrintAnswerer& Answerer() {
  static TPrePrintAnswerer answerer;
  return answerer;
}
}  // namespace

void SetPrePrintAnswerer(TPrePrintAnswerer answerer) { Answerer() = std::move(answerer); }

TPrintPreferences LoadPrintPreferences() {
  const IniFile ini(DataFile("QV.INI"));
  TPrintPreferences p;
  p.MultiPage = ini.ReadBool(kSection, "MultiPage", false);
  p.Header = ini.ReadBool(kSection, "Header", true);
  p.Footer = ini.ReadBool(kSection, "Footer", true);
  return p;
}

void SavePrintPreferences(const TPrintPreferences& prefs) {
  const fs::path path = DataFile("QV.INI");
  IniFile ini(path);
  ini.WriteBool(kSection, "MultiPage", prefs.MultiPage);
  ini.WriteBool(kSection, "Header", prefs.Header);
  ini.WriteBool(kSection, "Footer", prefs.Footer);
  ini.SaveAs(path);
}

TPrePrintForm::TPrePrintForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("PrePrintForm"));
  setWindowTitle(QStringLiteral("Print"));
  auto spin = [&](const char* name, const QString& hint) {
    auto* s = new QSpinBox(this);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(1, 1000);
    s->setValue(1);
    s->setToolTip(hint);
    return s;
  };
  FromPage = spin("FromPage", QStringLiteral("Starting page to print from"));
  ToPage = spin("ToPage", QStringLiteral("Ending page to print from"));
  auto check = [&](const char* name, const QString& text, const QString& hint, bool checked) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(QString::fromLatin1(name));
    c->setToolTip(hint);
    c->setChecked(checked);
    return c;
  };
  PrintHeader = check("PrintHeader", QStringLiteral("Print Header"),
                      QStringLiteral("Print a header giving identifying info about the fax"), true);
  PrintFooter =
      check("PrintFooter", QStringLiteral("Print Footer"), QStringLiteral("Prints page numbers in the footer"), true);
  PrintMultiPage = check("PrintMultiPage", QStringLiteral("Print 4 faxes to a page"),
                         QStringLiteral("Print four fax pages per printed page (two\rfax pages per printed page "
                                        "if landscape)"),
                         false);
  OkButton = new QPushButton(QStringLiteral("Ok"), this);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(OkButton, &QPushButton::clicked, this, &TPrePrintForm::OkButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("From Page:"), FromPage);
  form->addRow(QStringLiteral("To Page:"), ToPage);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(PrintHeader);
  layout->addWidget(PrintFooter);
  layout->addWidget(PrintMultiPage);
  layout->addLayout(buttons);
}

void TPrePrintForm::OkButtonClick() {
  if (ToPage->isEnabled() && ToPage->value() < FromPage->value()) {
    QApplication::beep();
    return;
  }
  accept();
}

namespace {

// Shows the dialog with the preferences and saves the check boxes back.
bool RunDialog(QWidget* parent, TQvCustomFaxPrinter& printer, bool currentOnly, int currentPage,
               TPrePrintForm& form) {
  const TPrintPreferences prefs = LoadPrintPreferences();
  form.PrintHeader->setChecked(prefs.Header);
  form.PrintFooter->setChecked(prefs.Footer);
  form.PrintMultiPage->setChecked(prefs.MultiPage);
  const int max = std::max(printer.FaxPageCount(), 1);
  form.FromPage->setMaximum(max);
  form.ToPage->setMaximum(max);
  if (currentOnly) {
    form.FromPage->setValue(currentPage);
    form.ToPage->setValue(currentPage);
    form.FromPage->setEnabled(false);
    form.ToPage->setEnabled(false);
    form.PrintMultiPage->setEnabled(false);
  } else {
    form.FromPage->setValue(std::max(printer.FirstPageToPrint(), 1));
    form.ToPage->setValue(std::max(printer.LastPageToPrint(), 1));
  }
  CentreForm(&form);
  (void)parent;
  const bool ok = (Answerer() ? Answerer()(form) : form.exec()) == QDialog::Accepted;
  SavePrintPreferences({form.PrintMultiPage->isChecked(), form.PrintHeader->isChecked(),
                        form.PrintFooter->isChecked()});
  return ok;
}

void ApplyLines(TQvCustomFaxPrinter& printer, const TPrePrintForm& form, const QString& printTitle) {
  printer.PrintScale = psFitToPage;
  printer.FaxHeader.Enabled = form.PrintHeader->isChecked();
  printer.FaxFooter.Enabled = form.PrintFooter->isChecked();
  printer.FaxHeader.Caption = printer.FaxHeader.Enabled ? printTitle : QString();
  printer.FaxFooter.Caption = printer.FaxFooter.Enabled ? QStringLiteral("Page: $P of $N") : QString();
}

}  // namespace

bool PrintWithDialog(QWidget* parent, TQvCustomFaxPrinter& printer, const QString& printTitle) {
  TPrePrintForm form(parent);
  if (!RunDialog(parent, printer, false, 0, form)) return false;
  printer.SetFirstPageToPrint(form.FromPage->value());
  printer.SetLastPageToPrint(form.ToPage->value());
  printer.MultiPage = form.PrintMultiPage->isChecked();
  ApplyLines(printer, form, printTitle);
  printer.PrintFax();
  return true;
}

bool PrintCurrentPageWithDialog(QWidget* parent, TQvCustomFaxPrinter& printer, const QString& printTitle,
                                int currentPage) {
  TPrePrintForm form(parent);
  bool printed = false;
  if (RunDialog(parent, printer, true, currentPage, form)) {
    printer.SetFirstPageToPrint(currentPage);
    printer.SetLastPageToPrint(currentPage);
    printer.MultiPage = false;
    ApplyLines(printer, form, printTitle);
    try {
      printer.PrintFax();
    } catch (...) {
      printer.SetFirstPageToPrint(printer.FaxPageCount() > 0 ? 1 : 0);
      printer.SetLastPageToPrint(printer.FaxPageCount());
      throw;
    }
    printed = true;
  }
  printer.SetFirstPageToPrint(printer.FaxPageCount() > 0 ? 1 : 0);
  printer.SetLastPageToPrint(printer.FaxPageCount());
  return printed;
}

}  // namespace qv
