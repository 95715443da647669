// Drawing, defaults, menus and stored properties of the cover object kinds.
#include "cover/coverobjects.h"

#include <QFontDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <cmath>

#include "cover/basepanel.h"
#include "cover/coverdialogs.h"
#include "cover/handle.h"
#include "cover/objectfiler.h"
#include "cover/symbolfont.h"

namespace qv {

const std::array<const char*, 9> kCoverFieldCaptions = {
    "Date", "Time", "Regarding", "Recipient", "Recipient Fax", "Sender", "Sender Company", "Sender Fax", "Sender Phone"};

namespace {

const char* const kFillNames[] = {"sftTransparent", "sftFilledWhite", "sftFilledBlack"};
const char* const kShapeNames[] = {"stRectangle", "stSquare", "stRoundRect", "stRoundSquare", "stEllipse", "stCircle"};
const char* const kLineNames[] = {"stHorizontal", "stVertical", "stAngleSlopingUp", "stAngleSlopingDown"};
const char* const kFieldNames[] = {"cfDate", "cfTime", "cfRegarding", "cfRecipient", "cfRecipientFax",
                                   "cfSender", "cfSenderCompany", "cfSenderFax", "cfSenderVoice"};

template <size_t N>
int IdentIndex(const char* const (&names)[N], const QString& s) {
  for (size_t i = 0; i < N; ++i)
    if (s == QLatin1String(names[i])) return static_cast<int>(i);
  return -1;
}

// Colours are stored as identifiers for black and white, else as the
// platform's 0x00BBGGRR integer.
TStreamValue ColorValue(const QColor& c) {
  if (c == QColor(Qt::black)) return TStreamValue::OfIdent(QStringLiteral("clBlack"));
  if (c == QColor(Qt::white)) return TStreamValue::OfIdent(QStringLiteral("clWhite"));
  return TStreamValue::OfInt(c.red() | (c.green() << 8) | (c.blue() << 16));
}

bool ReadColor(const TStreamValue& v, QColor* c) {
  if (v.kind == TStreamValue::Int) {
    const quint32 u = static_cast<quint32>(v.i);
    *c = QColor(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF);
    return true;
  }
  if (v.kind != TStreamValue::Ident) return false;
  if (v.s == QLatin1String("clBlack")) *c = Qt::black;
  else if (v.s == QLatin1String("clWhite")) *c = Qt::white;
  else *c = Qt::black;  // another named colour: the designer draws black
  return true;
}

// The "Line Thickness" sub-menu of shapes and lines: "1 Point" .. "10 Point".
void AddThicknessMenu(QObject* owner, QMenu* menu, std::array<QAction*, 10>& items, std::function<void(int)> choose) {
  QMenu* thick = menu->addMenu(QStringLiteral("Line Thickness"));
  for (int n = 1; n <= 10; ++n) {
    items[n - 1] = thick->addAction(QStringLiteral("%1 Point").arg(n));
    items[n - 1]->setCheckable(true);
    QObject::connect(items[n - 1], &QAction::triggered, owner, [choose, n] { choose(n); });
  }
}

QFontMetrics Metrics(const TGFont& f, float scale) { return QFontMetrics(f.ToQFont(scale)); }

}  // namespace

int ScaledPenWidth(int width, float scale) {
  if (scale == 1.0f) return width;
  int w = static_cast<int>(std::lround(width * scale));
  if (w == 0 && width > 0) w = 1;
  return w;
}

void TGPen::Write(TObjectWriter& w) const {
  if (Color != QColor(Qt::black)) w.Property("Pen.Color", ColorValue(Color));
  if (Mode != QLatin1String("pmCopy")) w.Ident("Pen.Mode", Mode);
  if (Style != QLatin1String("psSolid")) w.Ident("Pen.Style", Style);
  if (Width != 1) w.Int("Pen.Width", Width);
}

bool TGPen::Read(const QString& path, const TStreamValue& v) {
  if (path == QLatin1String("Pen.Color")) return ReadColor(v, &Color);
  if (path == QLatin1String("Pen.Mode") && v.kind == TStreamValue::Ident) { Mode = v.s; return true; }
  if (path == QLatin1String("Pen.Style") && v.kind == TStreamValue::Ident) { Style = v.s; return true; }
  if (path == QLatin1String("Pen.Width") && v.kind == TStreamValue::Int) {
    Width = static_cast<int>(std::clamp<qint64>(v.i, 0, 100));
    return true;
  }
  return false;
}

// ---- text kinds ----

TFaxCoverBaseLabel::TFaxCoverBaseLabel(QObject* owner) : TGGraphicControl(owner) {
  SetBounds(0, 0, 142, 33);
}

void TFaxCoverBaseLabel::SetCaption(const QString& c) {
  if (c == Caption_) return;
  Caption_ = c;
  Invalidate();
  if (!Reading) NotifyChange();
}

void TFaxCoverBaseLabel::SetFont(const TGFont& f) {
  Font_ = f;
  Invalidate();
  if (!Reading) NotifyChange();
}

void TFaxCoverBaseLabel::Loaded() {
  TGGraphicControl::Loaded();
  AddMenuItem(QStringLiteral("-"), {});
  AddMenuItem(QStringLiteral("Font"), [this] { EditFont(); })->setObjectName(QStringLiteral("FontItem"));
}

void TFaxCoverBaseLabel::Paint(QPainter& p) {
  p.setFont(Font_.ToQFont(Scale_));
  p.setPen(Font_.Color);
  p.setBrush(Qt::NoBrush);
  p.drawText(QRect(0, 0, Width(), Height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Caption_);
}

void TFaxCoverBaseLabel::CheckBounds() {
  TGGraphicControl::CheckBounds();
  if (Width() < 1 || Height() < 1) SetBounds(Left(), Top(), std::max(1, Width()), std::max(1, Height()));
}

void TFaxCoverBaseLabel::RefitHandle() {
  if (!Surface()) return;
  TGHandle* handle = Surface()->SelectionHandle();
  QMetaObject::invokeMethod(handle, [handle] { handle->FitToSelection(); }, Qt::QueuedConnection);
}

void TFaxCoverBaseLabel::EditFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, Font_.ToQFont(), Surface());
  if (!ok) return;
  TGFont f = TGFont::Chosen(chosen, Font_);
  // Fax pages are black and white: any other colour becomes black.
  if (f.Color != QColor(Qt::white)) f.Color = Qt::black;
  SetFont(f);
}

