#include "platform/dialogs.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qv {

namespace {

MessageAnswerer& Answerer() {
  static MessageAnswerer answerer;
  return answerer;
}

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                 const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
  if (Answerer()) return Answerer()(icon, caption, text);
  QMessageBox box(icon, caption, text, buttons, parent);
  box.setDefaultButton(defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void SetMessageAnswerer(MessageAnswerer answerer) { Answerer() = std::move(answerer); }

void ShowInfo(QWidget* parent, const QString& text, const QString& caption) {
  Show(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
  return Show(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
              QMessageBox::Yes) == QMessageBox::Yes;
}

bool AskYesNoDefaultNo(QWidget* parent, const QString& text, const QString& caption) {
  return Show(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
              QMessageBox::No) == QMessageBox::Yes;
}

void CentreForm(QWidget* form) {
  if (!form) return;
  QRect area;
  if (QWidget* parent = form->parentWidget(); parent && parent->isVisible())
    area = parent->window()->frameGeometry();
  else if (QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  if (area.isEmpty()) return;
  QRect frame = form->frameGeometry();
  frame.moveCenter(area.center());
  form->move(frame.topLeft());
}

}  // namespace qv
