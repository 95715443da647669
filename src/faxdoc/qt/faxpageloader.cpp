// Viewer pages: decode, turn, draw at the display scale; kept in a bounded
// store and prepared ahead on one worker thread.
#include "faxdoc/qt/faxpageloader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "faxdoc/faxerrors.h"
#include "faxdoc/pagerotate.h"
#include "faxdoc/unpacker.h"

namespace qv {

namespace {

// Source bounds [b[i], b[i + 1]) of each of `out` destination pixels from
// `in` source pixels, at least one source pixel each.
std::vector<uint32_t> Bounds(uint32_t in, uint32_t out) {
  // Holds out + 1 bounds, and the last one is always exactly `in`; the product is taken in 64 bits
  // so that i * in cannot overflow 32 bits. For example, in = 10 and out = 4 give 0, 2, 5, 7, 10.
  std::vector<uint32_t> b(size_t(out) + 1);
  for (uint64_t i = 0; i <= out; ++i) b[i] = uint32_t(i * in / out);
  return b;
}

// Enlarging (or 1/1 on one axis, enlarging on the other): each displayed
// pixel takes the page pixel it falls on.
QImage NearestMono(const TFaxPageImage& bitmap, uint32_t w, uint32_t h) {
  QImage image(int(w), int(h), QImage::Format_Mono);
  // A QImage that cannot be allocated comes back null; it is passed on unchanged, and the callers
  // report it as -ecOutOfMemory.
  if (image.isNull()) return image;
  std::vector<uint32_t> sx(w);
  // Each displayed column's source column is worked out once for the whole image. For example, at
  // 1728 to 3456, display columns 2 and 3 both take page column 1.
  for (uint64_t x = 0; x < w; ++x) sx[x] = uint32_t(x * bitmap.Width() / w);
  int lastSource = -1;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t sy = uint32_t(uint64_t(y) * bitmap.Height() / h);
    uchar* dst = image.scanLine(int(y));
    // When enlarging vertically, consecutive display rows can share a source row, and such a row
    // is copied from the one above. lastSource starts at -1, so row 0 is always built and y - 1 is
    // never read below zero.
    if (int(sy) == lastSource) {
      std::memcpy(dst, image.constScanLine(int(y) - 1), size_t(image.bytesPerLine()));
      continue;
    }
    lastSource = int(sy);
    // Clearing the whole line first leaves the padding bits past w at zero, so that only ink bits
    // are ever set.
    std::memset(dst, 0, size_t(image.bytesPerLine()));
    const uint8_t* src = bitmap.Row(sy);
    for (uint32_t x = 0; x < w; ++x)
      if ((src[sx[x] >> 3] << (sx[x] & 7)) & 0x80) dst[x >> 3] |= uchar(0x80u >> (x & 7));
  }
  return image;
}

// Shrinking: each displayed pixel gets the share of ink of the page pixels
// it stands for, 0 (paper) to 255 (all ink).
QImage CoverageIndexed8(const TFaxPageImage& bitmap, uint32_t w, uint32_t h) {
  // The Indexed8 index holds the coverage value; its colours come later from ColourDisplayImage.
  QImage image(int(w), int(h), QImage::Format_Indexed8);
  if (image.isNull()) return image;
  // One byte per page pixel of a row: 8 bytes out of each source byte.
  static const auto kExpand = [] {
    // Maps a byte to its eight bits, most significant first, as 0/1 bytes; 0xA0 becomes
    // 1,0,1,0,0,0,0,0. The table is a function-local static, so it is built once, even when the
    // worker thread is the first to get here.
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) t[size_t(b)][size_t(i)] = uint8_t((b >> (7 - i)) & 1);
    return t;
  }();
  const std::vector<uint32_t> bx = Bounds(bitmap.Width(), w);
  const std::vector<uint32_t> by = Bounds(bitmap.Height(), h);
  // Shrinking across, every page column belongs to one displayed column:
  // only the ink is visited, which on a fax page is a small part.
  const bool shrinkAcross = w <= bitmap.Width();
  std::vector<uint32_t> columnOf;
  if (shrinkAcross) {
    // Sized to whole stride bytes, so that padding bits beyond the last bound still index inside
    // the vector; those columns default to the last displayed column.
    columnOf.resize(size_t(bitmap.Stride()) * 8, w - 1);
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t sx = bx[x]; sx < bx[x + 1]; ++sx) columnOf[sx] = x;
  }
  // Scratch space for the expanded row; it is used only when enlarging across (w > Width) while
  // shrinking vertically.
  std::vector<uint8_t> pixels(bitmap.Stride() * 8);
  // Ink count per displayed column, summed over all source rows of the current display row.
  std::vector<uint32_t> ink(w);
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(ink.begin(), ink.end(), 0);
    // The max gives at least one source row when this axis enlarges. For example, with height 1000
    // and h = 2000, y = 0 has by = 0, 0, so it reads row 0 alone.
    const uint32_t y0 = by[y], y1 = std::max(by[y] + 1, by[y + 1]);
    for (uint32_t sy = y0; sy < y1; ++sy) {
      const uint8_t* src = bitmap.Row(sy);
      if (shrinkAcross) {
        for (size_t i = 0; i < bitmap.Stride(); ++i) {
          // Zero bytes are skipped without looking at their bits, so a mostly white fax row costs
          // little.
          if (src[i] == 0) continue;
          for (uint32_t bit = 0; bit < 8; ++bit)
            if ((src[i] << bit) & 0x80) ++ink[columnOf[i * 8 + bit]];
        }
        continue;
      }
      bool any = false;
      for (size_t i = 0; i < bitmap.Stride(); ++i) {
        std::memcpy(&pixels[i * 8], kExpand[src[i]].data(), 8);
        any |= src[i] != 0;
      }
      // A row with no ink adds nothing to any column, so its per-column sums are skipped.
      if (!any) continue;
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t x0 = bx[x], x1 = std::max(bx[x] + 1, bx[x + 1]);
        uint32_t n = 0;
        for (uint32_t sx = x0; sx < x1; ++sx) n += pixels[sx];
        ink[x] += n;
      }
    }
    uchar* dst = image.scanLine(int(y));
    for (uint32_t x = 0; x < w; ++x) {
      // Uses the same at-least-one-pixel bounds as the counting, so area is never zero. For
      // example, 1728×2200 shown at 864×1100 gives area 2 × 2 = 4, and 3 inked pixels give (765 +
      // 2) / 4 = 191.
      const uint32_t area = (std::max(bx[x] + 1, bx[x + 1]) - bx[x]) * (y1 - y0);
      // Rounds to nearest; full ink (ink == area) gives exactly 255.
      dst[x] = uchar((ink[x] * 255 + area / 2) / area);
    }
  }
  return image;
}

}  // namespace

