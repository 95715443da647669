// The selection handle: selection list, grips, drags and arrow keys.
#include "cover/handle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

#include "cover/basepanel.h"
#include "cover/graphiccontrol.h"

namespace qv {

namespace {

// Cursors of the grips by grip code.
Qt::CursorShape GripCursor(int grip) {
  switch (grip) {
    case TGHandle::gTopLeft: case TGHandle::gBottomRight: return Qt::SizeFDiagCursor;
    case TGHandle::gTopRight: case TGHandle::gBottomLeft: return Qt::SizeBDiagCursor;
    case TGHandle::gTop: case TGHandle::gBottom: return Qt::SizeVerCursor;
    case TGHandle::gLeft: case TGHandle::gRight: return Qt::SizeHorCursor;
    default: return Qt::OpenHandCursor;
  }
}

}  // namespace

TGHandle::TGHandle(TGBasePanel* surface) : QWidget(surface), Surface_(surface) {
  setObjectName(QStringLiteral("SelectionHandle"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  resize(24, 24);
  hide();
  setEnabled(false);
}

void TGHandle::TakeFocus() {
  if (isVisible() && isEnabled()) setFocus(Qt::OtherFocusReason);
}

void TGHandle::Select(TGGraphicControl* obj) {
  if (!obj || obj->Unselectable() || IndexOf(obj) >= 0) return;
  DownTick_ = TGTickNow();
  setCursor(Qt::OpenHandCursor);
  if (Selection_.empty()) {
    DragRect_ = QRect();
    setEnabled(true);
    show();
    setGeometry(obj->Left() - 2, obj->Top() - 2, obj->Width() + 5, obj->Height() + 5);
  } else {
    const int l = std::min(x(), obj->Left() - 2);
    const int t = std::min(y(), obj->Top() - 2);
    const int r = std::max(x() + width() - 3, obj->Left() + obj->Width());
    const int b = std::max(y() + height() - 3, obj->Top() + obj->Height());
    setGeometry(l, t, r - l + 3, b - t + 3);
  }
  Selection_.push_back(obj);
  DragGrip_ = gBody;
  raise();
  TakeFocus();
  Surface_->update();
}

void TGHandle::Deselect(TGGraphicControl* obj) {
  const int i = IndexOf(obj);
  if (i < 0) return;
  Selection_.erase(Selection_.begin() + i);
  if (!Selection_.empty()) {
    int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (TGGraphicControl* o : Selection_) {
      l = std::min(l, o->Left() - 2);
      t = std::min(t, o->Top() - 2);
      r = std::max(r, o->Left() + o->Width());
      b = std::max(b, o->Top() + o->Height());
    }
    setGeometry(l, t, r - l + 3, b - t + 3);
  } else {
    Locked_ = false;
    setEnabled(false);
    hide();
    DragRect_ = QRect();
  }
  Surface_->update();
}

void TGHandle::ClearSelection() {
  Selection_.clear();
  Locked_ = false;
  hide();
  setEnabled(false);
  resize(24, 24);
  DragRect_ = QRect();
  Surface_->update();
}

int TGHandle::IndexOf(const TGGraphicControl* obj) const {
  for (size_t i = 0; i < Selection_.size(); ++i)
    if (Selection_[i] == obj) return static_cast<int>(i);
  return -1;
}

TGGraphicControl* TGHandle::Selected(int index) const {
  if (index < 0 || index >= SelectedCount()) return nullptr;
  return Selection_[index];
}

void TGHandle::FitToSelection() {
  if (Selection_.empty()) return;
  raise();
  int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (TGGraphicControl* o : Selection_) {
    l = std::min(l, o->Left());
    t = std::min(t, o->Top());
    r = std::max(r, o->Left() + o->Width());
    b = std::max(b, o->Top() + o->Height());
  }
  setGeometry(l - 2, t - 2, r - l + 6, b - t + 6);
  update();
  Surface_->update();
}

void TGHandle::BringSelectionToFront() {
  if (Selection_.empty() || Locked_) return;
  for (TGGraphicControl* o : Selection_) Surface_->RaiseObject(o);
  raise();
  TakeFocus();
}

void TGHandle::SendSelectionToBack() {
  if (Selection_.empty() || Locked_) return;
  for (TGGraphicControl* o : Selection_) Surface_->LowerObject(o);
  raise();
  TakeFocus();
}

bool TGHandle::HitSelected(QPoint p) const { return ObjectAt(p) != nullptr; }

TGGraphicControl* TGHandle::ObjectAt(QPoint p) const {
  for (TGGraphicControl* o : Selection_)
    if (o->BoundsRect().adjusted(-2, -2, 2, 2).contains(p)) return o;
  return nullptr;
}

void TGHandle::SetHandleBounds(int l, int t, int w, int h) {
  for (TGGraphicControl* o : Selection_) {
    if (o->Locked()) continue;
    o->SetBounds(l + o->Left() - x(), t + o->Top() - y(), w + o->Width() - width(), h + o->Height() - height());
  }
  setGeometry(l, t, w, h);
  Surface_->update();
}

void TGHandle::SetLocked(bool v) {
  Locked_ = v;
  if (v) setCursor(Qt::ForbiddenCursor);
}

void TGHandle::SetGridX(int v) {
  GridX_ = GridXSize_ = std::clamp(v, 1, 32);
  update();
}

void TGHandle::SetGridY(int v) {
  GridY_ = GridYSize_ = std::clamp(v, 1, 32);
  update();
}

void TGHandle::SetSnapToGrid(bool v) {
  GridX_ = v ? GridXSize_ : 1;
  GridY_ = v ? GridYSize_ : 1;
}

QRect TGHandle::ComputeDragRect(int px, int py) const {
  // Integer division truncates toward zero, as the grid steps always have.
  auto snapX = [this](int v) { return GridX_ * (v / GridX_); };
  auto snapY = [this](int v) { return GridY_ * (v / GridY_); };
  const int dx = px - GrabX_, dy = py - GrabY_;
  const int L = x(), T = y(), W = width(), H = height();
  int l = L, t = T, w = W, h = H;
  switch (DragGrip_) {
    case gBody: l = snapX(L + dx); t = snapY(T + dy); break;
    case gTopLeft: l = snapX(L + dx); t = snapY(T + dy); w = W + L - l; h = H + T - t; break;
    case gTopRight: t = snapY(T + dy); w = snapX(W + dx) - 1; h = H + T - t; break;
    case gBottomLeft: l = snapX(L + dx); w = W + L - l; h = snapY(H + dy) - 1; break;
    case gBottomRight: w = snapX(W + dx) - 1; h = snapY(H + dy) - 1; break;
    case gTop: t = snapY(T + dy); h = H + T - t; break;
    case gLeft: l = snapX(L + dx); w = W + L - l; break;
    case gBottom: h = snapY(H + dy) - 1; break;
    case gRight: w = snapX(W + dx) - 1; break;
  }
  if (w <= 4) w = 5;
  if (h <= 4) h = 5;
  return {l, t, w, h};
}

void TGHandle::DrawDragRect(int px, int py, bool draw) {
  DragRect_ = draw ? ComputeDragRect(px, py) : QRect();
  Surface_->update();
}

QRect TGHandle::DragOutline() const {
  if (DragRect_.isNull()) return {};
  return QRect(QPoint(DragRect_.x() + 2, DragRect_.y() + 2),
               QPoint(DragRect_.x() + DragRect_.width() - 3, DragRect_.y() + DragRect_.height() - 3));
}

QRect TGHandle::KeyOutline() const { return KeyMoving_ ? KeyRect_ : QRect(); }

void TGHandle::ClampToSurface(int& px, int& py) const {
  px = std::clamp(px, -x(), Surface_->width() - x());
  py = std::clamp(py, -y(), Surface_->height() - y());
}

void TGHandle::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  const QPoint p = pos + this->pos();
  DownTick_ = TGTickNow();
  if (Surface_->Pointing() && e->button() == Qt::LeftButton && (HitSelected(p) || !Selection_.empty())) {
    if (!Locked_) {
      GrabX_ = pos.x();
      GrabY_ = pos.y();
      Dragging_ = true;
    }
    Surface_->HandleMouseDown(e->button(), p);
    return;
  }
  if (e->button() == Qt::RightButton) {
    if (HitSelected(p) && SelectedCount() == 1 && Selection_[0]->PropertyMenu())
      Selection_[0]->PropertyMenu()->popup(mapToGlobal(pos));
    else if (PanelMenu)
      PanelMenu->popup(mapToGlobal(pos));
    return;
  }
  unsetCursor();
  Surface_->DispatchMouse(QEvent::MouseButtonPress, e->button(), e->buttons(), p);
}

void TGHandle::mouseMoveEvent(QMouseEvent* e) {
  int px = e->position().toPoint().x(), py = e->position().toPoint().y();
  if (DblClicked) Dragging_ = false;
  DblClicked = false;
  if (!Surface_->Pointing()) {
    setCursor(Qt::DragMoveCursor);
    return;
  }
  const bool left = e->buttons() & Qt::LeftButton;
  if (left && !Dragging_ && !Locked_) {
    if (DownTick_ > 0 && TGTickNow() - DownTick_ > 10) {
      GrabX_ = px;
      GrabY_ = py;
      Dragging_ = true;
    }
    return;
  }
  int grip = gBody;
  if (!Dragging_) setCursor(Qt::OpenHandCursor);
  if (SelectedCount() == 1) {
    const int L = 0, T = 0, R = width(), B = height();
    auto near = [](int a, int b) { return std::abs(a - b) < 8; };
    if (near(px, L) && near(py, T)) grip = gTopLeft;
    if (near(px, R) && near(py, B)) grip = gBottomRight;
    if (near(px, R) && near(py, T)) grip = gTopRight;
    if (near(px, L) && near(py, B)) grip = gBottomLeft;
    if (std::abs(px - (R - L) * 0.5) < 6 && near(py, T)) grip = gTop;
    if (std::abs(px - (R - L) * 0.5) < 6 && near(py, B)) grip = gBottom;
    if (std::abs(py - (B - T) * 0.5) < 6 && near(px, L)) grip = gLeft;
    if (std::abs(py - (B - T) * 0.5) < 6 && near(px, R)) grip = gRight;
    if (grip != gBody) setCursor(GripCursor(grip));
  }
  if (Locked_) setCursor(Qt::ForbiddenCursor);
  if (Dragging_) {
    ClampToSurface(px, py);
    DrawDragRect(px, py, true);
  } else {
    DragGrip_ = grip;
  }
}

void TGHandle::mouseReleaseEvent(QMouseEvent* e) {
  int px = e->position().toPoint().x(), py = e->position().toPoint().y();
  // A quick click never moves anything, even if the mouse twitched.
  if (Dragging_ && TGTickNow() - DownTick_ < 150) {
    GrabX_ = px;
    GrabY_ = py;
  }
  DownTick_ = 0;
  if (!Dragging_ || e->button() != Qt::LeftButton) {
    Surface_->DispatchMouse(QEvent::MouseButtonRelease, e->button(), e->buttons(), QPoint(px, py) + pos());
  } else {
    ClampToSurface(px, py);
    if (px != GrabX_ || py != GrabY_) {
      const QRect r = ComputeDragRect(px, py);
      SetHandleBounds(r.x(), r.y(), r.width(), r.height());
    }
    DrawDragRect(0, 0, false);
    TakeFocus();
    Dragging_ = false;
    unsetCursor();
  }
  update();
}

void TGHandle::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a double click is a press as well.
  mousePressEvent(e);
  Surface_->ObjectDblClick(this);
}

void TGHandle::leaveEvent(QEvent*) {
  if (!Dragging_) Surface_->setCursor(Surface_->Pointing() ? Qt::ArrowCursor : Qt::DragMoveCursor);
}

void TGHandle::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  if (arrow) {
    if (!KeyMoving_) {
      KeyMoving_ = true;
      KeyRect_.setCoords(x() + 2, y() + 2, x() + width() - 3, y() + height() - 3);
    }
    const int rw = KeyRect_.right() - KeyRect_.left() + 1;
    const int rh = KeyRect_.bottom() - KeyRect_.top() + 1;
    const bool resize = (e->modifiers() & Qt::ShiftModifier) && SelectedCount() == 1;
    QRect& k = KeyRect_;
    switch (key) {
      case Qt::Key_Left:
        if (resize && rw > 10) k.setRight(k.right() - 1);
        else if (k.left() > 0) k.translate(-1, 0);
        break;
      case Qt::Key_Up:
        if (resize && rh > 10) k.setBottom(k.bottom() - 1);
        else if (k.top() > 0) k.translate(0, -1);
        break;
      case Qt::Key_Right:
        if (Surface_->width() >= rw + k.left()) {
          if (resize) k.setRight(k.right() + 1);
          else k.translate(1, 0);
        }
        break;
      case Qt::Key_Down:
        if (Surface_->height() >= rh + k.top()) {
          if (resize) k.setBottom(k.bottom() + 1);
          else k.translate(0, 1);
        }
        break;
    }
    Surface_->update();
    return;
  }
  Surface_->SurfaceKey(e);
}

void TGHandle::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat() || !KeyMoving_) return;
  KeyMoving_ = false;
  SetHandleBounds(KeyRect_.left() - 2, KeyRect_.top() - 2, KeyRect_.right() - KeyRect_.left() + 5,
                  KeyRect_.bottom() - KeyRect_.top() + 5);
  update();
  Surface_->update();
}

void TGHandle::paintEvent(QPaintEvent*) {
  // Transparent: the surface paints the grips under this widget.
}

}  // namespace qv
