// The design surface: objects in z-order, painting, mouse routing, rubber
// band, zoom and the object clipboard.
#include "cover/basepanel.h"

#include <QApplication>
#include <QBitmap>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "cover/handle.h"
#include "cover/objectfiler.h"
#include "platform/paths.h"

namespace qv {

TGBasePanel::TGBasePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LabelPanel"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  Handle_ = new TGHandle(this);
  const QString home = QString::fromStdString(DataHome().string()) + QLatin1Char('/');
  ClipFileName = home + QStringLiteral("Clipbrd.tmp");
  TempFileName = home + QStringLiteral("TempFile.tmp");
  BuildSurfaceMenu();
  Handle_->PanelMenu = SurfaceMenu_;
}

TGBasePanel::~TGBasePanel() {
  // Objects leave before the handle that points at them.
  Handle_->ClearSelection();
  for (TGGraphicControl* o : std::vector<TGGraphicControl*>(Objects_)) delete o;
  QFile::remove(ClipFileName);
  QFile::remove(TempFileName);
  delete SurfaceMenu_;
}

TGGraphicControl* TGBasePanel::FindObject(const QString& name) const {
  for (TGGraphicControl* o : Objects_)
    if (o->objectName() == name) return o;
  return nullptr;
}

void TGBasePanel::RegisterClass(const QString& className, Factory make) { Classes_[className] = std::move(make); }

TGGraphicControl* TGBasePanel::CreateRegistered(const QString& className) const {
  auto it = Classes_.find(className);
  return it == Classes_.end() ? nullptr : it->second();
}

void TGBasePanel::AddObject(TGGraphicControl* obj) {
  if (std::find(Objects_.begin(), Objects_.end(), obj) == Objects_.end()) Objects_.push_back(obj);
  update();
}

void TGBasePanel::ForgetObject(TGGraphicControl* obj) {
  Handle_->Deselect(obj);
  std::erase(Objects_, obj);
  update();
}

void TGBasePanel::RaiseObject(TGGraphicControl* obj) {
  std::erase(Objects_, obj);
  Objects_.push_back(obj);
  update();
}

void TGBasePanel::LowerObject(TGGraphicControl* obj) {
  std::erase(Objects_, obj);
  Objects_.insert(Objects_.begin(), obj);
  update();
}

void TGBasePanel::SetPointing(bool v) {
  Pointing_ = v;
  setCursor(v ? Qt::ArrowCursor : Qt::DragMoveCursor);
}

void TGBasePanel::SetShape(TLabelShapeType v) {
  Shape_ = v;
  update();
}

void TGBasePanel::SetShowGrid(bool v) {
  ShowGrid_ = v;
  update();
}

void TGBasePanel::SetGridSize(TGridSize v) {
  GridSize_ = v;
  const int step = v == gs4x4 ? 4 : 8;
  Handle_->SetGridX(step);
  Handle_->SetGridY(step);
  Handle_->SetSnapToGrid(SnapToGrid_);
  update();
}

void TGBasePanel::SetSnapToGrid(bool v) {
  SnapToGrid_ = v;
  if (v) {
    const int step = GridSize_ == gs4x4 ? 4 : 8;
    Handle_->SetGridX(step);
    Handle_->SetGridY(step);
  }
  Handle_->SetSnapToGrid(v);
}

void TGBasePanel::HookAllObjects() {
  // Objects read from a stream (paste, clone) carry pixels at the zoom they
  // were written at, which is this one.
  for (TGGraphicControl* o : Objects_) o->AdoptScale(Scale_);
  update();
}

void TGBasePanel::PlaceObject(TGGraphicControl* obj, QRect r) {
  obj->SetVisible(false);
  obj->SetSurface(this);
  obj->setObjectName(UniqueName(QStringLiteral("Special")));
  obj->SetBounds(r.left(), r.top(), std::max(10, r.width()), std::max(15, r.height()));
  // The band is in pixels at the current zoom.
  obj->AdoptScale(Scale_);
  obj->SetVisible(true);
  FireChange();
}

QString TGBasePanel::UniqueName(const QString& prefix) const {
  for (int n = 1; n <= 1000; ++n) {
    const QString name = prefix + QString::number(n);
    if (!FindObject(name)) return name;
  }
  return {};
}