// For example, Make(2, 4, 0, 3) gives horizontal 1/2 and, with the 0 read as 1, vertical 1/3.
TViewScale TViewScale::Make(uint32_t hm, uint32_t hd, uint32_t vm, uint32_t vd) {
  auto reduce = [](uint32_t& m, uint32_t& d) {
    if (m == 0) m = 1;
    if (d == 0) d = 1;
    // Both values are at least 1 here, so the gcd is at least 1 and the divisions cannot divide by
    // zero.
    const uint32_t g = std::gcd(m, d);
    m /= g;
    d /= g;
  };
  reduce(hm, hd);
  reduce(vm, vd);
  return TViewScale{hm, hd, vm, vd};
}

QImage BitmapToMonoImage(const TFaxPageImage& bitmap) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return QImage();
  QImage image(int(bitmap.Width()), int(bitmap.Height()), QImage::Format_Mono);
  if (image.isNull()) return image;
  // Index 0 is paper (white) and index 1 is ink (black), which matches the bitmap's 1 = ink bits.
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (uint32_t y = 0; y < bitmap.Height(); ++y) {
    uchar* dst = image.scanLine(int(y));
    // Zeroes QImage's whole line, including its padding beyond the bitmap's stride, before the
    // page row is copied in.
    std::memset(dst, 0, size_t(image.bytesPerLine()));
    std::memcpy(dst, bitmap.Row(y), bitmap.Stride());
  }
  return image;
}

