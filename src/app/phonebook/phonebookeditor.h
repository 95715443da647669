// "Phone Book Editor": the name and fax number of one phone book entry.
// Nothing is checked: empty and duplicate entries are the user's choice.
#pragma once

#include <QDialog>
#include <QValidator>

class QLineEdit;
class QPushButton;

namespace qv {

// Accepts text whose UTF-8 form fits `maxBytes`: the table stores text as
// UTF-8 in fields of a fixed number of bytes, so a name of accented or
// non-Latin letters holds fewer characters than one of plain ASCII.
class TUtf8LengthValidator : public QValidator {
  Q_OBJECT
 public:
  TUtf8LengthValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
  State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

 private:
  int maxBytes_;
};

// Cuts text to at most `maxBytes` of UTF-8 without splitting a character.
QString CutToUtf8Bytes(const QString& text, int maxBytes);

class TPhoneBookEditor : public QDialog {
  Q_OBJECT
 public:
  explicit TPhoneBookEditor(QWidget* parent = nullptr);
  void SetValues(const QString& name, const QString& number);

  QLineEdit* Name = nullptr;
  QLineEdit* Number = nullptr;
  QPushButton* AcceptButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* HelpButton = nullptr;
};

}  // namespace qv
