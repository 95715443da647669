// PDF pages drawn by Poppler for the converter.
#include "faxdoc/pdf/pdfrender.h"

#include <poppler-qt6.h>

#include <QFile>
#include <QImage>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "faxdoc/faxerrors.h"
#include "faxdoc/imagereaders.h"

namespace qv {
namespace {

// Largest page drawn, in pixels each way (about two metres at fine
// resolution); bigger page boxes are damage, not paper.
constexpr double kMaxPagePixels = 16384;

// Poppler reports every syntax error of a damaged file on stderr; the
// conversion's own error code says what matters.
void Quiet(const QString&, const QVariant&) {}

class TPopplerRenderer : public TFaxPageRenderer {
 public:
  int Open(const std::string& name, uint32_t dpiX, uint32_t dpiY) override {
    Close();
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return -ecFileNotFound;
    if (!std::filesystem::is_regular_file(name, ec)) return -ecDocumentDamaged;
    doc_ = Poppler::Document::load(QFile::decodeName(name.c_str()));
    if (!doc_) return -ecDocumentDamaged;
    if (doc_->isLocked()) {
      doc_.reset();
      return -ecDocumentEncrypted;
    }
    count_ = std::max(doc_->numPages(), 0);
    if (count_ == 0) {
      doc_.reset();
      return -ecDocumentNoPages;
    }
    doc_->setRenderBackend(Poppler::Document::SplashBackend);
    // Fax pages are black and white: smoothing would only grey the edges
    // the threshold then cuts; thin lines stay one pixel wide.
    doc_->setRenderHint(Poppler::Document::Antialiasing, false);
    doc_->setRenderHint(Poppler::Document::TextAntialiasing, false);
    doc_->setRenderHint(Poppler::Document::ThinLineSolid, true);
    dpiX_ = dpiX;
    dpiY_ = dpiY;
    next_ = 0;
    return 0;
  }

  uint32_t PageCount() const override { return uint32_t(count_); }

  int NextPage(TFaxPageImage& page, uint32_t maxWidth) override {
    if (!doc_ || next_ >= count_) return 0;
    const std::unique_ptr<Poppler::Page> p = doc_->page(next_++);
    if (!p) return -ecDocumentDamaged;
    const QSizeF size = p->pageSizeF();  // points, turned as the page is shown
    const bool landscape = size.width() > size.height();
    const double widthPt = landscape ? size.height() : size.width();
    const double heightPt = landscape ? size.width() : size.height();
    const double w = widthPt * dpiX_ / 72.0, h = heightPt * dpiY_ / 72.0;
    if (!(w >= 1 && h >= 1 && w <= kMaxPagePixels && h <= kMaxPagePixels)) return -ecDocumentDamaged;
    // The resolutions are those of the image Poppler hands back, turned.
    const int drawWidth = std::min(int(w + 0.5), int(maxWidth));
    QImage image = landscape ? p->renderToImage(dpiX_, dpiY_, -1, -1, -1, -1, Poppler::Page::Rotate270)
                             : p->renderToImage(dpiX_, dpiY_, 0, 0, drawWidth, int(h + 0.5));
    if (image.isNull()) return -ecDocumentDamaged;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
      image = image.convertToFormat(QImage::Format_RGB32);
    ToFaxPage(image, std::min<uint32_t>(uint32_t(image.width()), maxWidth), page);
    return 1;
  }

  void Close() override {
    doc_.reset();
    count_ = 0;
    next_ = 0;
  }

 private:
  // White stays white and black black; anything between is dithered with
  // the converter's ordered dither matrix (sum of R, G, B against the
  // matrix cell's share of 765).
  static void ToFaxPage(const QImage& image, uint32_t width, TFaxPageImage& page) {
    page = TFaxPageImage(width, uint32_t(image.height()));
    std::array<uint32_t, 32> threshold{};
    for (uint32_t y = 0; y < uint32_t(image.height()); ++y) {
      for (uint32_t i = 0; i < 32; ++i) threshold[i] = (2 * uint32_t(DitherThreshold(i, y % 32)) + 1) * 765;
      const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
      uint8_t* out = page.Row(y);
      for (uint32_t x = 0; x < width; x += 8) {
        uint8_t bits = 0;
        const uint32_t n = std::min<uint32_t>(8, width - x);
        for (uint32_t k = 0; k < n; ++k) {
          const QRgb c = in[x + k];
          if ((c & 0xFFFFFF) == 0xFFFFFF) continue;
          const uint32_t sum = uint32_t(qRed(c)) + uint32_t(qGreen(c)) + uint32_t(qBlue(c));
          if (sum * 64 < threshold[(x + k) % 32]) bits |= uint8_t(0x80 >> k);
        }
        out[x / 8] = bits;
      }
    }
  }

  std::unique_ptr<Poppler::Document> doc_;
  int count_ = 0;
  int next_ = 0;
  uint32_t dpiX_ = 204;
  uint32_t dpiY_ = 196;
};

}  // namespace

std::unique_ptr<TFaxPageRenderer> MakePopplerPdfRenderer() { return std::make_unique<TPopplerRenderer>(); }

void InstallPdfRenderer() {
  Poppler::setDebugErrorFunction(Quiet, QVariant());
  SetPdfRendererFactory(MakePopplerPdfRenderer);
}

}  // namespace qv
