// PDF pages drawn by Poppler for the converter.
//
// The drawing goes through Poppler's own classes, as Poppler's pdftoppm
// does, rather than its Qt interface: each drawing thread keeps one output
// device for its document, so fonts are loaded and glyphs rasterised once
// per document instead of once per page, and the device keeps its alpha
// channel, so a page is not first laid over white paper pixel by pixel
// (nearly all of a text page is untouched paper: its alpha is 0 and the fax
// bits are found from the alpha bytes alone).  The Qt interface draws the
// same pixels at about one and a half times the cost.
#include "faxdoc/pdf/pdfrender.h"

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "faxdoc/faxbits.h"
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
void Quiet(ErrorCategory, Goffset, const char*) {}

std::unique_ptr<PDFDoc> Load(const std::string& name) {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    setErrorCallback(Quiet);
  });
  return std::make_unique<PDFDoc>(std::make_unique<GooString>(name));
}

// One drawing thread's document and output device.  Fax pages are black and
// white: smoothing would only grey the edges the threshold then cuts; thin
// lines stay one pixel wide.  No paper colour: the device keeps its alpha.
struct TDrawer {
  explicit TDrawer(std::shared_ptr<PDFDoc> d) : doc(std::move(d)) {
    if (!doc || !doc->isOk()) return;
    device = std::make_unique<SplashOutputDev>(splashModeXBGR8, 4, false, nullptr, true, splashThinLineSolid);
    device->setFontAntialias(false);
    device->setVectorAntialias(false);
    device->setFreeTypeHinting(false, false);
    device->startDoc(doc.get());
  }
  std::shared_ptr<PDFDoc> doc;
  std::unique_ptr<SplashOutputDev> device;
};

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

// A colour byte of coverage `a` laid over white paper, rounded the way
// Poppler lays its pages over paper, so that partly covered pixels come out
// as they would on a page drawn onto white.
inline uint32_t OverWhite(uint32_t c, uint32_t a) {
  const uint32_t v = (255 - a) * 255 + a * c;
  return (v + (v >> 8) + 0x80) >> 8;
}

// Up to eight pixels (4 colour bytes and 1 alpha byte each) into one byte
// of fax bits, first pixel in the top bit.  White (765) is never below a
// threshold and black (0) always is.
inline uint8_t PackPixels(const uint8_t* colour, const uint8_t* alpha, uint32_t n, const uint32_t* threshold) {
  uint32_t bits = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* c = colour + 4 * k;
    const uint32_t a = alpha[k];
    uint32_t sum = 765;
    if (a == 255)
      sum = uint32_t(c[0]) + c[1] + c[2];
    else if (a != 0)
      sum = OverWhite(c[0], a) + OverWhite(c[1], a) + OverWhite(c[2], a);
    bits |= uint32_t(sum * 64 < threshold[k]) << (7 - k);
  }
  return uint8_t(bits);
}

// Eight pixels' colours into fax bits as if all were fully covered.
inline uint8_t PackCovered(const uint8_t* colour, const uint32_t* threshold) {
  uint32_t bits = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    const uint8_t* c = colour + 4 * k;
    const uint32_t sum = uint32_t(c[0]) + c[1] + c[2];
    bits |= uint32_t(sum * 64 < threshold[k]) << (7 - k);
  }
  return uint8_t(bits);
}

// Eight alpha bytes (first pixel in the lowest byte) that are each 0 or 255,
// as eight bits with the first pixel on top: the covered pixels.
inline uint8_t CoveredBits(uint64_t alpha) {
  uint32_t bits = 0;
  for (uint32_t k = 0; k < 8; ++k) bits |= uint32_t((alpha >> (8 * k + 7)) & 1) << (7 - k);
  return uint8_t(bits);
}

// Whether every byte of `alpha` is 0 or 255: each byte's low seven bits
// equal the bits above them.
inline bool AllOrNothing(uint64_t alpha) {
  return ((alpha ^ (alpha >> 1)) & 0x7F7F7F7F7F7F7F7Full) == 0;
}

// Whether eight fully covered pixels are white: colour bytes all 0xFF, the
// fourth byte of each pixel aside.
inline bool WhiteColour(const uint8_t* colour) {
  constexpr uint64_t kFourth = 0xFF000000FF000000ull;
  uint64_t all = ~uint64_t(0);
  for (int i = 0; i < 4; ++i) all &= LoadBits64(colour + 8 * i);
  return (all | kFourth) == ~uint64_t(0);
}

