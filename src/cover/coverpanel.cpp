// Drawing tools of the cover design surface.
#include "cover/coverpanel.h"

#include "cover/coverobjects.h"
#include "cover/symbolfont.h"

namespace qv {

TFaxCoverPanel::TFaxCoverPanel(QWidget* parent) : TGBasePanel(parent) {
  LoadSymbolFont();
  RegisterClass(QStringLiteral("TFaxCoverLabel"), [] { return new TFaxCoverLabel(); });
  RegisterClass(QStringLiteral("TFaxCoverSymbol"), [] { return new TFaxCoverSymbol(); });
  RegisterClass(QStringLiteral("TFaxCoverShapes"), [] { return new TFaxCoverShapes(); });
  RegisterClass(QStringLiteral("TFaxCoverLine"), [] { return new TFaxCoverLine(); });
  RegisterClass(QStringLiteral("TFaxCoverMessage"), [] { return new TFaxCoverMessage(); });
  RegisterClass(QStringLiteral("TFaxCoverImportance"), [] { return new TFaxCoverImportance(); });
  RegisterClass(QStringLiteral("TFaxCoverField"), [] { return new TFaxCoverField(); });
}

void TFaxCoverPanel::SetPanelState(TLPanelState s) {
  if (s == State_) return;
  State_ = s;
  SetPointing(s == psPointing);
}

void TFaxCoverPanel::CreateObjectInRect(QRect r) {
  if (r.width() < 25) r.setWidth(50);
  if (r.height() < 15) r.setHeight(15);
  auto place = [&](TGGraphicControl* obj) {
    obj->Loaded();
    PlaceObject(obj, r);
  };
  switch (State_) {
    case psPointing: break;
    case psLabel: {
      auto* o = new TFaxCoverLabel();
      o->SetCaption(QStringLiteral("<text>"));
      o->SetFont(Font);
      place(o);
      o->AfterCreate();
      break;
    }
    case psSymbolLabel: {
      auto* o = new TFaxCoverSymbol();
      place(o);
      o->SelectSymbol();
      break;
    }
    case psRectangle: case psEllipse: case psRoundRectangle: {
      auto* o = new TFaxCoverShapes();
      o->SetShape(State_ == psRectangle ? stRectangle : State_ == psEllipse ? stEllipse : stRoundRect);
      place(o);
      break;
    }
    case psLine: {
      auto* o = new TFaxCoverLine();
      o->SetLineStyle(stVertical);
      place(o);
      break;
    }
    case psMessage: {
      auto* o = new TFaxCoverMessage();
      o->SetFont(Font);
      place(o);
      break;
    }
    case psImportance: {
      auto* o = new TFaxCoverImportance();
      o->SetFont(Font);
      place(o);
      o->FitText();
      break;
    }
    case psField: {
      auto* o = new TFaxCoverField();
      o->SetFont(Font);
      place(o);
      o->FitText();
      break;
    }
  }
}

}  // namespace qv