void TGBasePanel::SetScale(float x) {
  if (x == Scale_ || x <= 0.0f) return;
  Zooming = true;
  if (Scale_ * 10 == 0) Scale_ = 1;
  // Sizes come from the size at 100 %, so that zooming in and out again
  // gives the page its size back.
  if (Scale_ == 1.0f || !BaseSize_.isValid())
    BaseSize_ = QSize(static_cast<int>(std::lround(width() / static_cast<double>(Scale_))),
                      static_cast<int>(std::lround(height() / static_cast<double>(Scale_))));
  resize(static_cast<int>(std::lround(BaseSize_.width() * static_cast<double>(x))),
         static_cast<int>(std::lround(BaseSize_.height() * static_cast<double>(x))));
  Scale_ = x;
  for (TGGraphicControl* o : Objects_) o->SetScale(x);
  Handle_->FitToSelection();
  update();
  Zooming = false;
}

void TGBasePanel::ClearObjects() {
  Handle_->ClearSelection();
  for (TGGraphicControl* o : std::vector<TGGraphicControl*>(Objects_)) delete o;
  update();
}

void TGBasePanel::RemoveInvalidObjects() {
  Handle_->ClearSelection();
  for (TGGraphicControl* o : std::vector<TGGraphicControl*>(Objects_))
    if (o->Top() > height() - 10 || o->Left() > width() - 10 || o->Width() < 1 || o->Height() < 1) delete o;
}

void TGBasePanel::ClampObjects() {
  Handle_->ClearSelection();
  for (TGGraphicControl* o : Objects_) {
    if (o->Top() > height() - 10) o->SetTop(height() - 10);
    if (o->Left() > width() - 20) o->SetLeft(width() - 20);
  }
}

void TGBasePanel::FireChange() {
  if (!Zooming && !Printing && LabelChangedEvent) LabelChangedEvent();
}

void TGBasePanel::EditObject(TGGraphicControl* obj, int op) {
  if (Handle_->IndexOf(obj) >= 0) {
    EditSelection(op);
    return;
  }
  if (op == 2) {
    TGLabelObjectFiler::ReadPasted(this, ClipFileName);
    HookAllObjects();
    FireChange();
    return;
  }
  if (op == 0 || op == 1) TGLabelObjectFiler::WriteObject(obj, ClipFileName);
  if (op == 0 || op == 3) {
    FireChange();
    Handle_->Deselect(obj);
    obj->deleteLater();
    obj->SetSurface(nullptr);
  }
}

void TGBasePanel::EditSelection(int op) {
  if (op == 2) {
    const qint64 now = TGTickNow();
    // Keys reach the surface twice (window and handle); the second paste
    // within a second is the same key press.
    if (LastPasteTick == 0) LastPasteTick = now;
    else if (now - LastPasteTick < 1000) return;
    TGLabelObjectFiler::ReadPasted(this, ClipFileName);
    HookAllObjects();
    FireChange();
    LastPasteTick = now;
    return;
  }
  if (op == 0 || op == 1) TGLabelObjectFiler::WriteSelection(Handle_, ClipFileName);
  if (op == 0 || op == 3) {
    const std::vector<TGGraphicControl*> sel = Handle_->Selection();
    for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
      Handle_->Deselect(*it);
      delete *it;
      FireChange();
    }
  }
}

void TGBasePanel::SelectAll() {
  Handle_->ClearSelection();
  for (TGGraphicControl* o : Objects_) Handle_->Select(o);
}

void TGBasePanel::SelectInRect(QRect r) {
  const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
  std::vector<TGGraphicControl*> list;
  if (shift) list = Handle_->Selection();
  Handle_->ClearSelection();
  for (auto it = Objects_.rbegin(); it != Objects_.rend(); ++it) {
    TGGraphicControl* o = *it;
    if (!o->BoundsRect().intersects(r)) continue;
    auto found = std::find(list.begin(), list.end(), o);
    if (shift && found != list.end()) list.erase(found);
    else list.push_back(o);
  }
  for (TGGraphicControl* o : list) Handle_->Select(o);
}

TGGraphicControl* TGBasePanel::ObjectUnder(QPoint p) const {
  for (auto it = Objects_.rbegin(); it != Objects_.rend(); ++it)
    if ((*it)->Visible() && (*it)->BoundsRect().contains(p)) return *it;
  return nullptr;
}

