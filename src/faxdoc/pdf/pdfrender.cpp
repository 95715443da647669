// PDF pages drawn by Poppler for the converter.
#include "faxdoc/pdf/pdfrender.h"

#include <poppler-qt6.h>

#include <QFile>
#include <QImage>
#include <QVariant>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "faxdoc/faxerrors.h"
#include "faxdoc/imagereaders.h"

namespace qv {
namespace {

// Largest page drawn, in pixels each way (about two metres at fine
// resolution); bigger page boxes are damage, not paper.
constexpr double kMaxPagePixels = 16384;
// Pages drawn ahead of the converter per drawing thread.
constexpr int kAheadPerThread = 2;

// Poppler reports every syntax error of a damaged file on stderr; the
// conversion's own error code says what matters.
void Quiet(const QString&, const QVariant&) {}

std::unique_ptr<Poppler::Document> Load(const std::string& name) {
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QFile::decodeName(name.c_str()));
  if (!doc || doc->isLocked()) return doc;
  doc->setRenderBackend(Poppler::Document::SplashBackend);
  // Fax pages are black and white: smoothing would only grey the edges the
  // threshold then cuts; thin lines stay one pixel wide.
  doc->setRenderHint(Poppler::Document::Antialiasing, false);
  doc->setRenderHint(Poppler::Document::TextAntialiasing, false);
  doc->setRenderHint(Poppler::Document::ThinLineSolid, true);
  return doc;
}

// White stays white and black black; anything between is dithered with the
// converter's ordered dither matrix (the sum of R, G, B against the matrix
// cell's share of 765).  Most of a page is paper: eight white pixels at a
// time are passed over at once.
void ToFaxPage(const QImage& image, uint32_t width, TFaxPageImage& page) {
  page = TFaxPageImage(width, uint32_t(image.height()));
  std::array<uint32_t, 32> threshold{};
  for (uint32_t y = 0; y < uint32_t(image.height()); ++y) {
    for (uint32_t i = 0; i < 32; ++i) threshold[i] = (2 * uint32_t(DitherThreshold(i, y % 32)) + 1) * 765;
    const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
    uint8_t* out = page.Row(y);
    for (uint32_t x = 0; x < width; x += 8) {
      const uint32_t n = std::min<uint32_t>(8, width - x);
      QRgb all = 0xFFFFFFFF;
      for (uint32_t k = 0; k < n; ++k) all &= in[x + k];
      if ((all & 0xFFFFFF) == 0xFFFFFF) continue;
      uint8_t bits = 0;
      for (uint32_t k = 0; k < n; ++k) {
        const QRgb c = in[x + k];
        const uint32_t sum = uint32_t(qRed(c)) + uint32_t(qGreen(c)) + uint32_t(qBlue(c));
        if (sum * 64 < threshold[(x + k) % 32]) bits |= uint8_t(0x80 >> k);
      }
      out[x / 8] = bits;
    }
  }
}

// Draws page `index` of `doc` into `out`, at most `maxWidth` pixels of it
// from the left edge.
int DrawPage(Poppler::Document& doc, int index, double dpiX, double dpiY, uint32_t maxWidth, TFaxPageImage& out) {
  const std::unique_ptr<Poppler::Page> p = doc.page(index);
  if (!p) return -ecDocumentDamaged;
  const QSizeF size = p->pageSizeF();  // points, turned as the page is shown
  const bool landscape = size.width() > size.height();
  const double widthPt = landscape ? size.height() : size.width();
  const double heightPt = landscape ? size.width() : size.height();
  const double w = widthPt * dpiX / 72.0, h = heightPt * dpiY / 72.0;
  if (!(w >= 1 && h >= 1 && w <= kMaxPagePixels && h <= kMaxPagePixels)) return -ecDocumentDamaged;
  // The resolutions are those of the image Poppler hands back, turned.
  const int drawWidth = std::min(int(w + 0.5), int(maxWidth));
  QImage image = landscape ? p->renderToImage(dpiX, dpiY, -1, -1, -1, -1, Poppler::Page::Rotate270)
                           : p->renderToImage(dpiX, dpiY, 0, 0, drawWidth, int(h + 0.5));
  if (image.isNull()) return -ecDocumentDamaged;
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(QImage::Format_RGB32);
  ToFaxPage(image, std::min<uint32_t>(uint32_t(image.width()), maxWidth), out);
  return 0;
}

class TPopplerRenderer : public TFaxPageRenderer {
 public:
  explicit TPopplerRenderer(unsigned threads) : wantThreads_(threads) {}
  ~TPopplerRenderer() override { Close(); }

