// The cover design surface: the base surface plus the drawing tools that
// create each cover object kind from a rubber band.
#pragma once

#include "cover/basepanel.h"

namespace qv {

enum TLPanelState { psPointing, psLabel, psSymbolLabel, psRectangle, psEllipse, psRoundRectangle, psLine, psMessage, psImportance, psField };

class TFaxCoverPanel : public TGBasePanel {
  Q_OBJECT
 public:
  explicit TFaxCoverPanel(QWidget* parent = nullptr);
  TLPanelState PanelState() const { return State_; }
  void SetPanelState(TLPanelState s);

 protected:
  void CreateObjectInRect(QRect r) override;

 private:
  TLPanelState State_ = psPointing;
};

}  // namespace qv