void TGBasePanel::DispatchMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons, QPoint p) {
  TGGraphicControl* obj = ObjectUnder(p);
  if (type == QEvent::MouseButtonPress) {
    if (obj) ObjectMouseDown(obj, button, p - obj->BoundsRect().topLeft());
    else SurfaceMouseDown(button, p);
  } else if (type == QEvent::MouseMove) {
    if (obj && Pointing_ && !RubberBanding) setCursor(Qt::PointingHandCursor);
    else if (!RubberBanding) setCursor(Pointing_ ? Qt::ArrowCursor : Qt::DragMoveCursor);
    SurfaceMouseMove(p);
  } else if (type == QEvent::MouseButtonRelease) {
    SurfaceMouseUp(button, p);
  }
}

void TGBasePanel::ObjectMouseDown(TGGraphicControl* sender, Qt::MouseButton button, QPoint local) {
  if (!Pointing_ || sender->Unselectable()) {
    SurfaceMouseDown(button, local + sender->BoundsRect().topLeft());
    return;
  }
  if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) Handle_->ClearSelection();
  Handle_->Select(sender);
  Handle_->update();
  if (Handle_->SelectedCount() == 1 && button == Qt::RightButton && sender->PropertyMenu())
    sender->PropertyMenu()->popup(QCursor::pos());
}

void TGBasePanel::ObjectDblClick(QObject* sender) {
  if (sender == Handle_) {
    if (Handle_->SelectedCount() > 1) return;
    TGGraphicControl* o = Handle_->ObjectAt(mapFromGlobal(QCursor::pos()));
    if (!o) o = Handle_->Selected(0);
    if (o && o->PropertyMenu()) o->PropertyMenu()->popup(QCursor::pos());
    Handle_->DblClicked = true;
  } else if (auto* o = qobject_cast<TGGraphicControl*>(sender)) {
    if (o->PropertyMenu()) o->PropertyMenu()->popup(QCursor::pos());
    Handle_->DblClicked = true;
  }
}

void TGBasePanel::HandleMouseDown(Qt::MouseButton button, QPoint p) {
  if (!Pointing_) {
    SurfaceMouseDown(button, p);
    return;
  }
  if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) return;
  // Shift+click on a selected object takes it out of the selection.
  std::vector<TGGraphicControl*> keep = Handle_->Selection();
  Handle_->ClearSelection();
  for (auto it = keep.rbegin(); it != keep.rend(); ++it)
    if ((*it)->BoundsRect().contains(p)) *it = nullptr;
  for (TGGraphicControl* o : keep)
    if (o) Handle_->Select(o);
}

void TGBasePanel::SurfaceMouseDown(Qt::MouseButton button, QPoint p) {
  BandRect = QRect(p, p);
  if (button == Qt::RightButton || button == Qt::MiddleButton) {
    SurfaceMenu_->popup(mapToGlobal(p));
  } else if (button == Qt::LeftButton) {
    RubberBanding = true;
    setCursor(Qt::PointingHandCursor);
  }
}

void TGBasePanel::SurfaceMouseMove(QPoint p) {
  if (!RubberBanding) return;
  setCursor(Qt::PointingHandCursor);
  BandRect.setBottomRight(p);
  update();
}

void TGBasePanel::SurfaceMouseUp(Qt::MouseButton, QPoint p) {
  if (!RubberBanding) return;
  BandRect.setBottomRight(p);
  // Normalised with the band's corners as edges (right and bottom exclusive).
  const QRect band(QPoint(std::min(BandRect.left(), BandRect.right()), std::min(BandRect.top(), BandRect.bottom())),
                   QPoint(std::max(BandRect.left(), BandRect.right()) - 1, std::max(BandRect.top(), BandRect.bottom()) - 1));
  BandRect = band;
  RubberBanding = false;
  update();
  if (Pointing_) {
    SelectInRect(band);
    Handle_->update();
    setCursor(Qt::ArrowCursor);
  } else {
    CreateObjectInRect(band);
    if (DroppedObjectEvent) DroppedObjectEvent(band);
  }
}

