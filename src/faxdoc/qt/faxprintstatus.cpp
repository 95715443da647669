// Print status window.
#include "faxdoc/qt/faxprintstatus.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qv {

TStandardFaxPrinterStatusDisplay::TStandardFaxPrinterStatusDisplay(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("StandardFaxPrinterStatusDisplay"));
  setWindowTitle(QStringLiteral("Print Status"));
  auto* info = new QGroupBox(QStringLiteral("Fax Information"), this);
  auto* form = new QFormLayout(info);
  auto value = [&](const char* name, const QString& label) {
    auto* l = new QLabel(info);
    l->setObjectName(QString::fromLatin1(name));
    form->addRow(label, l);
    return l;
  };
  fFileName = value("fFileName", QStringLiteral("Filename"));
  fTotalPages = value("fTotalPages", QStringLiteral("Total Pages"));
  fResolution = value("fResolution", QStringLiteral("Resolution"));
  fWidth = value("fWidth", QStringLiteral("Width"));
  fFirstPage = value("fFirstPage", QStringLiteral("First Page to Print"));
  fLastPage = value("fLastPage", QStringLiteral("Last Page to Print"));
  auto* status = new QGroupBox(QStringLiteral("Status"), this);
  auto* statusLayout = new QVBoxLayout(status);
  fStatus = new QLabel(status);
  fStatus->setObjectName(QStringLiteral("fStatus"));
  statusLayout->addWidget(fStatus);
  fAbortButton = new QPushButton(QStringLiteral("Abort"), this);
  fAbortButton->setObjectName(QStringLiteral("fAbortButton"));
  fAbortButton->setDefault(true);
  connect(fAbortButton, &QPushButton::clicked, this, &TStandardFaxPrinterStatusDisplay::AbortClicked);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info);
  layout->addWidget(status);
  layout->addWidget(fAbortButton, 0, Qt::AlignHCenter);
}

void TStandardFaxPrinterStatusDisplay::UpdateValues(const TQvCustomFaxPrinter& printer) {
  fFileName->setText(QFileInfo(printer.FileName()).fileName().toUpper());
  fTotalPages->setText(QString::number(printer.FaxPageCount()));
  fResolution->setText(printer.FaxIsHighRes() ? QStringLiteral("high") : QStringLiteral("standard"));
  fWidth->setText(printer.FaxIsWide() ? QStringLiteral("2048") : QStringLiteral("1728"));
  fFirstPage->setText(QString::number(printer.FirstPageToPrint()));
  fLastPage->setText(QString::number(printer.LastPageToPrint()));
  fStatus->setText(QStringLiteral("%1 %2 of %3")
                       .arg(FaxPrintStepText(printer.PrintProgress()))
                       .arg(printer.CurrentPrintPage())
                       .arg(printer.LastPageToPrint()));
}

TQvFaxPrinterStatus::TQvFaxPrinterStatus(QObject* owner) : TQvAbstractFaxPrinterStatus(owner) {}

TQvFaxPrinterStatus::~TQvFaxPrinterStatus() { delete display_.data(); }

bool TQvFaxPrinterStatus::Visible() const { return display_ && display_->isVisible(); }

void TQvFaxPrinterStatus::UpdateDisplay(bool first, bool last) {
  TQvCustomFaxPrinter* printer = FaxPrinter();
  if (last) {
    if (display_) display_->hide();
    return;
  }
  if (!printer) return;
  if (first && !display_) {
    display_ = new TStandardFaxPrinterStatusDisplay();
    QObject::connect(display_, &TStandardFaxPrinterStatusDisplay::AbortClicked, printer,
                     [printer] { printer->PrintAbort(); });
  }
  if (!display_) return;
  display_->setWindowTitle(Caption);
  display_->UpdateValues(*printer);
  if (first) {
    display_->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      display_->move(screen->availableGeometry().center() - display_->rect().center());
    display_->show();
  }
}

}  // namespace qv
