// The design surface: owns its objects in z-order, paints the page
// (background pictures, outline, grid) and the objects, runs rubber-band
// selection, the surface menu, alignment, locking, zoom and the object
// clipboard, and keeps the selection handle over the selection.
#pragma once

#include <QEvent>
#include <QImage>
#include <QPainterPath>
#include <QMenu>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "cover/graphiccontrol.h"

namespace qv {

class TGHandle;

enum TLabelShapeType { lsRectangle, lsRoundRect, lsEllipse };
enum TGridSize { gs4x4, gs8x8 };

class TGBasePanel : public QWidget {
  Q_OBJECT
 public:
  explicit TGBasePanel(QWidget* parent = nullptr);
  ~TGBasePanel() override;

  float Scale() const { return Scale_; }
  void SetScale(float x);
  bool Pointing() const { return Pointing_; }
  void SetPointing(bool v);
  TLabelShapeType Shape() const { return Shape_; }
  void SetShape(TLabelShapeType v);
  TGridSize GridSize() const { return GridSize_; }
  void SetGridSize(TGridSize v);
  bool ShowGrid() const { return ShowGrid_; }
  void SetShowGrid(bool v);
  bool SnapToGrid() const { return SnapToGrid_; }
  void SetSnapToGrid(bool v);
  QImage Picture, ColorPicture;
  bool Printing = false;
  bool DrawOutline = false;
  bool Zooming = false;
  bool RubberBanding = false;
  qint64 LastPasteTick = 0;
  QRect BandRect;
  QString ClipFileName, TempFileName;
  // The surface font new text objects copy.
  TGFont Font;
  std::function<void(QRect)> DroppedObjectEvent;
  std::function<void()> LabelChangedEvent;
  std::function<void()> OnDblClick;

  TGHandle* SelectionHandle() const { return Handle_; }
  QMenu* SurfaceMenu() const { return SurfaceMenu_; }
  // Objects back to front.
  const std::vector<TGGraphicControl*>& Objects() const { return Objects_; }
  TGGraphicControl* FindObject(const QString& name) const;

  // Object classes a stream may name, by class name.
  using Factory = std::function<TGGraphicControl*()>;
  void RegisterClass(const QString& className, Factory make);
  TGGraphicControl* CreateRegistered(const QString& className) const;

  void AddObject(TGGraphicControl* obj);      // on top, without placing
  void ForgetObject(TGGraphicControl* obj);   // called as an object goes
  void RaiseObject(TGGraphicControl* obj);
  void LowerObject(TGGraphicControl* obj);
  void HookAllObjects();
  void PlaceObject(TGGraphicControl* obj, QRect r);
  QString UniqueName(const QString& prefix) const;
  void ClearObjects();
  virtual void RemoveInvalidObjects();
  virtual void ClampObjects();
  void EditObject(TGGraphicControl* obj, int op);
  void EditSelection(int op);
  void SelectAll();
  void SelectInRect(QRect r);
  void FireChange();
  // Menu commands.
  void AlignLeft();
  void AlignRight();
  void AlignTops();
  void AlignBottoms();
  void CenterSelection(bool vertically);
  void LockAll(bool locked);
  void MarkAll(bool unselectable);
  void ChooseFont();

  // Paints the page and objects into `p` (grips included when `grips`).
  void PaintPage(QPainter& p, bool grips);

  // Mouse routing: a press, move or release at surface point p goes to the
  // topmost object under it, else to the surface itself.
  void DispatchMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p);
  void ObjectDblClick(QObject* sender);
  void HandleMouseDown(Qt::MouseButton button, QPoint p);
  void SurfaceKey(QKeyEvent* e);

 protected:
  virtual void CreateObjectInRect(QRect) {}
  virtual void ObjectMouseDown(TGGraphicControl* sender, Qt::MouseButton button, QPoint local);
  virtual void AfterClone() {}
  void SurfaceMouseDown(Qt::MouseButton button, QPoint p);
  void SurfaceMouseMove(QPoint p);
  void SurfaceMouseUp(Qt::MouseButton button, QPoint p);
  void UpdateSurfaceMenu();

  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void BuildSurfaceMenu();
  TGGraphicControl* ObjectUnder(QPoint p) const;
  QPainterPath PageShape() const;

  float Scale_ = 1.0f;
  // The page size at zoom 1.0, which every zoom is taken from.
  QSize BaseSize_;
  bool Pointing_ = true;
  TLabelShapeType Shape_ = lsRoundRect;
  TGridSize GridSize_ = gs4x4;
  bool ShowGrid_ = false;
  bool SnapToGrid_ = false;
  TGHandle* Handle_ = nullptr;
  QMenu* SurfaceMenu_ = nullptr;
  std::vector<TGGraphicControl*> Objects_;
  std::map<QString, Factory> Classes_;
  std::map<QString, QAction*> MenuItems_;
};

}  // namespace qv
