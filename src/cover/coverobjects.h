// The seven kinds of object a cover template is made of: text, symbol,
// shape, line and the three placeholders filled in when a cover is produced
// (message area, importance boxes, fields).
#pragma once

#include <QPen>
#include <array>

#include "cover/graphiccontrol.h"

namespace qv {

enum TShapeFillType { sftTransparent, sftFilledWhite, sftFilledBlack };
enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
enum TLineStyle { stHorizontal, stVertical, stAngleSlopingUp, stAngleSlopingDown };
enum TCoverFieldType { cfDate, cfTime, cfRegarding, cfRecipient, cfRecipientFax, cfSender, cfSenderCompany, cfSenderFax, cfSenderVoice };

// The menu captions of the field kinds, by TCoverFieldType.
extern const std::array<const char*, 9> kCoverFieldCaptions;

// A pen as templates store it.
struct TGPen {
  QColor Color = Qt::black;
  QString Mode = QStringLiteral("pmCopy");
  QString Style = QStringLiteral("psSolid");
  int Width = 1;
  void Write(class TObjectWriter& w) const;
  bool Read(const QString& path, const struct TStreamValue& v);
};

class TFaxCoverBaseLabel : public TGGraphicControl {
  Q_OBJECT
 public:
  explicit TFaxCoverBaseLabel(QObject* owner = nullptr);
  QString Caption() const { return Caption_; }
  void SetCaption(const QString& c);
  const TGFont& Font() const { return Font_; }
  void SetFont(const TGFont& f);
  void Loaded() override;
  void Paint(QPainter& p) override;
  void CheckBounds() override;
  void ApplyFont(const TGFont& f) override { SetFont(f); }
  virtual void EditFont();
  void FitText();
  void WriteProperties(TObjectWriter& w) const override;
  bool ReadProperty(const QString& path, const TStreamValue& v) override;

 protected:
  // Refits the handle after the object measured itself (message, field, ...).
  void RefitHandle();
  QString Caption_ = QStringLiteral("Text");
  TGFont Font_;
};

class TFaxCoverLabel : public TFaxCoverBaseLabel {
  Q_OBJECT
 public:
  explicit TFaxCoverLabel(QObject* owner = nullptr) : TFaxCoverBaseLabel(owner) {}
  void Loaded() override;
  void EditFont() override;
  virtual void EditText();
  virtual void AfterCreate() { EditText(); }
};

class TFaxCoverSymbol : public TFaxCoverBaseLabel {
  Q_OBJECT
 public:
  explicit TFaxCoverSymbol(QObject* owner = nullptr);
  void Loaded() override;
  void CheckBounds() override;
  void ApplyFont(const TGFont&) override {}
  void SelectSymbol();
};

class TFaxCoverMessage : public TFaxCoverBaseLabel {
  Q_OBJECT
 public:
  explicit TFaxCoverMessage(QObject* owner = nullptr);
  void Paint(QPainter& p) override;
  void CheckBounds() override;
};

class TFaxCoverImportance : public TFaxCoverBaseLabel {
  Q_OBJECT
 public:
  explicit TFaxCoverImportance(QObject* owner = nullptr);
  void CheckBounds() override;
  void EditFont() override;
};

class TFaxCoverField : public TFaxCoverBaseLabel {
  Q_OBJECT
 public:
  explicit TFaxCoverField(QObject* owner = nullptr);
  TCoverFieldType CoverFieldType() const { return FieldType_; }
  void SetCoverFieldType(TCoverFieldType t);
  void Loaded() override;
  void UpdateMenu() override;
  void CheckBounds() override;
  void EditFont() override;
  void WriteProperties(TObjectWriter& w) const override;
  bool ReadProperty(const QString& path, const TStreamValue& v) override;

 private:
  TCoverFieldType FieldType_ = cfDate;
  std::array<QAction*, 9> FieldItems_{};
};

class TFaxCoverShapes : public TGGraphicControl {
  Q_OBJECT
 public:
  explicit TFaxCoverShapes(QObject* owner = nullptr);
  TShapeFillType ShapeFilltype() const { return Fill_; }
  void SetShapeFilltype(TShapeFillType v);
  TShapeType Shape() const { return Shape_; }
  void SetShape(TShapeType v);
  int RoundPerc() const { return RoundPerc_; }
  void SetRoundPerc(int v);
  TGPen Pen;
  void SetPenWidth(int w);
  void Loaded() override;
  void UpdateMenu() override;
  void Paint(QPainter& p) override;
  void WriteProperties(TObjectWriter& w) const override;
  bool ReadProperty(const QString& path, const TStreamValue& v) override;

 private:
  TShapeFillType Fill_ = sftTransparent;
  TShapeType Shape_ = stRectangle;
  int RoundPerc_ = 25;
  std::array<QAction*, 3> FillItems_{};
  std::array<QAction*, 10> WidthItems_{};
};

class TFaxCoverLine : public TGGraphicControl {
  Q_OBJECT
 public:
  explicit TFaxCoverLine(QObject* owner = nullptr);
  TLineStyle LineStyle() const { return Style_; }
  void SetLineStyle(TLineStyle v);
  TGPen Pen;
  void SetPenWidth(int w);
  void StretchToEdges();
  void Loaded() override;
  void UpdateMenu() override;
  void Paint(QPainter& p) override;
  void WriteProperties(TObjectWriter& w) const override;
  bool ReadProperty(const QString& path, const TStreamValue& v) override;

 private:
  TLineStyle Style_ = stHorizontal;
  std::array<QAction*, 4> StyleItems_{};
  std::array<QAction*, 10> WidthItems_{};
};

// The pen width objects draw with at `scale` (never 0 for a visible pen).
int ScaledPenWidth(int width, float scale);

}  // namespace qv
