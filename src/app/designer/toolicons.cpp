// Tool bar pictures: simple black drawings on a transparent 24 x 24 square.
#include "app/designer/toolicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace qv {

QIcon DesignerIcon(TDesignerIcon which) {
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(Qt::NoBrush);
  QFont font(QStringLiteral("Arial"));
  switch (which) {
    case TDesignerIcon::Pointer: {
      QPainterPath arrow;
      arrow.moveTo(7, 3);
      arrow.lineTo(7, 19);
      arrow.lineTo(11, 15);
      arrow.lineTo(14, 21);
      arrow.lineTo(16, 20);
      arrow.lineTo(13, 14);
      arrow.lineTo(18, 14);
      arrow.closeSubpath();
      p.setBrush(Qt::white);
      p.drawPath(arrow);
      break;
    }
    case TDesignerIcon::Text:
      font.setPixelSize(19);
      font.setBold(true);
      p.setFont(font);
      p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("A"));
      break;
    case TDesignerIcon::Symbol: {
      QPainterPath star;
      for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 4.0 : 9.5;
        const double a = (i * 36.0 - 90.0) * 3.14159265358979 / 180.0;
        const QPointF pt(12 + r * std::cos(a), 12.5 + r * std::sin(a));
        if (i == 0) star.moveTo(pt);
        else star.lineTo(pt);
      }
      star.closeSubpath();
      p.setBrush(Qt::black);
      p.drawPath(star);
      break;
    }
    case TDesignerIcon::Rectangle: p.drawRect(QRectF(3.5, 6.5, 17, 12)); break;
    case TDesignerIcon::Ellipse: p.drawEllipse(QRectF(3.5, 5.5, 17, 13)); break;
    case TDesignerIcon::RoundRect: p.drawRoundedRect(QRectF(3.5, 6.5, 17, 12), 4, 4); break;
    case TDesignerIcon::Line: p.drawLine(QPointF(4, 20), QPointF(20, 4)); break;
    case TDesignerIcon::Field:
      p.setPen(QPen(Qt::black, 1));
      p.drawRect(QRectF(2.5, 6.5, 19, 11));
      font.setPixelSize(9);
      p.setFont(font);
      p.drawText(QRectF(2.5, 6.5, 19, 11), Qt::AlignCenter, QStringLiteral("[ab]"));
      break;
    case TDesignerIcon::Message:
      p.setPen(QPen(Qt::black, 1, Qt::DotLine));
      p.drawRect(QRectF(3.5, 3.5, 17, 17));
      p.setPen(QPen(Qt::black, 1));
      for (int y = 7; y <= 17; y += 3) p.drawLine(QPointF(6, y + 0.5), QPointF(y == 16 ? 13 : 18, y + 0.5));
      break;
    case TDesignerIcon::Importance:
      p.setPen(QPen(Qt::black, 1));
      p.drawRect(QRectF(4.5, 6.5, 11, 11));
      p.setPen(QPen(Qt::black, 2));
      p.drawLine(QPointF(6.5, 8.5), QPointF(13.5, 15.5));
      p.drawLine(QPointF(13.5, 8.5), QPointF(6.5, 15.5));
      p.setPen(QPen(Qt::red, 2));
      p.drawLine(QPointF(19, 5), QPointF(19, 14));
      p.drawPoint(QPointF(19, 18));
      break;
    case TDesignerIcon::Grid:
    case TDesignerIcon::Snap:
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(QColor(0, 0x80, 0));
      for (int y = 3; y < 22; y += 4)
        for (int x = 3; x < 22; x += 4) p.drawPoint(x, y);
      if (which == TDesignerIcon::Snap) {
        p.setPen(QPen(Qt::black, 2));
        p.drawRect(7, 7, 8, 8);
      }
      break;
  }
  p.end();
  return QIcon(pm);
}

}  // namespace qv
