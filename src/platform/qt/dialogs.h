// Message boxes and dialog placement used by every window.  Tests and tools
// without a user install an answerer that stands in for the person at the screen.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace qv {

// Shows `text` with an OK button (caption "Information" unless given).
// The program's texts break lines with a bare CR, which Qt's labels and
// hints do not break on: the text as shown, with every CR or CR LF as LF.
QString DisplayLineBreaks(QString text);

void ShowInfo(QWidget* parent, const QString& text, const QString& caption = QStringLiteral("Information"));
// Shows `text` in an error box with an OK button (caption "Error" unless given).
void ShowError(QWidget* parent, const QString& text, const QString& caption = QStringLiteral("Error"));
// Yes/No question with Yes as the default button; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text, const QString& caption = QStringLiteral("Confirm"));
// Yes/No question with No as the default button; true for Yes.
bool AskYesNoDefaultNo(QWidget* parent, const QString& text, const QString& caption = QStringLiteral("Confirm"));
// Save / Discard / Cancel question about unsaved changes, Save the default;
// returns QMessageBox::Save, QMessageBox::Discard or QMessageBox::Cancel
// (closing the box counts as Cancel).
QMessageBox::StandardButton AskSaveDiscardCancel(QWidget* parent, const QString& text, const QString& caption);
// Places a dialog before it shows: the main window is centred on the screen;
// any other window is centred over the main window, or on the screen while the
// main window is maximised (or there is none); never past the screen's edges.
// A dialog given a size of its own keeps it.
void CentreForm(QWidget* form);
// The program's main window, which CentreForm centres dialogs over.
void SetMainForm(QWidget* mainForm);
QWidget* MainForm();

// Replaces the message boxes: gets the icon, caption and text, returns the
// button pressed.  An empty function brings the real boxes back.
using MessageAnswerer = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&, const QString&)>;
void SetMessageAnswerer(MessageAnswerer answerer);

}  // namespace qv
