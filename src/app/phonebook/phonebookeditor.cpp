/*
 * Builds the modal entry editor and the UTF-8 byte limit it puts on its two fields. CutToUtf8Bytes
 * trims text one character at a time until it fits a byte count. The validator refuses any edit
 * past that count and uses the same cut in fixup. SetValues cuts incoming values, so a long stored
 * entry opens already within the limits.
 */
#include "app/phonebook/phonebookeditor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/phonebook/phonebook.h"

namespace qv {

QString CutToUtf8Bytes(const QString& text, int maxBytes) {
  QString cut;
  int bytes = 0;
  for (qsizetype i = 0; i < text.size();) {
    // One character: a surrogate pair stays whole.
    const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    // Each character is measured on its own. With maxBytes 3, "aéb" keeps "aé": a is 1 byte and é
    // is 2, so b would make 4.
    const int size = static_cast<int>(text.mid(i, len).toUtf8().size());
    // The loop stops at the first character that does not fit, so a later, shorter character is
    // never taken in its place.
    if (bytes + size > maxBytes) break;
    bytes += size;
    cut += text.mid(i, len);
    i += len;
  }
  return cut;
}

QValidator::State TUtf8LengthValidator::validate(QString& input, int&) const {
  // Invalid rather than Intermediate, so the line edit refuses the keystroke that would overflow.
  return input.toUtf8().size() <= maxBytes_ ? Acceptable : Invalid;
}

void TUtf8LengthValidator::fixup(QString& input) const { input = CutToUtf8Bytes(input, maxBytes_); }

TPhoneBookEditor::TPhoneBookEditor(QWidget* parent) : QDialog(parent) {
  setObjectName("PhoneBookEditor");
  setWindowTitle("Phone Book Editor");
  setModal(true);
  auto edit = [this](const char* name, int width) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    // maxLength counts UTF-16 units, which never exceed the UTF-8 byte count, so the validator is
    // the limit that binds.
    e->setMaxLength(width);
    e->setValidator(new TUtf8LengthValidator(width, e));
    // Wide enough to show `width` zeros in the current font.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QString(width, u'0')));
    return e;
  };
  Name = edit("Name", kPhoneNameWidth);
  Number = edit("Number", kPhoneNumberWidth);
  auto* form = new QFormLayout;
  form->addRow("Name", Name);
  form->addRow("Fax Number", Number);

  AcceptButton = new QPushButton("&Accept", this);
  AcceptButton->setObjectName("AcceptButton");
  AcceptButton->setDefault(true);
  CancelButton = new QPushButton("Cance&l", this);
  CancelButton->setObjectName("CancelButton");
  HelpButton = new QPushButton("&Help", this);
  HelpButton->setObjectName("HelpButton");
  HelpButton->setProperty("helpTopic", kPhoneBookEditorHelpTopic);
  // Accept and Cancel only close the dialog, and its result code tells the caller which was
  // pressed.
  connect(AcceptButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AcceptButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(HelpButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

void TPhoneBookEditor::SetValues(const QString& name, const QString& number) {
  Name->setText(CutToUtf8Bytes(name, kPhoneNameWidth));
  Number->setText(CutToUtf8Bytes(number, kPhoneNumberWidth));
}

}  // namespace qv