// The drawn page into fax bits: white stays white and black black; anything
// between is dithered with the converter's ordered dither matrix.  Most of a
// page is untouched paper: 32 pixels of alpha 0 are passed over at once,
// then 8 at a time.  Without smoothing, a pixel is covered or not (alpha 255
// or 0) nearly everywhere, and eight such pixels take no test each.
void ToFaxPage(const SplashBitmap& image, uint32_t width, TFaxPageImage& page) {
  const uint32_t height = uint32_t(image.getHeight());
  page = TFaxPageImage(width, height);
  const TThresholds& thresholds = Thresholds();
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* threshold = thresholds.At[y % 32].data();
    const uint8_t* colour = image.getDataPtr() + size_t(y) * size_t(image.getRowSize());
    const uint8_t* alpha = image.getAlphaPtr() + size_t(y) * size_t(image.getWidth());
    uint8_t* out = page.Row(y);
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
      if ((LoadBits64(alpha + x) | LoadBits64(alpha + x + 8) | LoadBits64(alpha + x + 16) |
           LoadBits64(alpha + x + 24)) == 0)
        continue;
      for (uint32_t b = x; b < x + 32; b += 8) {
        const uint64_t a = LoadBits64(alpha + b);
        if (a == 0) continue;
        if (!AllOrNothing(a))
          out[b / 8] = PackPixels(colour + 4 * b, alpha + b, 8, threshold + b % 32);
        else if (a != ~uint64_t(0) || !WhiteColour(colour + 4 * b))
          out[b / 8] = uint8_t(PackCovered(colour + 4 * b, threshold + b % 32) & CoveredBits(a));
      }
    }
    for (; x < width; x += 8)
      out[x / 8] = PackPixels(colour + 4 * x, alpha + x, std::min<uint32_t>(8, width - x), threshold + x % 32);
  }
}

// Draws page `index` of the drawer's document into `out`, at most
// `maxWidth` pixels of it from the left edge.
int DrawPage(TDrawer& drawer, int index, double dpiX, double dpiY, uint32_t maxWidth, TFaxPageImage& out) {
  PDFDoc& doc = *drawer.doc;
  const int number = index + 1;
  if (!drawer.device || !doc.getPage(number)) return -ecDocumentDamaged;
  // Points, turned as the page is shown.
  const int rotate = doc.getPageRotate(number);
  const bool turned = rotate == 90 || rotate == 270;
  const double shownWidth = turned ? doc.getPageCropHeight(number) : doc.getPageCropWidth(number);
  const double shownHeight = turned ? doc.getPageCropWidth(number) : doc.getPageCropHeight(number);
  const bool landscape = shownWidth > shownHeight;
  const double widthPt = landscape ? shownHeight : shownWidth;
  const double heightPt = landscape ? shownWidth : shownHeight;
  const double w = widthPt * dpiX / 72.0, h = heightPt * dpiY / 72.0;
  if (!(w >= 1 && h >= 1 && w <= kMaxPagePixels && h <= kMaxPagePixels)) return -ecDocumentDamaged;
  // The resolutions are those of the bitmap Poppler draws, turned.  A
  // landscape page is turned a quarter to the left.
  const int drawWidth = std::min(int(w + 0.5), int(maxWidth));
  if (landscape)
    doc.displayPageSlice(drawer.device.get(), number, dpiX, dpiY, 270, false, true, false, -1, -1, -1, -1);
  else
    doc.displayPageSlice(drawer.device.get(), number, dpiX, dpiY, 0, false, true, false, 0, 0, drawWidth,
                         int(h + 0.5));
  const SplashBitmap* image = drawer.device->getBitmap();
  if (!image || image->getMode() != splashModeXBGR8 || !image->getAlphaPtr() || image->getWidth() < 1 ||
      image->getHeight() < 1)
    return -ecDocumentDamaged;
  ToFaxPage(*image, std::min<uint32_t>(uint32_t(image->getWidth()), maxWidth), out);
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
    std::unique_ptr<PDFDoc> first = Load(name);
    if (!first->isOk()) return first->getErrorCode() == errEncrypted ? -ecDocumentEncrypted : -ecDocumentDamaged;
    count_ = std::max(first->getNumPages(), 0);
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
      std::shared_ptr<PDFDoc> doc(w == 0 ? std::move(first_) : nullptr);
      workers_.emplace_back([this, w, n, doc] { Work(w, n, doc); });
    }
  }

  void Work(unsigned w, unsigned n, std::shared_ptr<PDFDoc> doc) {
    if (!doc) doc = Load(name_);
    TDrawer drawer(std::move(doc));
    for (int p = int(w); p < count_; p += int(n)) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_.wait(lock, [&] { return stop_ || p < next_ + kAheadPerThread * int(n); });
        if (stop_) return;
      }
      TDrawn drawn;
      drawn.rc = DrawPage(drawer, p, dpiX_, dpiY_, maxWidth_, drawn.image);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[p] = std::move(drawn);
      }
      ready_.notify_all();
    }
  }

  unsigned wantThreads_;
  std::string name_;
  std::unique_ptr<PDFDoc> first_;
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
  SetPdfRendererFactory([] { return MakePopplerPdfRenderer(); });
}

}  // namespace qv
