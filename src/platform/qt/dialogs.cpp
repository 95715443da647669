#include "platform/qt/dialogs.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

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
  // A window not shown yet has no size from its layout until it is adjusted;
  // one that was given a size of its own keeps it, grown to what its layout
  // needs.
  if (!form->isVisible()) {
    if (form->testAttribute(Qt::WA_Resized)) form->resize(form->size().expandedTo(form->minimumSizeHint()));
    else form->adjustSize();
  }
  QWidget* main = MainForm();
  const QSize size = form->frameGeometry().size();
  QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  const bool overMain = main && main != form && !main->isMaximized();
  if (!overMain && !screen) return;
  const QRect area = screen ? screen->availableGeometry() : QRect();
  const QRect over = overMain ? main->frameGeometry() : area;
  QPoint topLeft(over.left() + (over.width() - size.width()) / 2, over.top() + (over.height() - size.height()) / 2);
  // A window taller or wider than the one it is centred over stays on the
  // screen, its title bar reachable.
  if (screen) {
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.left() + area.width() - size.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.top() + area.height() - size.height())));
  }
  form->move(topLeft);
}

}  // namespace qv
