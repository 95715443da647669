// Qt edge of the converter: QImage bitmaps, text drawn with QPainter, and
// yielding to the event loop.
#include "faxdoc/qt/faxconvert_qt.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>

#include "faxdoc/faxerrors.h"

namespace qv {
namespace {

// Text canvases use 96 logical dots per inch, so point sizes give the
// pixel heights the page layouts expect.
constexpr int kDotsPerMeter96 = 3780;

class TQtTextLineRenderer : public TTextLineRenderer {
 public:
  explicit TQtTextLineRenderer(const TFaxFontInfo& info) : info_(info) {}

  int Prepare(uint32_t width, bool highRes) override {
    font_ = QFont(QString::fromStdString(info_.Name));
    font_.setPointSizeF(double(info_.Size > 0 ? info_.Size : 1) * (highRes ? 2 : 1));
    font_.setBold(info_.Bold);
    font_.setItalic(info_.Italic);
    font_.setStyleStrategy(QFont::NoAntialias);
    canvas_ = QImage(1, 1, QImage::Format_Grayscale8);
    canvas_.setDotsPerMeterX(kDotsPerMeter96);
    canvas_.setDotsPerMeterY(kDotsPerMeter96);
    const QFontMetrics metrics(font_, &canvas_);
    const int height = std::max(1, metrics.height());
    // A monochrome bitmap row is a whole number of 16-bit words.
    const uint64_t bitmapRow = (uint64_t(width) + 15) / 16 * 2;
    if (bitmapRow * uint64_t(height) > 65536) return -ecEnhFontTooBig;
    width_ = width;
    rows_ = uint32_t(height);
    ascent_ = metrics.ascent();
    canvas_ = QImage(int(width), height, QImage::Format_Grayscale8);
    canvas_.setDotsPerMeterX(kDotsPerMeter96);
    canvas_.setDotsPerMeterY(kDotsPerMeter96);
    return 0;
  }

  uint32_t Rows() const override { return rows_; }
  size_t RowBytes() const override { return (size_t(width_) + 7) / 8; }

  void Render(const std::string& text, std::vector<uint8_t>& rows) override {
    canvas_.fill(255);
    {
      QPainter p(&canvas_);
      p.setFont(font_);
      p.setPen(Qt::black);
      p.drawText(0, ascent_, QString::fromLatin1(text.data(), qsizetype(text.size())));
    }
    const size_t rowBytes = RowBytes();
    rows.assign(rowBytes * rows_, 0);
    for (uint32_t y = 0; y < rows_; ++y) {
      const uchar* src = canvas_.constScanLine(int(y));
      uint8_t* dst = rows.data() + y * rowBytes;
      for (uint32_t x = 0; x < width_; ++x)
        if (src[x] < 128) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }

 private:
  TFaxFontInfo info_;
  QFont font_;
  QImage canvas_;
  uint32_t width_ = 0;
  uint32_t rows_ = 0;
  int ascent_ = 0;
};

// Catches a quit request while the converter yields so that it can be
// posted again once the conversion has given up.
class TQuitWatcher : public QObject {
 public:
  bool active = false;
  bool quitSeen = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (active && watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      quitSeen = true;
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

TFaxBitmap BitmapFromImage(const QImage& image) {
  TFaxBitmap out;
  if (image.isNull()) return out;
  out.Width = uint32_t(image.width());
  out.Height = uint32_t(image.height());
  if (image.depth() == 1) {
    const QImage mono = image.convertToFormat(QImage::Format_Mono);
    auto dark = [&mono](int index) {
      const QRgb c = index < mono.colorCount() ? mono.color(index) : (index ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
      return qRed(c) + qGreen(c) + qBlue(c) < 384;
    };
    const bool black0 = dark(0);
    const bool black1 = dark(1);
    out.Monochrome = true;
    const size_t stride = out.Stride();
    out.Bits.assign(stride * out.Height, 0);
    for (uint32_t y = 0; y < out.Height; ++y) {
      const uchar* src = mono.constScanLine(int(y));
      uint8_t* dst = out.Bits.data() + y * stride;
      for (size_t i = 0; i < stride; ++i) {
        const uint8_t b = src[i];
        dst[i] = uint8_t((black1 ? b : 0) | (black0 ? uint8_t(~b) : 0));
      }
      if (out.Width % 8) dst[stride - 1] &= uint8_t(0xFF00 >> (out.Width % 8));
    }
    return out;
  }
  QImage rgb(image.size(), QImage::Format_RGB888);
  if (image.hasAlphaChannel()) {
    rgb.fill(Qt::white);
    QPainter p(&rgb);
    p.drawImage(0, 0, image);
  } else {
    rgb = image.convertToFormat(QImage::Format_RGB888);
  }
  const size_t stride = out.Stride();
  out.Bits.resize(stride * out.Height);
  for (uint32_t y = 0; y < out.Height; ++y)
    std::copy_n(rgb.constScanLine(int(y)), stride, out.Bits.data() + y * stride);
  return out;
}

void ConvertBitmap(TQvCustomFaxConverter& converter, const QImage& image) {
  if (image.isNull()) RaiseFaxDocError(-ecBadArgument);
  if (uint64_t(image.width()) * uint64_t(image.height()) > kMaxBitmapPixels) RaiseFaxDocError(-ecOutOfMemory);
  const TFaxBitmap bitmap = BitmapFromImage(image);
  converter.ConvertBitmap(&bitmap);
}

std::unique_ptr<TTextLineRenderer> MakeQtTextRenderer(const TFaxFontInfo& font) {
  return std::make_unique<TQtTextLineRenderer>(font);
}

int QtConvertYield() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return 0;
  // Owned by the application, so it goes (and is made again) with it.
  static QPointer<TQuitWatcher> watcher;
  if (!watcher) {
    watcher = new TQuitWatcher;
    watcher->setParent(app);
    app->installEventFilter(watcher);
  }
  watcher->active = true;
  watcher->quitSeen = false;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  watcher->active = false;
  if (watcher->quitSeen) {
    QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
    return -ecGotQuitMsg;
  }
  return 0;
}

void AttachQt(TQvCustomFaxConverter& converter) {
  converter.Yield = QtConvertYield;
  converter.TextRenderer = MakeQtTextRenderer;
}

void InstallQtTextRenderer() { SetTextRendererFactory(MakeQtTextRenderer); }

// Drawing on a QImage needs no display and works on any thread, so the
// renderer serves the engine's dispatch thread as well.
const bool kQtTextRendererInstalled = (InstallQtTextRenderer(), true);

}  // namespace qv