QImage MakeDisplayImage(const TFaxPageImage& bitmap, const TViewScale& scale) {
  const uint32_t w = scale.Width(bitmap.Width()), h = scale.Height(bitmap.Height());
  // A side that scales to zero or exceeds kMaxBitmapSide gives a null image, the same result as
  // running out of memory.
  if (w == 0 || h == 0 || w > kMaxBitmapSide || h > kMaxBitmapSide) return QImage();
  try {
    if (scale.IsOne()) return BitmapToMonoImage(bitmap);
    // Nearest pixel is used only when neither axis shrinks. A mix such as 2/1 across and 1/2 down
    // goes to the coverage path, which then expands bytes across.
    if (scale.HorizMult >= scale.HorizDiv && scale.VertMult >= scale.VertDiv) return NearestMono(bitmap, w, h);
    return CoverageIndexed8(bitmap, w, h);
  } catch (const std::bad_alloc&) {
    return QImage();
  }
}

void ColourDisplayImage(QImage& display, QColor ink, QColor paper) {
  if (display.isNull()) return;
  if (display.format() == QImage::Format_Mono) {
    display.setColorTable({paper.rgb(), ink.rgb()});
    return;
  }
  // An Indexed8 image gets 256 entries: index i is i/255 of the way from the paper colour to the
  // ink colour.
  QList<QRgb> table(256);
  for (int i = 0; i < 256; ++i) {
    // Rounds to nearest, so the ends are exact: i = 0 gives the paper value and i = 255 gives the
    // ink value. With white paper and black ink, i = 128 gives 127.
    auto mix = [i](int p, int k) { return (p * (255 - i) + k * i + 127) / 255; };
    table[i] = qRgb(mix(paper.red(), ink.red()), mix(paper.green(), ink.green()), mix(paper.blue(), ink.blue()));
  }
  display.setColorTable(table);
}

int PrepareViewerPage(const std::string& fileName, uint32_t n, const TRowOptions& rows, int rotation,
                      const TViewScale& scale, TViewerPage& out, const std::function<bool()>& aborted) {
  // Resetting first means a reused TViewerPage carries no old image or error into this result.
  out = TViewerPage{};
  TUnpackSettings settings;
  settings.Rows = rows;
  TUnpackHooks hooks;
  hooks.Aborted = aborted;
  TFaxPageHeader header;
  TFaxPageImage decoded;
  int rc = 0;
  try {
    rc = UnpackPageImage(fileName, n, settings, decoded, hooks, &header);
  } catch (const std::bad_alloc&) {
    rc = -ecOutOfMemory;
  }
  // A page that decoded but is no longer wanted is not turned or drawn. It returns 1 with `out`
  // left cleared, which Run reads as given up.
  if (rc == 0 && aborted && aborted()) return 1;
  // The flags are copied even when decoding failed, so a failed page still reports whatever header
  // was read.
  out.PageFlags = header.PageFlags;
  if (rc == 0 && rotation % 4 != 0) {
    TFaxPageImage turned;
    rc = RotateFaxImage(decoded, rotation, turned);
    if (rc == 0) decoded = std::move(turned);
  }
  if (rc != 0) {
    out.Error = rc;
    return rc;
  }
  out.Bitmap = std::move(decoded);
  out.Rotation = rotation;
  out.DisplayScale = scale;
  out.Display = MakeDisplayImage(out.Bitmap, scale);
  // A null display for a non-empty bitmap means the drawing failed, whether from memory or from
  // the side limit, and it is recorded as -ecOutOfMemory.
  if (out.Display.isNull() && out.Bitmap.Height() > 0 && out.Bitmap.Width() > 0) out.Error = -ecOutOfMemory;
  return out.Error;
}

