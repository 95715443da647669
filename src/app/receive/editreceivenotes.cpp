#include "app/receive/editreceivenotes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

TEditReceiveNotes::TEditReceiveNotes(QWidget* parent) : QDialog(parent) {
  setObjectName("EditReceiveNotes");
  setWindowTitle("Received Fax Notes");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  FromLabel = new QLabel(this);
  FromLabel->setObjectName("FromLabel");
  Notes = new QLineEdit(this);
  Notes->setObjectName("Notes");
  Notes->setMaxLength(60);  // the NOTES field's width
  Notes->setMinimumWidth(360);
  AcceptButton = new QPushButton("&Accept", this);
  AcceptButton->setObjectName("AcceptButton");
  AcceptButton->setDefault(true);
  CancelButton = new QPushButton("Cance&l", this);
  CancelButton->setObjectName("CancelButton");
  connect(AcceptButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AcceptButton);
  buttons->addWidget(CancelButton);
  layout->addWidget(FromLabel);
  layout->addWidget(Notes);
  layout->addLayout(buttons);
}

void TEditReceiveNotes::SetValues(const QString& from, const QString& notes) {
  FromLabel->setText("From: " + from);
  Notes->setText(notes.left(60));
}

}  // namespace qv
