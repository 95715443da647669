// The base of every object drawn on a design surface: position and size at
// the surface's zoom, locking, the object's own pop-up menu, change
// notification and cloning.  Objects are not widgets; the surface paints them
// in z-order and routes the mouse to them.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

class QMenu;
class QAction;
class QPainter;

namespace qv {

class TGBasePanel;
class TObjectWriter;
struct TStreamValue;

// Milliseconds of a steady clock; tests replace the source to step time.
qint64 TGTickNow();
void SetTGTickSource(std::function<qint64()> source);

// A font as templates store it: name, size in points, colour and style.
// Fonts are drawn at 96 logical dots per inch whatever the screen says.
struct TGFont {
  QString Name = QStringLiteral("Arial");
  int Size = 10;
  QColor Color = Qt::black;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  QString Pitch = QStringLiteral("fpDefault");

  // The font for painting at `scale` (size truncated after scaling, as the
  // objects' painting does).
  QFont ToQFont(float scale = 1.0f) const;
  // Stored height: minus the character height in pixels at 96 dots per inch.
  int Height() const;
  void SetHeight(int height);
  // `base` with what a font dialog chose (name, size, style); the colour
  // and pitch stay.
  static TGFont Chosen(const QFont& chosen, const TGFont& base);
  bool operator==(const TGFont&) const = default;
};

class TGGraphicControl : public QObject {
  Q_OBJECT
 public:
  explicit TGGraphicControl(QObject* owner = nullptr);
  ~TGGraphicControl() override;

  int Left() const { return Bounds_.left(); }
  int Top() const { return Bounds_.top(); }
  int Width() const { return Bounds_.width(); }
  int Height() const { return Bounds_.height(); }
  QRect BoundsRect() const { return Bounds_; }
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

  bool Visible() const { return Visible_; }
  void SetVisible(bool v);

  bool Locked() const { return Locked_; }
  void SetLocked(bool v);
  bool Unselectable() const { return Unselectable_; }
  void SetUnselectable(bool v);
  float Scale() const { return Scale_; }
  // Zooms the object: its bounds become its bounds at zoom 1.0 times x.
  void SetScale(float x);
  // Marks bounds that are already in pixels at zoom `x` (an object drawn or
  // read from a stream on a zoomed surface) without changing them.
  void AdoptScale(float x);
  int Tag = 0;
  QString Hint;

  // The surface the object sits on (its parent), or null.
  TGBasePanel* Surface() const { return Surface_; }
  void SetSurface(TGBasePanel* surface);
  // True while the object is read from a stream: no notifications, no fitting.
  bool Reading = false;

  QMenu* PropertyMenu() const { return PropertyMenu_; }
  // Builds the object's pop-up menu; descendants append their entries.
  virtual void Loaded();
  // Paints the object; the painter's origin is the object's top-left corner.
  virtual void Paint(QPainter& p);
  virtual void CheckBounds();
  virtual void UpdateMenu() {}
  virtual void ApplyFont(const TGFont&) {}
  // Properties in stream order (root class first) and one property read back;
  // false for a path the object does not know.
  virtual void WriteProperties(TObjectWriter& w) const;
  virtual bool ReadProperty(const QString& path, const TStreamValue& v);

  void NotifyChange();
  void Invalidate();
  void Clone();
  // Menu commands also reachable from the surface.
  void BringToFront();
  void SendToBack();
  void CenterVertically();
  void CenterHorizontally();

 protected:
  QAction* AddMenuItem(const QString& caption, std::function<void()> action, QMenu* menu = nullptr);

  QMenu* PropertyMenu_ = nullptr;
  QAction* LockedItem_ = nullptr;
  bool InBoundsCheck_ = false;
  float Scale_ = 1.0f;
  QRect LastBounds_;

 private:
  QRect Bounds_{0, 0, 0, 0};
  // The bounds at zoom 1.0, which every zoom is taken from, so that zooming
  // in and out again leaves the object where it was.
  QRect BaseBounds_{0, 0, 0, 0};
  void KeepBaseBounds();
  bool Visible_ = true;
  bool Locked_ = false;
  bool Unselectable_ = false;
  TGBasePanel* Surface_ = nullptr;
};

}  // namespace qv
