// PDF pages drawn by Poppler for the converter.
#include "faxdoc/pdf/pdfrender.h"

#include <poppler-qt6.h>

#include <QFile>
#include <QImage>
#include <QVariant>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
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

// Thresholds of the converter's ordered dither for ToFaxPage, by row y % 32
// and column x % 32, against 64 times the sum of R, G and B (the matrix
// cell's share of 765).
struct TThresholds {
  std::array<std::array<uint32_t, 32>, 32> At{};
  TThresholds() {
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) At[y][x] = (2 * uint32_t(DitherThreshold(x, y)) + 1) * 765;
  }
};

const TThresholds& Thresholds() {
  static const TThresholds t;
  return t;
}

// Up to eight pixels into one byte of fax bits (first pixel in the top bit).
// White (765) is never below a threshold and black (0) always is, so no
// pixel needs a test of its own.
inline uint8_t PackPixels(const QRgb* in, uint32_t n, const uint32_t* threshold) {
  uint32_t bits = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t c = in[k];
    const uint32_t sum = ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
    bits |= uint32_t(sum * 64 < threshold[k]) << (7 - k);
  }
  return uint8_t(bits);
}

// Whether `words` pairs of pixels are all white, whatever their alpha byte:
// eight-byte words ANDed together.
template <int words>
inline bool White(const QRgb* in) {
  constexpr uint64_t kAlpha = 0xFF000000FF000000ull;
  uint64_t all = ~uint64_t(0);
  for (int i = 0; i < words; ++i) {
    uint64_t w;
    std::memcpy(&w, in + 2 * i, sizeof w);
    all &= w;
  }
  return (all | kAlpha) == ~uint64_t(0);
}

// White stays white and black black; anything between is dithered with the
// converter's ordered dither matrix.  Most of a page is paper: 32 white
// pixels at a time are passed over at once, then 8 at a time.
void ToFaxPage(const QImage& image, uint32_t width, TFaxPageImage& page) {
  page = TFaxPageImage(width, uint32_t(image.height()));
  const TThresholds& thresholds = Thresholds();
  for (uint32_t y = 0; y < uint32_t(image.height()); ++y) {
    const uint32_t* threshold = thresholds.At[y % 32].data();
    const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
    uint8_t* out = page.Row(y);
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
      if (White<16>(in + x)) continue;
      for (uint32_t b = 0; b < 32; b += 8)
        if (!White<4>(in + x + b)) out[(x + b) / 8] = PackPixels(in + x + b, 8, threshold + b);
    }
    for (; x < width; x += 8) out[x / 8] = PackPixels(in + x, std::min<uint32_t>(8, width - x), threshold + x % 32);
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