TFaxPageLoader::TFaxPageLoader(QObject* parent) : QObject(parent) {
  // The thread starts in the constructor body, after every member has been built. Run waits on cv_
  // until a request or stop arrives.
  worker_ = std::thread([this] { Run(); });
}

TFaxPageLoader::~TFaxPageLoader() {
  {
    std::lock_guard lock(mu_);
    // stop_ is set under mu_ so that Run's wait predicate cannot miss it. A page being prepared
    // sees it through Wanted in its aborted callback and gives up, so join does not wait for a
    // whole decode.
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void TFaxPageLoader::SetFile(const std::string& fileName) {
  {
    std::lock_guard lock(mu_);
    fileName_ = fileName;
  }
  // The lock is released before Clear, which takes the non-recursive mu_ itself.
  Clear();
}

void TFaxPageLoader::SetRows(const TRowOptions& rows) {
  {
    std::lock_guard lock(mu_);
    rows_ = rows;
  }
  Clear();
}

void TFaxPageLoader::Clear() {
  std::lock_guard lock(mu_);
  // A new generation makes Run drop a page it is still preparing, and makes Deliver drop one
  // already posted.
  ++generation_;
  queue_.clear();
  wanted_.clear();
  posted_.clear();
  pages_.clear();
}

void TFaxPageLoader::SetRotation(int rotation) {
  std::lock_guard lock(mu_);
  // Brings any value into 0..3: -1 becomes 3 and 5 becomes 1.
  rotation_ = ((rotation % 4) + 4) % 4;
}

void TFaxPageLoader::SetScale(const TViewScale& scale) {
  std::lock_guard lock(mu_);
  scale_ = scale;
}

void TFaxPageLoader::SetKeep(size_t pages) {
  keep_ = pages;
  // A smaller limit takes effect at once; a limit of 0 returns from Trim without dropping
  // anything.
  Trim();
}

TViewerPage* TFaxPageLoader::Find(int page) {
  const auto it = pages_.find(page);
  return it == pages_.end() ? nullptr : &it->second;
}

TViewerPage* TFaxPageLoader::Ready(int page) {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return nullptr;
  TViewerPage& p = it->second;
  // Asking for a page counts as a use, which moves it to the back of Trim's eviction order.
  p.LastUse = ++useCounter_;
  // A failed page is handed back as it is and is not retried; dropping it (Clear, SetFile) is the
  // way to try again.
  if (p.Error != 0) return &p;
  if (p.Rotation != rotation_) {
    // The change from the page's rotation to the current one, in
    // clockwise quarter turns.
    TFaxPageImage turned;
    // Only the difference is applied to the kept bitmap. For example, a page kept at 1 with the
    // current rotation 3 is turned by 2.
    if (const int rc = RotateFaxImage(p.Bitmap, rotation_ - p.Rotation, turned); rc != 0) {
      p.Error = rc;
      return &p;
    }
    p.Bitmap = std::move(turned);
    p.Rotation = rotation_;
    // Nulling the display forces the redraw below at the new orientation.
    p.Display = QImage();
  }
  if (p.Display.isNull() || !(p.DisplayScale == scale_)) {
    p.Display = MakeDisplayImage(p.Bitmap, scale_);
    p.DisplayScale = scale_;
    // Zero marks the new image as not yet coloured, so its colour table gets set again.
    p.Ink = p.Paper = 0;
    // The error is stored on the page, so later calls to Ready return it at the check above
    // without redrawing.
    if (p.Display.isNull() && p.Bitmap.Width() > 0 && p.Bitmap.Height() > 0) p.Error = -ecOutOfMemory;
  }
  return &p;
}

TViewerPage& TFaxPageLoader::LoadNow(int page) {
  if (TViewerPage* kept = Ready(page)) return *kept;
  std::string fileName;
  TRowOptions rows;
  {
    std::lock_guard lock(mu_);
    fileName = fileName_;
    rows = rows_;
  }
  TViewerPage prepared;
  // The return code is not needed: a failure is kept in prepared.Error. No aborted callback is
  // passed, so this call always runs to the end.
  PrepareViewerPage(fileName, uint32_t(page), rows, rotation_, scale_, prepared);
  Store(page, std::move(prepared));
  // The page just stored has the newest LastUse, so Trim drops it only when no limit of at least
  // one page holds it.
  return *Ready(page);
}

void TFaxPageLoader::Request(const std::vector<int>& pages) {
  {
    std::lock_guard lock(mu_);
    wanted_ = pages;
    queue_.clear();
    for (int p : pages)
      if (p > 0 && !pages_.count(p) && !posted_.count(p) && p != running_) queue_.push_back(p);
  }
  cv_.notify_all();
}

void TFaxPageLoader::KeepOnly(int page) {
  for (auto it = pages_.begin(); it != pages_.end();)
    it = it->first == page ? std::next(it) : pages_.erase(it);
}

bool TFaxPageLoader::Wanted(uint64_t generation, int page) const {
  // Needs mu_ held. A page stays wanted only while not stopping, while no Clear has happened since
  // it started, and while the latest request still names it.
  return !stop_ && generation == generation_ && std::find(wanted_.begin(), wanted_.end(), page) != wanted_.end();
}

void TFaxPageLoader::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    const int page = queue_.front();
    queue_.pop_front();
    // The settings are copied under the lock so that a page is prepared with one consistent set,
    // even if the user-interface thread changes them meanwhile.
    const uint64_t generation = generation_;
    const std::string fileName = fileName_;
    const TRowOptions rows = rows_;
    const int rotation = rotation_;
    const TViewScale scale = scale_;
    // Marking the page as running keeps Request from queueing it a second time.
    running_ = page;
    lock.unlock();
    auto prepared = std::make_shared<TViewerPage>();
    // The callback takes mu_ itself; that is possible because the loop released the lock before
    // preparing.
    const int rc = PrepareViewerPage(fileName, uint32_t(page), rows, rotation, scale, *prepared, [&] {
      std::lock_guard check(mu_);
      return !Wanted(generation, page);
    });
    lock.lock();
    running_ = 0;
    if (rc == 1 || !Wanted(generation, page)) {
      // A request made while the page was running skipped it; when that
      // request still wants it, it goes first.
      if (Wanted(generation_, page) && std::find(queue_.begin(), queue_.end(), page) == queue_.end())
        queue_.push_front(page);
      continue;
    }
    // posted_ keeps Request from queueing the page again until Deliver has stored it.
    posted_.insert(page);
    // With `this` as the context, the queued call runs on the loader's thread, and there touches
    // pages_. The shared_ptr carries the prepared page into the call.
    QMetaObject::invokeMethod(
        this, [this, generation, page, prepared] { Deliver(generation, page, std::move(*prepared)); },
        Qt::QueuedConnection);
  }
}

