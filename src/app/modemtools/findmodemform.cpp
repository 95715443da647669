#include "app/modemtools/findmodemform.h"

#include <grp.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <exception>

#include "fax/components/faxstrings.h"
#include "fax/port/comport.h"

namespace qv {

namespace {

// The group that may open `device` ("dialout" on most systems).
QString DeviceGroup(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) == 0) {
    if (const group* g = ::getgrgid(st.st_gid)) return QString::fromLocal8Bit(g->gr_name);
  }
  return "dialout";
}

}  // namespace

TFindModemForm::TFindModemForm(TQvComPort& port, QWidget* parent) : QDialog(parent), port_(port) {
  setObjectName("FindModemForm");
  setWindowTitle("Finding Modem...Please wait");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Communications Ports:", this));
  for (int n = 0; n < 6; ++n) {
    PortLabels[n] = new QLabel(QString("Com %1:").arg(n + 1), this);
    PortLabels[n]->setObjectName(QString("PortLabel%1").arg(n + 1));
    layout->addWidget(PortLabels[n]);
  }
  ResultLabel = new QLabel("Testing Communications ports...please wait.", this);
  ResultLabel->setObjectName("ResultLabel");
  ResultLabel->setWordWrap(true);
  ResultLabel->setMinimumWidth(420);
  layout->addWidget(ResultLabel);
  OkButton = new QPushButton("Ok", this);
  OkButton->setObjectName("OkButton");
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(OkButton, 0, Qt::AlignHCenter);
}

void TFindModemForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!searched_) {
    searched_ = true;
    QTimer::singleShot(0, this, &TFindModemForm::Search);
  }
}

QString TFindModemForm::OpenErrorText(int code, const std::string& device, bool& inUse) {
  if (code == -ecAlreadyOpen || code == -ecHardware) {
    inUse = true;
    return "Port is already open (could be modem)";
  }
  if (code == -ecBadId) return "Port does not exist";
  if (code == -EACCES || code == -EPERM) {
    // Serial devices belong to a group; a user outside it cannot open them.
    return QString("No permission to open %1: add your user to the group \"%2\" and log in again")
        .arg(QString::fromStdString(device), DeviceGroup(device));
  }
  const QString text = QString::fromStdString(ErrorMsg(code));
  return text.isEmpty() ? QString("Unknown Error") : text;
}

void TFindModemForm::Search() {
  OkButton->hide();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool inUse = false;
  FoundPort = -1;
  try {
    for (int n = 1; n <= 6; ++n) {
      PortLabels[n - 1]->setText(QString("Com %1: TESTING").arg(n));
      QApplication::processEvents();
      port_.SetComNumber(static_cast<uint16_t>(n));
      QString line = QString("Com %1: ").arg(n);
      bool openError = false;
      try {
        port_.SetOpen(true);
      } catch (const EQvException& e) {
        openError = true;
        line += OpenErrorText(e.ErrorCode(), PortDevicePath(static_cast<uint16_t>(n)), inUse);
      } catch (const std::exception& e) {
        openError = true;
        line += QString("ERROR: ") + QString::fromLocal8Bit(e.what());
      }
      if (port_.Open()) {
        bool answered = false;
        try {
          port_.FlushInBuffer();
          port_.PutString("AT\r");
          answered = port_.WaitForString("OK", 18, true, true);
        } catch (const std::exception&) {
          answered = false;
        }
        if (answered) {
          line += "MODEM";
          if (FoundPort < 0) FoundPort = n;
        } else {
          line += "Unknown";
        }
      } else if (!openError) {
        line += "Unknown";
      }
      try {
        port_.SetOpen(false);
      } catch (const std::exception&) {
      }
      PortLabels[n - 1]->setText(line);
    }
  } catch (const std::exception&) {
    // An unexpected failure ends the probe with what was found so far.
  }
  QApplication::restoreOverrideCursor();
  if (FoundPort > 0) {
    ResultLabel->setText(QString("A modem was found on Com Port %1. We suggest setting the Port as Com %1.")
                             .arg(FoundPort));
  } else if (inUse) {
    ResultLabel->setText(
        "No modem found. Please make sure that all communication programs (internet, AOL, etc) are closed, and then "
        "try again. If you know which Com port your modem uses, you can also just set the Port to that setting");
  } else {
    ResultLabel->setText(
        "No modem found. If you know which Com port your modem uses, you can also just set the Port to that setting");
  }
  OkButton->show();
  // The result wraps over more lines than the waiting text the window was
  // sized for.
  adjustSize();
  setWindowTitle("Find Modem");
  QApplication::beep();
}

}  // namespace qv
