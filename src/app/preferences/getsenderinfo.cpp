#include "app/preferences/getsenderinfo.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings/settings.h"

namespace qv {

TGetSenderInfo::TGetSenderInfo(QWidget* parent) : QDialog(parent) {
  setObjectName("GetSenderInfo");
  setWindowTitle("Sender Information");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto field = [this, form](QLineEdit** slot, const char* name, const char* label, int max,
                            const std::string& value) {
    *slot = new QLineEdit(QString::fromStdString(value), this);
    (*slot)->setObjectName(name);
    (*slot)->setMaxLength(max);
    form->addRow(label, *slot);
  };
  const TSettings& s = Settings();
  field(&Name, "Name", "Your &name", 35, s.Name);
  field(&FaxNumber, "FaxNumber", "Your &fax number (Station ID#)", 20, s.Fax);
  field(&Voicenumber, "Voicenumber", "Your &voice number", 20, s.Voice);
  field(&Company, "Company", "Your &company", 35, s.Company);
  layout->addLayout(form);
  AcceptButton = new QPushButton("&Accept", this);
  AcceptButton->setObjectName("AcceptButton");
  AcceptButton->setDefault(true);
  CancelButton = new QPushButton("Cance&l", this);
  CancelButton->setObjectName("CancelButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AcceptButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(AcceptButton, &QPushButton::clicked, this, &TGetSenderInfo::AcceptClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TGetSenderInfo::AcceptClick() {
  TSettings& s = Settings();
  s.Fax = FaxNumber->text().toStdString();
  s.Name = Name->text().toStdString();
  s.Voice = Voicenumber->text().toStdString();
  s.Company = Company->text().toStdString();
  SaveSettings();
  accept();
}

}  // namespace qv