void TGBasePanel::mousePressEvent(QMouseEvent* e) {
  DispatchMouse(QEvent::MouseButtonPress, e->button(), e->buttons(), e->position().toPoint());
}

void TGBasePanel::mouseMoveEvent(QMouseEvent* e) {
  DispatchMouse(QEvent::MouseMove, Qt::NoButton, e->buttons(), e->position().toPoint());
}

void TGBasePanel::mouseReleaseEvent(QMouseEvent* e) {
  DispatchMouse(QEvent::MouseButtonRelease, e->button(), e->buttons(), e->position().toPoint());
}

void TGBasePanel::mouseDoubleClickEvent(QMouseEvent* e) {
  if (TGGraphicControl* o = ObjectUnder(e->position().toPoint())) ObjectDblClick(o);
  else if (OnDblClick) OnDblClick();
}

void TGBasePanel::keyPressEvent(QKeyEvent* e) { SurfaceKey(e); }

void TGBasePanel::SurfaceKey(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  if (ctrl && e->key() == Qt::Key_C) EditSelection(1);
  else if (ctrl && e->key() == Qt::Key_V) EditSelection(2);
  else if (ctrl && e->key() == Qt::Key_X) EditSelection(0);
  else if (!ctrl && e->key() == Qt::Key_Delete) EditSelection(3);
  else e->ignore();
}

QPainterPath TGBasePanel::PageShape() const {
  QPainterPath path;
  const QRectF r(0, 0, width() + 1, height() + 1);
  switch (Shape_) {
    case lsRectangle: path.addRect(r); break;
    case lsRoundRect: path.addRoundedRect(r, 12, 12); break;
    case lsEllipse: path.addEllipse(r); break;
  }
  return path;
}

void TGBasePanel::PaintPage(QPainter& p, bool grips) {
  p.fillRect(rect(), Qt::white);
  for (const QImage* pic : {&Picture, &ColorPicture}) {
    if (pic->isNull()) continue;
    p.save();
    p.setClipPath(PageShape());
    p.drawImage(rect(), *pic);
    p.restore();
  }
  if (DrawOutline) {
    p.save();
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(PageShape());
    p.restore();
  }
  if (ShowGrid_) {
    // Green dots every 4 or 8 pixels, two pixels into each cell.
    const int step = GridSize_ == gs4x4 ? 4 : 8;
    p.save();
    p.setClipPath(PageShape());
    p.setPen(QColor(0, 0x80, 0));
    for (int y = 2; y < height(); y += step)
      for (int x = 2; x < width(); x += step) p.drawPoint(x, y);
    p.restore();
  }
  for (TGGraphicControl* o : Objects_) {
    if (!o->Visible()) continue;
    p.save();
    p.translate(o->Left(), o->Top());
    p.setClipRect(0, 0, o->Width(), o->Height());
    o->Paint(p);
    p.restore();
  }
  if (!grips) return;
  const auto& sel = Handle_->Selection();
  p.setPen(Qt::NoPen);
  p.setBrush(sel.size() == 1 ? Handle_->Color : Handle_->SecondaryColor);
  for (TGGraphicControl* o : sel) {
    const QRect r(QPoint(o->Left() - 2, o->Top() - 2), QPoint(o->Left() + o->Width() + 1, o->Top() + o->Height() + 1));
    const int L = r.left(), T = r.top(), R = r.right() + 1, B = r.bottom() + 1;
    for (QPoint c : {QPoint(L, T), QPoint(R - 5, T), QPoint(L, B - 5), QPoint(R - 5, B - 5)}) p.drawRect(QRect(c, QSize(5, 5)));
    if (sel.size() == 1) {
      const int mx = L + static_cast<int>((R - L) * 0.5) - 2;
      const int my = T + static_cast<int>((B - T) * 0.5) - 2;
      for (QPoint c : {QPoint(mx, T), QPoint(mx, B - 5), QPoint(L, my), QPoint(R - 5, my)}) p.drawRect(QRect(c, QSize(5, 5)));
    }
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
  if (RubberBanding) p.drawRect(BandRect.normalized());
  if (QRect r = Handle_->DragOutline(); !r.isNull()) p.drawRect(r);
  if (QRect r = Handle_->KeyOutline(); !r.isNull()) p.drawRect(r);
}

void TGBasePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintPage(p, true);
}

}  // namespace qv
