#include "app/selectportdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "fax/port/comport.h"
#include "platform/qt/dialogs.h"

namespace qv {

TSelectPortDialog::TSelectPortDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SelectPortDialog"));
  setWindowTitle(QStringLiteral("Select Port"));
  auto* layout = new QVBoxLayout(this);
  auto* invalid = new QLabel(QStringLiteral("The configured serial port is not valid."), this);
  auto* choose = new QLabel(QStringLiteral("Please choose another port."), this);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("PortList"));
  for (uint16_t n : ExistingPorts()) {
    auto* item = new QListWidgetItem(QStringLiteral("COM%1").arg(n), list_);
    item->setToolTip(QString::fromStdString(PortDevicePath(n)));
  }
  if (list_->count() > 0) list_->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(invalid);
  layout->addWidget(choose);
  layout->addWidget(list_);
  layout->addWidget(buttons);
}

uint16_t TSelectPortDialog::SelectedPort() const {
  const QListWidgetItem* item = list_->currentItem();
  if (!item) return 0;
  // The number after "COM".
  return static_cast<uint16_t>(item->text().mid(3).toUInt());
}

bool SelectPort(QWidget* parent, uint16_t& comNumber) {
  TSelectPortDialog dialog(parent);
  CentreForm(&dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  comNumber = dialog.SelectedPort();
  return comNumber != 0;
}

}  // namespace qv
