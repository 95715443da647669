#include "app/modemtools/checkfaxclassform.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "app/receive/modemcommands.h"
#include "fax/components/faxcomponents.h"
#include "fax/port/comport.h"

namespace qv {

TCheckFaxClassForm::TCheckFaxClassForm(TQvComPort& port, TQvAbstractFax& sendFax, int portNumber, QWidget* parent)
    : QDialog(parent), port_(port), fax_(sendFax), portNumber_(portNumber) {
  setObjectName("CheckFaxClassForm");
  setWindowTitle("Finding Fax Class...Please wait");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto label = [this, layout](QLabel** slot, const char* name, const char* text) {
    *slot = new QLabel(text, this);
    (*slot)->setObjectName(name);
    layout->addWidget(*slot);
  };
  label(&Class1Label, "Class1Label", "Class 1   :");
  label(&Class2Label, "Class2Label", "Class 2   :");
  label(&Class20Label, "Class20Label", "Class 2.0 :");
  label(&StatusLabel, "StatusLabel", "Testing Fax Classes...please wait.");
  StatusLabel->setWordWrap(true);
  StatusLabel->setMinimumWidth(420);
  OkButton = new QPushButton("Ok", this);
  OkButton->setObjectName("OkButton");
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(OkButton, 0, Qt::AlignHCenter);
}

void TCheckFaxClassForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!checked_) {
    checked_ = true;
    QTimer::singleShot(0, this, &TCheckFaxClassForm::Check);
  }
}

void TCheckFaxClassForm::ShowUnknown() {
  Class1Label->setText("Class 1   : unknown");
  Class2Label->setText("Class 2   : unknown");
  Class20Label->setText("Class 2.0 : unknown");
}

void TCheckFaxClassForm::Check() {
  OkButton->hide();
  Result = TFaxClassCheck{};
  StatusLabel->setText("Opening Com Port...please wait");
  QApplication::processEvents();
  port_.SetComNumber(static_cast<uint16_t>(portNumber_));
  QString message;
  if (!OpenFaxPort(port_, message)) {
    StatusLabel->setText(message);
    ShowUnknown();
  } else {
    ResetModemToFactory(port_);
    StatusLabel->setText("Querying modem Fax Class support...");
    QApplication::processEvents();
    uint8_t classes = 0;
    bool ok = false;
    try {
      classes = fax_.SupportedFaxClasses();
      ok = (classes & ((1 << fcClass1) | (1 << fcClass2) | (1 << fcClass2_0))) != 0;
    } catch (const std::exception&) {
      ok = false;
    }
    StatusLabel->clear();
    if (!ok) {
      StatusLabel->setText(QString("Unable to determine Fax Class support from modem on Com %1").arg(portNumber_));
      ShowUnknown();
    } else {
      Result.Class1 = classes & (1 << fcClass1);
      Result.Class2 = classes & (1 << fcClass2);
      Result.Class20 = classes & (1 << fcClass2_0);
      auto text = [](bool on) { return on ? QString("Supported") : QString("Not Supported"); };
      Class1Label->setText("Class 1   : " + text(Result.Class1));
      Class2Label->setText("Class 2   : " + text(Result.Class2));
      Class20Label->setText("Class 2.0 : " + text(Result.Class20));
      if (Result.Class1) {
        Result.RecommendedClass = 0;
        Result.RecommendedClassText = "Class 1";
        Class1Label->setText(Class1Label->text() + " (recommended)");
      } else if (Result.Class2) {
        Result.RecommendedClass = 1;
        Result.RecommendedClassText = "Class 2";
        Class2Label->setText(Class2Label->text() + " (recommended)");
      } else {
        Result.RecommendedClass = 2;
        Result.RecommendedClassText = "Class 2.0";
        QFont bold = Class20Label->font();
        bold.setBold(true);
        Class20Label->setFont(bold);
      }
      StatusLabel->setText("Try using the recommended Fax Class (" + Result.RecommendedClassText +
                           ") or auto detect. If you experience problems, try other supported classes.\r\r"
                           "(note: US Robotics users should read the help section on troubleshooting)");
    }
  }
  QApplication::beep();
  try {
    port_.SetOpen(false);
  } catch (const std::exception&) {
  }
  QApplication::processEvents();
  OkButton->show();
  // The advice wraps over more lines than the waiting text the window was
  // sized for.
  adjustSize();
  setWindowTitle("Check Fax Class");
}

}  // namespace qv