void TFaxCoverBaseLabel::FitText() {
  const QFontMetrics m = Metrics(Font_, Scale_);
  const int w = m.horizontalAdvance(Caption_ + QLatin1Char(' '));
  const int h = m.height();
  SetBounds(Left(), Top(), std::max(Width(), w), std::max(Height(), h));
  Invalidate();
}

void TFaxCoverBaseLabel::WriteProperties(TObjectWriter& w) const {
  TGGraphicControl::WriteProperties(w);
  if (!Caption_.isEmpty()) w.Str("Caption", Caption_);
  w.Property("Font.Color", ColorValue(Font_.Color));
  w.Int("Font.Height", Font_.Height());
  w.Str("Font.Name", Font_.Name);
  if (Font_.Pitch != QLatin1String("fpDefault")) w.Ident("Font.Pitch", Font_.Pitch);
  QStringList style;
  if (Font_.Bold) style << QStringLiteral("fsBold");
  if (Font_.Italic) style << QStringLiteral("fsItalic");
  if (Font_.Underline) style << QStringLiteral("fsUnderline");
  if (Font_.StrikeOut) style << QStringLiteral("fsStrikeOut");
  w.Set("Font.Style", style);
}

bool TFaxCoverBaseLabel::ReadProperty(const QString& path, const TStreamValue& v) {
  if (TGGraphicControl::ReadProperty(path, v)) return true;
  if (path == QLatin1String("Caption") && v.kind == TStreamValue::String) { Caption_ = v.s; return true; }
  if (path == QLatin1String("Font.Color")) return ReadColor(v, &Font_.Color);
  if (path == QLatin1String("Font.Height") && v.kind == TStreamValue::Int) {
    Font_.SetHeight(static_cast<int>(std::clamp<qint64>(v.i, -2000, 2000)));
    return true;
  }
  if (path == QLatin1String("Font.Name") && v.kind == TStreamValue::String) { Font_.Name = v.s; return true; }
  if (path == QLatin1String("Font.Pitch") && v.kind == TStreamValue::Ident) { Font_.Pitch = v.s; return true; }
  if (path == QLatin1String("Font.Charset") || path == QLatin1String("Font.Size")) return true;
  if (path == QLatin1String("Font.Style") && v.kind == TStreamValue::Set) {
    Font_.Bold = v.set.contains(QStringLiteral("fsBold"));
    Font_.Italic = v.set.contains(QStringLiteral("fsItalic"));
    Font_.Underline = v.set.contains(QStringLiteral("fsUnderline"));
    Font_.StrikeOut = v.set.contains(QStringLiteral("fsStrikeOut"));
    return true;
  }
  return false;
}

