// The fax status window and its meter.
#include "fax/components/qt/faxstatus.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "fax/components/faxstrings.h"
#include "platform/ticks.h"

namespace qv {

namespace {

const QStringList kCaptions = {"Phone number:", "Fax file name:", "Cover file name:", "Total pages:",
                               "Dial attempt:", "Remote ID:", "Connect BPS:", "Resolution:", "Width:",
                               "Error control:", "Current page:", "Page length:", "Bytes transferred:",
                               "Elapsed time:"};

QString Shortened(const std::string& name) {
  const QString s = QString::fromStdString(name);
  return s.size() > 20 ? s.left(20) + "..." : s;
}

QString MinSec(qint64 secs) {
  return QString("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10, QChar('0'));
}

}  // namespace

// ---------------------------------------------------------------------------
// TQvMeter

TQvMeter::TQvMeter(QWidget* parent) : QWidget(parent) {
  bar_ = palette().color(QPalette::Highlight);
  bevel1_ = palette().color(QPalette::Light);
  bevel2_ = palette().color(QPalette::Dark);
  setMinimumSize(120, 16);
}

void TQvMeter::SetPosition(int v) {
  if (v == position_) return;
  position_ = v;
  update();
  if (onPosChange_) onPosChange_(*this);
}

int TQvMeter::FilledWidth() const {
  const int inner = std::max(0, width() - 4);
  if (max_ <= min_) return 0;
  const int pos = std::clamp(position_, min_, max_);
  return int(int64_t(inner) * (pos - min_) / (max_ - min_));
}

void TQvMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  // Style 0: sunken (dark top left), otherwise raised.
  const QColor tl = bevelStyle_ == 0 ? bevel2_ : bevel1_, br = bevelStyle_ == 0 ? bevel1_ : bevel2_;
  p.setPen(tl);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(br);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  p.fillRect(QRect(2, 2, FilledWidth(), height() - 4), bar_);
}

// ---------------------------------------------------------------------------
// TStandardFaxDisplay

TStandardFaxDisplay::TStandardFaxDisplay(const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName("StandardFaxDisplay");
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  for (const QString& c : kCaptions) {
    auto* name = new QLabel(c, this);
    auto* value = new QLabel(this);
    value->setObjectName(QString(c).remove(' ').remove(':') + "Value");
    grid->addWidget(name, row, 0);
    grid->addWidget(value, row, 1);
    captions_[c] = name;
    values_[c] = value;
    ++row;
  }
  layout->addLayout(grid);
  progress_ = new QLabel(this);
  progress_->setObjectName("ProgressText");
  layout->addWidget(progress_);
  pageLabel_ = new QLabel("Page progress:", this);
  pageLabel_->setObjectName("PageProgressLabel");
  layout->addWidget(pageLabel_);
  meter_ = new TQvMeter(this);
  meter_->setObjectName("PageMeter");
  layout->addWidget(meter_);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("CancelButton");
  layout->addWidget(cancel_);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (fax_) fax_->CancelFax();
  });
}

QLabel* TStandardFaxDisplay::Value(const QString& caption) const {
  const auto it = values_.find(caption);
  return it == values_.end() ? nullptr : it->second;
}

void TStandardFaxDisplay::Set(const QString& caption, const QString& value) {
  if (QLabel* l = Value(caption)) l->setText(value);
}

void TStandardFaxDisplay::UpdateValues(TQvAbstractFax& fax) {
  fax_ = &fax;
  const bool sending = fax.Sending();
  auto* send = dynamic_cast<TQvCustomSendFax*>(&fax);
  auto* sender = dynamic_cast<TFaxSender*>(&fax.Session());
  for (const QString& c : {QString("Phone number:"), QString("Cover file name:")}) {
    captions_[c]->setVisible(sending);
    values_[c]->setVisible(sending);
  }
  Set("Phone number:", QString::fromStdString(fax.PhoneNumberShown()));
  Set("Fax file name:", Shortened(fax.Session().Common.FaxFileName));
  Set("Cover file name:", Shortened(fax.Session().Common.CoverFileName));
  Set("Total pages:", QString::number(fax.TotalPages() + fax.Session().Common.CoverCount));
  Set("Dial attempt:", QString::number(send ? std::max(1, send->DialAttempt() + 1) : 1));
  Set("Remote ID:", QString::fromStdString(fax.RemoteID()));
  Set("Connect BPS:", QString::number(fax.SessionBPS()));
  Set("Resolution:", fax.SessionResolution() ? "high" : "standard");
  Set("Width:", fax.SessionWidth() ? "2048" : "1728");
  Set("Error control:", fax.SessionECM() ? "on" : "off");
  Set("Current page:", sender && sender->CoverActive() ? QString("<cover page>") : QString::number(fax.CurrentPage()));
  Set("Page length:", QString::number(fax.PageLength()));
  Set("Bytes transferred:", QString::number(fax.BytesTransferred()));

  // The clock runs from the connection parameters to the end of the call.
  const int progress = fax.FaxProgress();
  if ((progress == fpSessionParams || progress == fpGotRemoteID) && !counting_) {
    elapsed_.start();
    counting_ = true;
    stoppedAt_ = -1;
  } else if ((progress == fpCancel || progress == fpFinished || progress == fpGotHangup) && counting_) {
    stoppedAt_ = elapsed_.elapsed();
    counting_ = false;
  }
  const qint64 ms = counting_ ? elapsed_.elapsed() : (stoppedAt_ >= 0 ? stoppedAt_ : 0);
  Set("Elapsed time:", counting_ || stoppedAt_ >= 0 ? MinSec(ms / 1000) : QString("00:00"));

  QString text = QString::fromStdString(fax.StatusMsg(progress));
  if (progress == fpBusyWait && send) {
    if (!redialClock_.isValid() || lastProgress_ != fpBusyWait) redialClock_.start();
    const qint64 left = std::max<qint64>(0, send->DialRetryWait() - redialClock_.elapsed() / 1000);
    text += " " + QString::number(left);
  }
  lastProgress_ = progress;
  progress_->setText(text);

  if (sending) {
    pageLabel_->setText("Page progress:");
    meter_->setVisible(true);
    const uint32_t length = fax.PageLength();
    meter_->SetPosition(length ? int(std::min<uint64_t>(100, uint64_t(fax.BytesTransferred()) * 100 / length)) : 0);
  } else {
    pageLabel_->setText("Page progress: N/A");
    meter_->setVisible(false);
  }
}

// ---------------------------------------------------------------------------
// TQvFaxStatus

TQvFaxStatus::TQvFaxStatus() = default;
TQvFaxStatus::~TQvFaxStatus() = default;

void TQvFaxStatus::CreateDisplay() {
  if (!display_) display_ = std::make_unique<TStandardFaxDisplay>(QString::fromStdString(Caption()));
  display_->setWindowTitle(QString::fromStdString(Caption()));
  display_->SetFax(Fax());
}

void TQvFaxStatus::DestroyDisplay() {
  if (display_) display_->hide();
}

void TQvFaxStatus::UpdateDisplay(bool first, bool last) {
  if (!display_) CreateDisplay();
  if (Fax()) display_->UpdateValues(*Fax());
  if (first) {
    display_->show();
    SetVisible(true);
  }
  if (last) {
    display_->hide();
    SetVisible(false);
  }
}

}  // namespace qv
