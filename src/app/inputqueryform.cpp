// A generic prompt form.
#include "app/inputqueryform.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

TInputQueryForm::TInputQueryForm(QWidget* parent) : QDialog(parent) {
  setObjectName("InputQueryForm");
  auto* layout = new QVBoxLayout(this);
  MessageLabel = new QLabel(this);
  MessageLabel->setObjectName("MessageLabel");
  InputText = new QLineEdit(this);
  InputText->setObjectName("InputText");
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
  ok->setObjectName("Ok");
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(MessageLabel);
  layout->addWidget(InputText);
  layout->addWidget(buttons);
}

}  // namespace qv
