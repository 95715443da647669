// The selection handle: one per design surface, a transparent child widget
// kept over the selected objects.  It holds the selection, and turns drags on
// the body or one of the eight grips, and arrow keys, into moves and resizes
// of every selected unlocked object at once, snapping to a 4 or 8 pixel grid.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <vector>

class QMenu;

namespace qv {

class TGBasePanel;
class TGGraphicControl;

class TGHandle : public QWidget {
  Q_OBJECT
 public:
  // Grip codes: what a left drag does.
  enum Grip : unsigned char { gBody, gTopLeft, gTopRight, gBottomLeft, gBottomRight, gTop, gLeft, gBottom, gRight };

  explicit TGHandle(TGBasePanel* surface);

  void Select(TGGraphicControl* obj);
  void Deselect(TGGraphicControl* obj);
  void ClearSelection();
  int IndexOf(const TGGraphicControl* obj) const;
  int SelectedCount() const { return static_cast<int>(Selection_.size()); }
  TGGraphicControl* Selected(int index) const;
  const std::vector<TGGraphicControl*>& Selection() const { return Selection_; }
  void FitToSelection();
  void BringSelectionToFront();
  void SendSelectionToBack();
  bool HitSelected(QPoint p) const;
  TGGraphicControl* ObjectAt(QPoint p) const;
  // Moves and resizes every selected unlocked object by the change of the
  // handle's own bounds, then sets them.
  void SetHandleBounds(int l, int t, int w, int h);
  // The new handle bounds (left, top, width, height) for a drag to (x, y).
  QRect ComputeDragRect(int x, int y) const;

  bool Locked() const { return Locked_; }
  void SetLocked(bool v);
  QColor Color{Qt::black};
  QColor SecondaryColor{0x80, 0x80, 0x80};
  int GridX() const { return GridX_; }
  int GridY() const { return GridY_; }
  void SetGridX(int v);
  void SetGridY(int v);
  bool SnapToGrid() const { return GridX_ > 1 || GridY_ > 1; }
  void SetSnapToGrid(bool v);
  QMenu* PanelMenu = nullptr;
  bool DblClicked = false;
  int DragGrip() const { return DragGrip_; }
  bool Dragging() const { return Dragging_; }

  // Outlines the surface draws while dragging (handle coordinates turned to
  // surface ones) or while moving by keys; empty when none.
  QRect DragOutline() const;
  QRect KeyOutline() const;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void DrawDragRect(int x, int y, bool draw);
  void ClampToSurface(int& x, int& y) const;
  void TakeFocus();

  TGBasePanel* Surface_;
  std::vector<TGGraphicControl*> Selection_;
  qint64 DownTick_ = 0;
  int GrabX_ = 0, GrabY_ = 0;
  int DragGrip_ = gBody;
  bool Dragging_ = false;
  bool KeyMoving_ = false;
  QRect KeyRect_;     // edges as left, top, right, bottom (inclusive)
  QRect DragRect_;    // left, top, width, height; null = nothing drawn
  bool Locked_ = false;
  int GridX_ = 1, GridY_ = 1;
  int GridXSize_ = 8, GridYSize_ = 8;
};

}  // namespace qv