void TFaxCoverLabel::Loaded() {
  TFaxCoverBaseLabel::Loaded();
  QAction* a = AddMenuItem(QStringLiteral("Text"), [this] { EditText(); });
  a->setData(1000);
}

void TFaxCoverLabel::EditFont() {
  TFaxCoverBaseLabel::EditFont();
  FitText();
}

void TFaxCoverLabel::EditText() {
  TGetLabelText dialog(Surface());
  dialog.SetText(Caption_);
  if (dialog.exec() != QDialog::Accepted) return;
  SetCaption(dialog.Text());
  FitText();
  Invalidate();
}

TFaxCoverSymbol::TFaxCoverSymbol(QObject* owner) : TFaxCoverBaseLabel(owner) {
  Caption_ = QStringLiteral("[");
  Font_.Name = QString::fromLatin1(kSymbolFontName);
  Font_.Size = 24;
}

void TFaxCoverSymbol::Loaded() {
  TFaxCoverBaseLabel::Loaded();
  for (QAction* a : PropertyMenu_->actions())
    if (a->objectName() == QLatin1String("FontItem")) PropertyMenu_->removeAction(a);
  AddMenuItem(QStringLiteral("Symbol Selector"), [this] { SelectSymbol(); });
}

void TFaxCoverSymbol::CheckBounds() {
  TFaxCoverBaseLabel::CheckBounds();
  if (Reading || !Surface() || InBoundsCheck_) return;
  // A symbol is always 110 % of its glyph's extent.
  const QFontMetrics m = Metrics(Font_, Scale_);
  const int w = static_cast<int>(std::trunc(m.horizontalAdvance(Caption_) * 1.1));
  const int h = static_cast<int>(std::trunc(m.height() * 1.1));
  if (w != Width() || h != Height()) {
    InBoundsCheck_ = true;
    SetBounds(Left(), Top(), w, h);
    InBoundsCheck_ = false;
    LastBounds_ = BoundsRect();
  }
  RefitHandle();
}

void TFaxCoverSymbol::SelectSymbol() {
  TGetSymbol dialog(Surface());
  dialog.SetSymbolFont(Font_);
  dialog.SetSelectedCode(Caption_.isEmpty() ? 32 : Caption_.at(0).unicode());
  if (dialog.exec() != QDialog::Accepted) return;
  // Through the setters, so that a new face alone is a change too.
  SetFont(dialog.SymbolFont());
  SetCaption(QString(QChar(dialog.SelectedCode())));
  CheckBounds();
  Invalidate();
}

TFaxCoverMessage::TFaxCoverMessage(QObject* owner) : TFaxCoverBaseLabel(owner) {
  Caption_ = QStringLiteral("[Fax Message]");
}

