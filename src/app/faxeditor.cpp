#include "app/faxeditor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/phonebook/phonebook.h"
#include "platform/qt/widgets.h"

namespace qv {

TFaxEditor::TFaxEditor(QWidget* parent) : QDialog(parent) {
  setObjectName("FaxEditor");
  setWindowTitle("Fax Information Editor");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  Recipient = NamedEdit(this, "Recipient", 35);
  FaxNumber = NamedEdit(this, "FaxNumber", 25);
  Subject = NamedEdit(this, "Subject", 50);
  Notes = NamedEdit(this, "Notes", 50);
  Codes = NamedEdit(this, "Codes", 25);
  form->addRow("Recipient", Recipient);
  form->addRow("Fax number", FaxNumber);
  form->addRow("Regarding", Subject);
  form->addRow("Notes", Notes);
  form->addRow("Codes", Codes);
  layout->addLayout(form);
  for (QLineEdit* e : {Recipient, FaxNumber, Subject, Notes, Codes}) {
    e->setMinimumWidth(320);
    EnterMovesFocus(e);
  }
  AcceptButton = NamedButton(this, "AcceptButton", "&Accept");
  CancelButton = NamedButton(this, "CancelButton", "Cance&l");
  PhonebookButton = NamedButton(this, "PhonebookButton", "&Phonebook");
  HelpButton = NamedButton(this, "HelpButton", "&Help");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(PhonebookButton);
  buttons->addStretch(1);
  for (QPushButton* b : {AcceptButton, CancelButton, HelpButton}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(AcceptButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(PhonebookButton, &QPushButton::clicked, this, [this] {
    QString name, phone;
    if (PickFromPhoneBook(this, &name, &phone)) {
      Recipient->setText(name);
      FaxNumber->setText(phone);
    }
  });
}

TDeleteWhat::TDeleteWhat(QWidget* parent) : QDialog(parent) {
  setObjectName("DeleteWhat");
  setWindowTitle("Delete Fax");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  CoverButton = new QRadioButton("Delete Fax Cover", this);
  CoverButton->setObjectName("CoverButton");
  BodyButton = new QRadioButton("Delete Fax Body", this);
  BodyButton->setObjectName("BodyButton");
  BothButton = new QRadioButton("Delete Both Fax Cover && Fax Body", this);
  BothButton->setObjectName("BothButton");
  BothButton->setChecked(true);
  for (QRadioButton* b : {CoverButton, BodyButton, BothButton}) layout->addWidget(b);
  OkButton = NamedButton(this, "OkButton", "&Ok");
  OkButton->setDefault(true);
  CancelButton = NamedButton(this, "CancelButton", "Cance&l");
  HelpButton = NamedButton(this, "HelpButton", "&Help");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {OkButton, CancelButton, HelpButton}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TDeleteWhat::TChoice TDeleteWhat::Choice() const {
  if (CoverButton->isChecked()) return kCover;
  if (BodyButton->isChecked()) return kBody;
  return kBoth;
}

}  // namespace qv