  int Open(const std::string& name, uint32_t dpiX, uint32_t dpiY) override {
    Close();
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return -ecFileNotFound;
    if (!std::filesystem::is_regular_file(name, ec)) return -ecDocumentDamaged;
    std::unique_ptr<Poppler::Document> first = Load(name);
    if (!first) return -ecDocumentDamaged;
    if (first->isLocked()) return -ecDocumentEncrypted;
    count_ = std::max(first->numPages(), 0);
    if (count_ == 0) return -ecDocumentNoPages;
    name_ = name;
    dpiX_ = dpiX;
    dpiY_ = dpiY;
    next_ = 0;
    stop_ = false;
    first_ = std::move(first);
    return 0;
  }

  uint32_t PageCount() const override { return uint32_t(count_); }

  int NextPage(TFaxPageImage& page, uint32_t maxWidth) override {
    if (next_ >= count_ || (!first_ && workers_.empty())) return 0;
    if (workers_.empty()) Start(maxWidth);
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return done_.count(next_) > 0; });
    auto it = done_.find(next_);
    const int rc = it->second.rc;
    page = std::move(it->second.image);
    done_.erase(it);
    ++next_;
    wanted_.notify_all();
    return rc < 0 ? rc : 1;
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wanted_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    done_.clear();
    first_.reset();
    count_ = 0;
    next_ = 0;
  }

 private:
  struct TDrawn {
    int rc = 0;
    TFaxPageImage image;
  };

  // Worker w draws pages w, w + n, w + 2n, ... with a document of its own
  // (Poppler's documents are not shared between threads), never more than
  // kAheadPerThread * n pages ahead of the converter.
  void Start(uint32_t maxWidth) {
    maxWidth_ = maxWidth;
    unsigned n = wantThreads_ ? wantThreads_ : std::max(1u, std::thread::hardware_concurrency());
    n = std::min({n, kMaxPdfThreads, unsigned(count_)});
    for (unsigned w = 0; w < n; ++w) {
      std::shared_ptr<Poppler::Document> doc(w == 0 ? std::move(first_) : nullptr);
      workers_.emplace_back([this, w, n, doc] { Work(w, n, doc); });
    }
  }

  void Work(unsigned w, unsigned n, std::shared_ptr<Poppler::Document> doc) {
    if (!doc) doc = Load(name_);
    for (int p = int(w); p < count_; p += int(n)) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_.wait(lock, [&] { return stop_ || p < next_ + kAheadPerThread * int(n); });
        if (stop_) return;
      }
      TDrawn drawn;
      drawn.rc = doc && !doc->isLocked() ? DrawPage(*doc, p, dpiX_, dpiY_, maxWidth_, drawn.image)
                                         : -ecDocumentDamaged;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[p] = std::move(drawn);
      }
      ready_.notify_all();
    }
  }

  unsigned wantThreads_;
  std::string name_;
  std::unique_ptr<Poppler::Document> first_;
  int count_ = 0;
  double dpiX_ = 204, dpiY_ = 196;
  uint32_t maxWidth_ = 1728;

  std::mutex mutex_;
  std::condition_variable ready_;   // a page was drawn
  std::condition_variable wanted_;  // the converter took a page, or stop
  std::map<int, TDrawn> done_;
  int next_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<TFaxPageRenderer> MakePopplerPdfRenderer(unsigned threads) {
  return std::make_unique<TPopplerRenderer>(threads);
}

void InstallPdfRenderer() {
  Poppler::setDebugErrorFunction(Quiet, QVariant());
  SetPdfRendererFactory([] { return MakePopplerPdfRenderer(); });
}

}  // namespace qv