void TFaxCoverMessage::Paint(QPainter& p) {
  TFaxCoverBaseLabel::Paint(p);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.drawRect(0, 0, Width() - 1, Height() - 1);
}

void TFaxCoverMessage::CheckBounds() {
  TFaxCoverBaseLabel::CheckBounds();
  if (!Reading) RefitHandle();
}

TFaxCoverImportance::TFaxCoverImportance(QObject* owner) : TFaxCoverBaseLabel(owner) {
  Caption_ = QStringLiteral("[  ]Urgent     [  ]For Review     [  ]Please Comment     [  ]Please Reply     [  ]Please Recycle");
}

void TFaxCoverImportance::CheckBounds() {
  TFaxCoverBaseLabel::CheckBounds();
  if (!Reading) RefitHandle();
}

void TFaxCoverImportance::EditFont() {
  TFaxCoverBaseLabel::EditFont();
  FitText();
}

TFaxCoverField::TFaxCoverField(QObject* owner) : TFaxCoverBaseLabel(owner) {
  Caption_ = QStringLiteral("[Date]");
}

void TFaxCoverField::SetCoverFieldType(TCoverFieldType t) {
  FieldType_ = t;
  SetCaption(QStringLiteral("[%1]").arg(QLatin1String(kCoverFieldCaptions[t])));
  FitText();
}

void TFaxCoverField::Loaded() {
  TFaxCoverBaseLabel::Loaded();
  QMenu* sub = PropertyMenu_->addMenu(QStringLiteral("Field"));
  for (int i = 0; i < 9; ++i) {
    FieldItems_[i] = AddMenuItem(QLatin1String(kCoverFieldCaptions[i]),
                                 [this, i] { SetCoverFieldType(static_cast<TCoverFieldType>(i)); }, sub);
    FieldItems_[i]->setCheckable(true);
    FieldItems_[i]->setData(i);
  }
}

void TFaxCoverField::UpdateMenu() {
  for (int i = 0; i < 9; ++i)
    if (FieldItems_[i]) FieldItems_[i]->setChecked(i == FieldType_);
}

void TFaxCoverField::CheckBounds() {
  TFaxCoverBaseLabel::CheckBounds();
  if (!Reading) RefitHandle();
}

void TFaxCoverField::EditFont() {
  TFaxCoverBaseLabel::EditFont();
  FitText();
}

void TFaxCoverField::WriteProperties(TObjectWriter& w) const {
  TFaxCoverBaseLabel::WriteProperties(w);
  w.Ident("CoverFieldType", QLatin1String(kFieldNames[FieldType_]));
}

bool TFaxCoverField::ReadProperty(const QString& path, const TStreamValue& v) {
  if (TFaxCoverBaseLabel::ReadProperty(path, v)) return true;
  if (path != QLatin1String("CoverFieldType") || v.kind != TStreamValue::Ident) return false;
  const int i = IdentIndex(kFieldNames, v.s);
  if (i < 0) return false;
  FieldType_ = static_cast<TCoverFieldType>(i);
  return true;
}

// ---- shapes ----

TFaxCoverShapes::TFaxCoverShapes(QObject* owner) : TGGraphicControl(owner) { SetBounds(0, 0, 25, 25); }

void TFaxCoverShapes::SetShapeFilltype(TShapeFillType v) {
  if (v == Fill_) return;
  Fill_ = v;
  Invalidate();
}

void TFaxCoverShapes::SetShape(TShapeType v) {
  if (v == Shape_) return;
  Shape_ = v;
  Invalidate();
}

void TFaxCoverShapes::SetRoundPerc(int v) {
  if (v == RoundPerc_) return;
  RoundPerc_ = v;
  Invalidate();
}

void TFaxCoverShapes::SetPenWidth(int w) {
  Pen.Width = w;
  Invalidate();
}

