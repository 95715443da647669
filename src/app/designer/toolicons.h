// The pictures of the designer's tool bar buttons, drawn rather than loaded.
#pragma once

#include <QIcon>

namespace qv {

enum class TDesignerIcon {
  Pointer, Text, Symbol, Rectangle, Ellipse, RoundRect, Line, Field, Message, Importance, Grid, Snap
};

QIcon DesignerIcon(TDesignerIcon which);

}  // namespace qv
