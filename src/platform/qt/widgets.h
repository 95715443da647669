// Small helpers the windows share: controls made with their object name (the
// name tests and the window's code find them by), and the yield hook that
// lets a window's events run while a modem command waits.
#pragma once

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qv {

QLineEdit* NamedEdit(QWidget* parent, const char* name, int maxLength = 0);
QCheckBox* NamedCheck(QWidget* parent, const char* name, const char* caption);
QComboBox* NamedCombo(QWidget* parent, const char* name, const QStringList& items);
QPushButton* NamedButton(QWidget* parent, const char* name, const char* caption);

// Enter (Return) in `edit` moves the focus on as Tab does, instead of
// pressing the dialog's default button.
void EnterMovesFocus(QWidget* edit);

// Runs the pending window events; false once the application is closing.
bool YieldToWindow();

}  // namespace qv
