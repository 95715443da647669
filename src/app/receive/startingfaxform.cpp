#include "app/receive/startingfaxform.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

TStartingFaxForm::TStartingFaxForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("StartingFaxForm");
  setWindowTitle("Starting Receive mode...");
  setModal(false);
  auto* layout = new QVBoxLayout(this);

  StartingPanel = new QWidget(this);
  StartingPanel->setObjectName("StartingPanel");
  auto* starting = new QVBoxLayout(StartingPanel);
  starting->addWidget(new QLabel("Please wait while fax receive mode is started.....", StartingPanel));

  ReadyPanel = new QWidget(this);
  ReadyPanel->setObjectName("ReadyPanel");
  auto* ready = new QVBoxLayout(ReadyPanel);
  for (const char* line : {"Quovaline is in receive mode now", "To end receive mode, press the STOP button",
                           "While in receive mode, sending faxes is not possible"}) {
    ready->addWidget(new QLabel(line, ReadyPanel));
  }

  okbutton = new QPushButton("Ok", this);
  okbutton->setObjectName("okbutton");
  okbutton->setDefault(true);
  // Ok only hides the notice: receive mode stays on.
  connect(okbutton, &QPushButton::clicked, this, &QWidget::hide);

  layout->addWidget(StartingPanel);
  layout->addWidget(ReadyPanel);
  layout->addWidget(okbutton, 0, Qt::AlignHCenter);
  ShowStarting();
}

void TStartingFaxForm::ShowStarting() {
  StartingPanel->show();
  ReadyPanel->hide();
  okbutton->hide();
  adjustSize();
}

void TStartingFaxForm::ShowReady() {
  StartingPanel->hide();
  ReadyPanel->show();
  okbutton->show();
  adjustSize();
}

}  // namespace qv
