// The fax status window: TQvFaxStatus (a status display for a fax
// component) shows a TStandardFaxDisplay form from the first to the last
// status report of a session, with the call's values and a TQvMeter bar for
// the page progress.  Qt Widgets; the rest of the components do without.
#pragma once

#include <QColor>
#include <QDialog>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "fax/components/faxcomponents.h"

class QLabel;
class QPushButton;

namespace qv {

// A bar in a bevelled frame: the part (Position - Min) / (Max - Min) of the
// width is filled with BarColor.
class TQvMeter : public QWidget {
 public:
  explicit TQvMeter(QWidget* parent = nullptr);
  QColor BarColor() const { return bar_; }
  void SetBarColor(const QColor& c) { bar_ = c; update(); }
  QColor BevelColor1() const { return bevel1_; }
  void SetBevelColor1(const QColor& c) { bevel1_ = c; update(); }
  QColor BevelColor2() const { return bevel2_; }
  void SetBevelColor2(const QColor& c) { bevel2_ = c; update(); }
  int BevelStyle() const { return bevelStyle_; }
  void SetBevelStyle(int s) { bevelStyle_ = s; update(); }
  int Max() const { return max_; }
  void SetMax(int v) { max_ = v; update(); }
  int Min() const { return min_; }
  void SetMin(int v) { min_ = v; update(); }
  int Position() const { return position_; }
  void SetPosition(int v);
  int Step() const { return step_; }
  void SetStep(int v) { step_ = v; }
  void SetOnPosChange(std::function<void(TQvMeter&)> e) { onPosChange_ = std::move(e); }
  // Width in pixels of the filled part inside the frame.
  int FilledWidth() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor bar_, bevel1_, bevel2_;
  int bevelStyle_ = 0, max_ = 100, min_ = 0, position_ = 0, step_ = 8;
  std::function<void(TQvMeter&)> onPosChange_;
};

// The form: one label per value, the progress text, the meter and Cancel.
class TStandardFaxDisplay : public QDialog {
 public:
  explicit TStandardFaxDisplay(const QString& caption, QWidget* parent = nullptr);
  // Refreshes every value from the component.
  void UpdateValues(TQvAbstractFax& fax);
  // The value label of a caption ("Remote ID:", ...), or null.
  QLabel* Value(const QString& caption) const;
  QLabel* ProgressText() const { return progress_; }
  QLabel* PageProgressLabel() const { return pageLabel_; }
  TQvMeter* Meter() const { return meter_; }
  QPushButton* CancelButton() const { return cancel_; }
  void SetFax(TQvAbstractFax* fax) { fax_ = fax; }

 private:
  void Set(const QString& caption, const QString& value);
  std::map<QString, QLabel*> values_;
  std::map<QString, QLabel*> captions_;
  QLabel* progress_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  TQvMeter* meter_ = nullptr;
  QPushButton* cancel_ = nullptr;
  TQvAbstractFax* fax_ = nullptr;
  QElapsedTimer elapsed_, redialClock_;
  int lastProgress_ = 0;
  bool counting_ = false;
  qint64 stoppedAt_ = -1;
};

class TQvFaxStatus : public TQvAbstractFaxStatus {
 public:
  TQvFaxStatus();
  ~TQvFaxStatus() override;
  void CreateDisplay() override;
  void DestroyDisplay() override;
  void UpdateDisplay(bool first, bool last) override;
  TStandardFaxDisplay* Display() const { return display_.get(); }

 private:
  std::unique_ptr<TStandardFaxDisplay> display_;
};

}  // namespace qv
