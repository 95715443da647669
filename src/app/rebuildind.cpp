// The "Rebuild Indexes" dialog.
#include "app/rebuildind.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "tables/faxtables.h"

namespace qv {

TRebuildInd::TRebuildInd(TXbTable& fax, TXbCompanion& faxXb, TXbTable& rec, TXbCompanion& recXb, TXbTable& phone,
                         TXbCompanion& phoneXb, QWidget* parent)
    : QDialog(parent), fax_(fax), faxXb_(faxXb), rec_(rec), recXb_(recXb), phone_(phone), phoneXb_(phoneXb) {
  setObjectName("RebuildInd");
  setWindowTitle("Rebuild Indexes");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName("Label");
  label_->setMinimumWidth(360);
  gauge_ = new QProgressBar(this);
  gauge_->setObjectName("Gauge");
  gauge_->setRange(0, 100);
  layout->addWidget(label_);
  layout->addWidget(gauge_);
}

void TRebuildInd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!started_) QTimer::singleShot(0, this, [this] { Run(); });
}

bool TRebuildInd::Run() {
  if (started_) return false;
  started_ = true;
  auto gauge = [this](int percent) {
    gauge_->setValue(percent);
    QApplication::processEvents();
  };
  auto step = [&](TXbTable& table, TXbCompanion& link, const TTableDef& def, const char* what) {
    const QString name = QString::fromLatin1(what);
    return RebuildTableIndex(table, link, def, gauge, [&](int stage) {
      label_->setText(stage == 1 ? QString("Removing %1 file records marked for deletion").arg(name)
                                 : QString("Rebuilding %1 file indexes").arg(name));
      QApplication::processEvents();
    });
  };
  bool ok = step(fax_, faxXb_, OutgoingLogDef(), "FAX");
  ok = step(rec_, recXb_, ReceivedLogDef(), "RECEIVE") && ok;
  if (OpenPhoneBook(phone_, phoneXb_, true)) {
    ok = step(phone_, phoneXb_, PhoneBookDef(), "PHONE") && ok;
    phone_.Close();
  }
  accept();
  return ok;
}

}  // namespace qv
