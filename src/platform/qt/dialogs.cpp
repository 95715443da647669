#include "platform/qt/dialogs.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace qv {

namespace {

QPointer<QWidget>& MainFormPointer() {
  static QPointer<QWidget> main;
  return main;
}

MessageAnswerer& Answerer() {
  static MessageAnswerer answerer;
  return answerer;
}

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                 const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
  if (Answerer()) return Answerer()(icon, caption, text);
  QMessageBox box(icon, caption, DisplayLineBreaks(text), buttons, parent);
  box.setDefaultButton(defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

QString DisplayLineBreaks(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

void SetMessageAnswerer(MessageAnswerer answerer) { Answerer() = std::move(answerer); }

void ShowInfo(QWidget* parent, const QString& text, const QString& caption) {
  Show(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowError(QWidget* parent, const QString& text, const QString& caption) {
  Show(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
  return Show(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
              QMessageBox::Yes) == QMessageBox::Yes;
}

bool AskYesNoDefaultNo(QWidget* parent, const QString& text, const QString& caption) {
  return Show(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
              QMessageBox::No) == QMessageBox::Yes;
}

QMessageBox::StandardButton AskSaveDiscardCancel(QWidget* parent, const QString& text, const QString& caption) {
  const QMessageBox::StandardButton answer =
      Show(parent, QMessageBox::Question, caption, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
           QMessageBox::Save);
  return answer == QMessageBox::Save || answer == QMessageBox::Discard ? answer : QMessageBox::Cancel;
}

void SetMainForm(QWidget* mainForm) { MainFormPointer() = mainForm; }
QWidget* MainForm() { return MainFormPointer().data(); }

void CentreForm(QWidget* form) {
  if (!form) return;
  // A window not shown yet has no size from its layout until it is adjusted.
  if (!form->isVisible()) form->adjustSize();
  QWidget* main = MainForm();
  const QSize size = form->frameGeometry().size();
  if (main && main != form && !main->isMaximized()) {
    const QRect over = main->frameGeometry();
    form->move(over.left() + (over.width() - size.width()) / 2, over.top() + (over.height() - size.height()) / 2);
    return;
  }
  QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  form->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

}  // namespace qv