void TFaxCoverShapes::Loaded() {
  TGGraphicControl::Loaded();
  AddMenuItem(QStringLiteral("-"), {});
  AddThicknessMenu(this, PropertyMenu_, WidthItems_, [this](int n) { SetPenWidth(n); NotifyChange(); });
  AddMenuItem(QStringLiteral("-"), {});
  const char* fills[] = {"Transparent", "Filled - White", "Filled - Black"};
  for (int i = 0; i < 3; ++i) {
    FillItems_[i] = AddMenuItem(QLatin1String(fills[i]), [this, i] { SetShapeFilltype(static_cast<TShapeFillType>(i)); NotifyChange(); });
    FillItems_[i]->setCheckable(true);
  }
  if (Shape_ == stRoundRect || Shape_ == stRoundSquare) {
    AddMenuItem(QStringLiteral("-"), {});
    QMenu* round = PropertyMenu_->addMenu(QStringLiteral("Degree of Rounding"));
    for (int perc = 20; perc <= 80; perc += 10)
      AddMenuItem(QStringLiteral("%1 %").arg(perc), [this, perc] { SetRoundPerc(perc); NotifyChange(); }, round);
  }
}

void TFaxCoverShapes::UpdateMenu() {
  for (int i = 0; i < 3; ++i) FillItems_[i]->setChecked(i == Fill_);
  for (int n = 1; n <= 10; ++n) WidthItems_[n - 1]->setChecked(n == Pen.Width);
}

void TFaxCoverShapes::Paint(QPainter& p) {
  const int pw = ScaledPenWidth(Pen.Width, Scale_);
  p.setPen(pw > 0 ? QPen(Qt::black, pw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin) : QPen(Qt::NoPen));
  switch (Fill_) {
    case sftTransparent: p.setBrush(Qt::NoBrush); break;
    case sftFilledWhite: p.setBrush(Qt::white); break;
    case sftFilledBlack: p.setBrush(Qt::black); break;
  }
  const int hw = pw / 2;
  const int x2 = Width() + hw - pw + 1, y2 = Height() + hw - pw + 1;
  // The outline is centred on the edges of (hw, hw) .. (x2, y2), right and
  // bottom exclusive, as the page renderer draws it.
  const double c = (pw % 2) ? 0.5 : 0.0;
  const QRectF r(hw + c, hw + c, x2 - hw - 1, y2 - hw - 1);
  switch (Shape_) {
    case stRectangle: case stSquare: p.drawRect(r); break;
    case stRoundRect: case stRoundSquare: {
      // 80-bit arithmetic: 20 % of 100 gives 19, 25 % of 200 gives 50.
      const long double radius = std::max(Width(), Height()) * (RoundPerc_ * 0.01L);
      const int rr = static_cast<int>(std::trunc(radius));
      p.drawRoundedRect(r, rr / 2.0, rr / 2.0);
      break;
    }
    case stEllipse: case stCircle: p.drawEllipse(r); break;
  }
}

void TFaxCoverShapes::WriteProperties(TObjectWriter& w) const {
  TGGraphicControl::WriteProperties(w);
  w.Ident("ShapeFilltype", QLatin1String(kFillNames[Fill_]));
  Pen.Write(w);
  if (RoundPerc_ != 25) w.Int("RoundPerc", RoundPerc_);
  if (Shape_ != stRectangle) w.Ident("Shape", QLatin1String(kShapeNames[Shape_]));
}

bool TFaxCoverShapes::ReadProperty(const QString& path, const TStreamValue& v) {
  if (TGGraphicControl::ReadProperty(path, v) || Pen.Read(path, v)) return true;
  if (path == QLatin1String("RoundPerc") && v.kind == TStreamValue::Int) {
    RoundPerc_ = static_cast<int>(std::clamp<qint64>(v.i, 0, 100));
    return true;
  }
  if (v.kind != TStreamValue::Ident) return false;
  if (path == QLatin1String("ShapeFilltype")) {
    const int i = IdentIndex(kFillNames, v.s);
    if (i >= 0) Fill_ = static_cast<TShapeFillType>(i);
    return i >= 0;
  }
  if (path == QLatin1String("Shape")) {
    const int i = IdentIndex(kShapeNames, v.s);
    if (i >= 0) Shape_ = static_cast<TShapeType>(i);
    return i >= 0;
  }
  return false;
}

