// Graphic objects: bounds, scale, locking, the object menu and cloning.
#include "cover/graphiccontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <cmath>

#include "cover/basepanel.h"
#include "cover/handle.h"
#include "cover/objectfiler.h"
#include "cover/symbolfont.h"

namespace qv {

namespace {

std::function<qint64()>& TickSource() {
  static std::function<qint64()> source;
  return source;
}

}  // namespace

qint64 TGTickNow() {
  if (TickSource()) return TickSource()();
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed() + 1;  // never 0: 0 means "no press pending"
}

void SetTGTickSource(std::function<qint64()> source) { TickSource() = std::move(source); }

// Windows' MulDiv(size, 96, 72): points to pixels at 96 dots per inch, rounded.
static int PointsToPixels(int points) {
  const int n = points * 96;
  return n >= 0 ? (n + 36) / 72 : -((-n + 36) / 72);
}

QFont TGFont::ToQFont(float scale) const {
  QFont f(ResolveFontFamily(Name));
  const int points = scale != 1.0f ? static_cast<int>(std::trunc(Size * scale)) : Size;
  f.setPixelSize(std::max(1, PointsToPixels(points)));
  f.setBold(Bold);
  f.setItalic(Italic);
  f.setUnderline(Underline);
  f.setStrikeOut(StrikeOut);
  return f;
}

int TGFont::Height() const { return -PointsToPixels(Size); }

void TGFont::SetHeight(int height) {
  // Negative: character height in pixels at 96 dpi; positive: cell height,
  // taken as the same (templates written by the designer are negative).
  const int pixels = height < 0 ? -height : height;
  Size = std::clamp((pixels * 72 + 48) / 96, 1, 1638);
}

TGFont TGFont::Chosen(const QFont& chosen, const TGFont& base) {
  TGFont f = base;
  f.Name = chosen.family();
  if (chosen.pointSize() > 0) f.Size = chosen.pointSize();
  else if (chosen.pixelSize() > 0) f.Size = chosen.pixelSize() * 72 / 96;
  f.Bold = chosen.bold();
  f.Italic = chosen.italic();
  f.Underline = chosen.underline();
  f.StrikeOut = chosen.strikeOut();
  return f;
}

TGGraphicControl::TGGraphicControl(QObject* owner) : QObject(owner) {}

TGGraphicControl::~TGGraphicControl() {
  if (Surface_) Surface_->ForgetObject(this);
}

void TGGraphicControl::SetSurface(TGBasePanel* surface) {
  if (Surface_ == surface) return;
  if (Surface_) Surface_->ForgetObject(this);
  Surface_ = surface;
  if (Surface_) {
    setParent(Surface_);
    Surface_->AddObject(this);
  }
}

void TGGraphicControl::SetBounds(int left, int top, int width, int height) {
  const QRect r(left, top, width, height);
  if (r == Bounds_ && !r.isNull()) return;
  Invalidate();
  Bounds_ = QRect(left, top, std::max(0, width), std::max(0, height));
  KeepBaseBounds();
  Invalidate();
  if (!Reading) CheckBounds();
}

void TGGraphicControl::SetVisible(bool v) {
  Visible_ = v;
  Invalidate();
}

void TGGraphicControl::Invalidate() {
  if (Surface_) Surface_->update(Bounds_.adjusted(-3, -3, 3, 3));
}

void TGGraphicControl::SetLocked(bool v) {
  if (v == Locked_) return;
  Locked_ = v;
  if (Reading) return;
  if (LockedItem_) LockedItem_->setChecked(v);
  NotifyChange();
}

void TGGraphicControl::SetUnselectable(bool v) {
  if (v == Unselectable_) return;
  Unselectable_ = v;
  if (Reading) return;
  NotifyChange();
  if (v && Surface_) Surface_->SelectionHandle()->Deselect(this);
}

void TGGraphicControl::NotifyChange() {
  if (Surface_ && !Surface_->Printing) Surface_->FireChange();
}

void TGGraphicControl::CheckBounds() {
  if (InBoundsCheck_) return;
  InBoundsCheck_ = true;
  if (LastBounds_.isNull() && LastBounds_.topLeft().isNull()) LastBounds_ = Bounds_;
  if (Bounds_ != LastBounds_) {
    NotifyChange();
    LastBounds_ = Bounds_;
    if (Surface_) {
      TGHandle* handle = Surface_->SelectionHandle();
      QMetaObject::invokeMethod(handle, [handle] { handle->FitToSelection(); }, Qt::QueuedConnection);
    }
  }
  InBoundsCheck_ = false;
}

namespace {

QRect ScaledRect(const QRect& r, double f) {
  auto scaled = [f](int v) { return static_cast<int>(std::lround(v * f)); };
  return QRect(scaled(r.left()), scaled(r.top()), scaled(r.width()), scaled(r.height()));
}

QRect UnscaledRect(const QRect& r, double f) {
  auto unscaled = [f](int v) { return static_cast<int>(std::lround(v / f)); };
  return QRect(unscaled(r.left()), unscaled(r.top()), unscaled(r.width()), unscaled(r.height()));
}

}  // namespace

void TGGraphicControl::KeepBaseBounds() {
  BaseBounds_ = Scale_ == 1.0f ? Bounds_ : UnscaledRect(Bounds_, static_cast<double>(Scale_));
}

void TGGraphicControl::SetScale(float x) {
  if (x == Scale_ || x <= 0.0f || Scale_ == 0.0f) return;
  Bounds_ = x == 1.0f ? BaseBounds_ : ScaledRect(BaseBounds_, static_cast<double>(x));
  Scale_ = x;
  Invalidate();
  CheckBounds();
}

void TGGraphicControl::AdoptScale(float x) {
  if (x <= 0.0f) return;
  Scale_ = x;
  KeepBaseBounds();
}

QAction* TGGraphicControl::AddMenuItem(const QString& caption, std::function<void()> action, QMenu* menu) {
  if (!menu) menu = PropertyMenu_;
  if (caption == QLatin1String("-")) return menu->addSeparator();
  QAction* a = menu->addAction(caption);
  QObject::connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
  return a;
}

void TGGraphicControl::Loaded() {
  delete PropertyMenu_;
  PropertyMenu_ = new QMenu();
  PropertyMenu_->setObjectName(QStringLiteral("PropertyMenu"));
  connect(this, &QObject::destroyed, PropertyMenu_, &QObject::deleteLater);
  connect(PropertyMenu_, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
  AddMenuItem(QStringLiteral("Bring To Front"), [this] { NotifyChange(); BringToFront(); });
  AddMenuItem(QStringLiteral("Send To Back"), [this] {
    NotifyChange();
    SendToBack();
  });
  AddMenuItem(QStringLiteral("Cut"), [this] { NotifyChange(); if (Surface_) Surface_->EditObject(this, 0); });
  AddMenuItem(QStringLiteral("Copy"), [this] { if (Surface_) Surface_->EditObject(this, 1); });
  AddMenuItem(QStringLiteral("Delete"), [this] { NotifyChange(); if (Surface_) Surface_->EditObject(this, 3); });
  AddMenuItem(QStringLiteral("Clone"), [this] { Clone(); });
  AddMenuItem(QStringLiteral("-"), {});
  LockedItem_ = AddMenuItem(QStringLiteral("Locked"), [this] { SetLocked(!Locked()); });
  LockedItem_->setCheckable(true);
  LockedItem_->setChecked(Locked_);
  AddMenuItem(QStringLiteral("Unselectable"), [this] { SetUnselectable(true); });
  AddMenuItem(QStringLiteral("-"), {});
  AddMenuItem(QStringLiteral("Center Vertically"), [this] { CenterVertically(); });
  AddMenuItem(QStringLiteral("Center Horizontally"), [this] { CenterHorizontally(); });
}

void TGGraphicControl::Paint(QPainter&) {}

void TGGraphicControl::BringToFront() {
  if (Surface_) Surface_->RaiseObject(this);
}

void TGGraphicControl::SendToBack() {
  if (!Surface_) return;
  Surface_->LowerObject(this);
  Surface_->SelectionHandle()->ClearSelection();
}

void TGGraphicControl::CenterVertically() {
  if (!Surface_) return;
  SetTop(Surface_->height() / 2 - Height() / 2);
  NotifyChange();
  Surface_->update();
}

void TGGraphicControl::CenterHorizontally() {
  if (!Surface_) return;
  SetLeft(Surface_->width() / 2 - Width() / 2);
  NotifyChange();
  Surface_->update();
}

void TGGraphicControl::Clone() {
  TGBasePanel* surface = Surface_;
  if (!surface) return;
  TGGraphicControl* copy = TGLabelObjectFiler::CloneViaMemory(this, surface);
  if (!copy) return;
  copy->SetTop(Top() + 25);
  copy->BringToFront();
  TGHandle* handle = surface->SelectionHandle();
  if (handle->IndexOf(this) >= 0) {
    handle->Deselect(this);
    handle->Select(copy);
  }
  surface->HookAllObjects();
  NotifyChange();
}

void TGGraphicControl::WriteProperties(TObjectWriter& w) const {
  if (Tag != 0) w.Int("Tag", Tag);
  w.Int("Left", Left());
  w.Int("Top", Top());
  w.Int("Width", Width());
  w.Int("Height", Height());
  if (!Hint.isEmpty()) w.Str("Hint", Hint);
  w.Bool("Locked", Locked_);
  w.Bool("Unselectable", Unselectable_);
}

bool TGGraphicControl::ReadProperty(const QString& path, const TStreamValue& v) {
  auto asInt = [&](int lo, int hi) { return static_cast<int>(std::clamp<qint64>(v.i, lo, hi)); };
  if (v.kind == TStreamValue::Int) {
    constexpr int kMax = 100000;
    if (path == QLatin1String("Tag")) { Tag = asInt(INT32_MIN, INT32_MAX); return true; }
    if (path == QLatin1String("Left")) { Bounds_.moveLeft(asInt(-kMax, kMax)); KeepBaseBounds(); return true; }
    if (path == QLatin1String("Top")) { Bounds_.moveTop(asInt(-kMax, kMax)); KeepBaseBounds(); return true; }
    if (path == QLatin1String("Width")) { Bounds_.setWidth(asInt(0, kMax)); KeepBaseBounds(); return true; }
    if (path == QLatin1String("Height")) { Bounds_.setHeight(asInt(0, kMax)); KeepBaseBounds(); return true; }
    if (path == QLatin1String("Cursor")) return true;
  }
  if (v.kind == TStreamValue::String && path == QLatin1String("Hint")) { Hint = v.s; return true; }
  if (v.kind == TStreamValue::Bool) {
    if (path == QLatin1String("Locked")) { Locked_ = v.i != 0; return true; }
    if (path == QLatin1String("Unselectable")) { Unselectable_ = v.i != 0; return true; }
  }
  return false;
}

}  // namespace qv