void TFaxPageLoader::Deliver(uint64_t generation, int page, TViewerPage prepared) {
  {
    std::lock_guard lock(mu_);
    // A Clear since the page started makes it stale. Clear has already emptied posted_, so there
    // is nothing to erase.
    if (generation != generation_) return;
    posted_.erase(page);
  }
  // A page that LoadNow stored meanwhile keeps its version, but the signal is still sent.
  if (!pages_.count(page)) Store(page, std::move(prepared));
  emit PageLoaded(page);
}

void TFaxPageLoader::Store(int page, TViewerPage&& prepared) {
  // A stored page is the newest use; storing a page number again replaces the old entry.
  prepared.LastUse = ++useCounter_;
  pages_[page] = std::move(prepared);
  Trim();
}

void TFaxPageLoader::Trim() {
  if (keep_ == 0) return;
  // Drops the least recently used pages, never the pinned one, until at most keep_ remain. Each
  // drop scans the whole map.
  while (pages_.size() > keep_) {
    auto oldest = pages_.end();
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
      if (it->first != pinned_ && (oldest == pages_.end() || it->second.LastUse < oldest->second.LastUse)) oldest = it;
    // Stops when nothing but the pinned page is left to drop.
    if (oldest == pages_.end()) return;
    pages_.erase(oldest);
  }
}

}  // namespace qv