// ---- lines ----

TFaxCoverLine::TFaxCoverLine(QObject* owner) : TGGraphicControl(owner) { SetBounds(0, 0, 10, 10); }

void TFaxCoverLine::SetLineStyle(TLineStyle v) {
  if (v == Style_) return;
  Style_ = v;
  Invalidate();
}

void TFaxCoverLine::SetPenWidth(int w) {
  Pen.Width = w;
  Invalidate();
}

void TFaxCoverLine::StretchToEdges() {
  TGBasePanel* s = Surface();
  if (!s) return;
  if (Style_ == stHorizontal) SetBounds(0, Top(), s->width(), Height());
  else if (Style_ == stVertical) SetBounds(Left(), 0, Width(), s->height());
  Invalidate();
}

void TFaxCoverLine::Loaded() {
  TGGraphicControl::Loaded();
  AddMenuItem(QStringLiteral("-"), {});
  QMenu* style = PropertyMenu_->addMenu(QStringLiteral("Style"));
  const char* styles[] = {"Horizontal", "Vertical", "Angled Sloping Up", "Angled Sloping Down"};
  for (int i = 0; i < 4; ++i) {
    StyleItems_[i] = AddMenuItem(QLatin1String(styles[i]), [this, i] { NotifyChange(); SetLineStyle(static_cast<TLineStyle>(i)); }, style);
    StyleItems_[i]->setCheckable(true);
  }
  AddThicknessMenu(this, PropertyMenu_, WidthItems_, [this](int n) { SetPenWidth(n); NotifyChange(); });
  AddMenuItem(QStringLiteral("-"), {});
  AddMenuItem(QStringLiteral("Stretch To Edges"), [this] { StretchToEdges(); });
}

void TFaxCoverLine::UpdateMenu() {
  for (int i = 0; i < 4; ++i) StyleItems_[i]->setChecked(i == Style_);
  for (int n = 1; n <= 10; ++n) WidthItems_[n - 1]->setChecked(n == Pen.Width);
}

void TFaxCoverLine::Paint(QPainter& p) {
  const int pw = ScaledPenWidth(Pen.Width, Scale_);
  if (pw <= 0) return;
  p.setPen(QPen(Qt::black, pw, Qt::SolidLine, Qt::FlatCap));
  const int hw = pw / 2;
  // Wide pens are centred on the line; odd widths sit on pixel centres.
  const double c = (pw % 2) ? 0.5 : 0.0;
  switch (Style_) {
    case stHorizontal: p.drawLine(QPointF(hw, hw + c), QPointF(Width() + hw - pw + 1, hw + c)); break;
    case stVertical: p.drawLine(QPointF(hw + c, hw), QPointF(hw + c, hw + Height() - pw + 1)); break;
    case stAngleSlopingUp: p.drawLine(QPointF(Width(), 0), QPointF(0, Height())); break;
    case stAngleSlopingDown: p.drawLine(QPointF(0, 0), QPointF(Width(), Height())); break;
  }
}

void TFaxCoverLine::WriteProperties(TObjectWriter& w) const {
  TGGraphicControl::WriteProperties(w);
  Pen.Write(w);
  if (Style_ != stHorizontal) w.Ident("LineStyle", QLatin1String(kLineNames[Style_]));
}

bool TFaxCoverLine::ReadProperty(const QString& path, const TStreamValue& v) {
  if (TGGraphicControl::ReadProperty(path, v) || Pen.Read(path, v)) return true;
  if (path != QLatin1String("LineStyle") || v.kind != TStreamValue::Ident) return false;
  const int i = IdentIndex(kLineNames, v.s);
  if (i >= 0) Style_ = static_cast<TLineStyle>(i);
  return i >= 0;
}

}  // namespace qv
