// Decoded pages for the fax viewer.  A page is decoded by the unpacker,
// turned by the viewer's rotation and drawn at its display scale into a
// display image; TFaxPageLoader keeps a bounded number of such pages and
// prepares the ones the viewer asks for on a worker thread, so that opening
// a long fax costs one page and paging on does not wait for the decoder.
//
// A request names the pages wanted, most wanted first; it replaces the
// previous one, and a page being decoded that is no longer wanted is given
// up at once, so that a user paging on quickly is not held up by pages
// already left behind.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "faxdoc/mhdecode.h"
#include "faxdoc/pageimage.h"

namespace qv {

// A display scale: horizontal and vertical multiplier and divisor.
struct TViewScale {
  uint32_t HorizMult = 1, HorizDiv = 1, VertMult = 1, VertDiv = 1;
  bool IsOne() const { return HorizMult == HorizDiv && VertMult == VertDiv; }
  bool operator==(const TViewScale&) const = default;
  // Reduced fractions; 0 is read as 1, a pair of equal values becomes 1/1.
  static TViewScale Make(uint32_t hm, uint32_t hd, uint32_t vm, uint32_t vd);
  // Displayed length of a bitmap length (integer multiply-divide).
  uint32_t Width(uint32_t w) const { return uint32_t(uint64_t(w) * HorizMult / HorizDiv); }
  uint32_t Height(uint32_t h) const { return uint32_t(uint64_t(h) * VertMult / VertDiv); }
};

// The page as the viewer shows it at one display scale: Format_Mono at 1/1
// and when enlarging (nearest pixel), Format_Indexed8 holding the ink
// coverage 0-255 of each displayed pixel when shrinking, so that thin
// strokes stay visible.  Colours are set by ColourDisplayImage.  A null
// image for an empty bitmap or when memory runs out.
QImage MakeDisplayImage(const TFaxPageImage& bitmap, const TViewScale& scale);
// Sets a display image's colour table: paper for no ink, ink for full
// coverage, blends in between.
void ColourDisplayImage(QImage& display, QColor ink, QColor paper);
// The bitmap as a Format_Mono image, ink black and paper white, the form
// the clipboard and the bitmap query hand out.
QImage BitmapToMonoImage(const TFaxPageImage& bitmap);

// One prepared page.
struct TViewerPage {
  int Error = 0;           // 0, or the negative code the page failed with
  TFaxPageImage Bitmap;    // the decoded page turned by Rotation (1 = ink)
  int Rotation = 0;        // quarter turns clockwise applied to Bitmap
  uint16_t PageFlags = 0;  // the page header's flags
  QImage Display;          // Bitmap at DisplayScale
  TViewScale DisplayScale;
  QRgb Ink = 0, Paper = 0;  // colours Display was last coloured with
  uint64_t LastUse = 0;
};

// Decodes page n of `fileName` with the row options, turns it and makes its
// display image.  Safe on any thread.  `aborted` is polled while decoding;
// returns 1 when it stopped the page, else 0 or the negative code (also in
// out.Error).
int PrepareViewerPage(const std::string& fileName, uint32_t n, const TRowOptions& rows, int rotation,
                      const TViewScale& scale, TViewerPage& out, const std::function<bool()>& aborted = {});

class TFaxPageLoader : public QObject {
  Q_OBJECT
 public:
  // Pages kept when no other limit is set.
  static constexpr size_t kDefaultKeep = 6;

  explicit TFaxPageLoader(QObject* parent = nullptr);
  ~TFaxPageLoader() override;

  // Each of these drops every kept page and every request.
  void SetFile(const std::string& fileName);
  void SetRows(const TRowOptions& rows);
  void Clear();

  // Kept pages are turned and redrawn when they are next asked for.
  void SetRotation(int rotation);
  void SetScale(const TViewScale& scale);
  int Rotation() const { return rotation_; }
  const TViewScale& Scale() const { return scale_; }

  // Most pages kept (0: no limit).
  void SetKeep(size_t pages);
  size_t Kept() const { return pages_.size(); }
  bool Has(int page) const { return pages_.count(page) != 0; }
  // The kept page as it is, or nullptr.
  TViewerPage* Find(int page);
  // The page the viewer shows: never dropped to make room.
  void SetPinned(int page) { pinned_ = page; }

  // The page at the current rotation and scale when it has been prepared,
  // brought up to date first (which may fail: see TViewerPage::Error);
  // nullptr while it has not.
  TViewerPage* Ready(int page);
  // Prepares the page on the calling thread (unless kept) and keeps it.
  TViewerPage& LoadNow(int page);
  // The worker prepares these pages that are not kept, in this order.
  void Request(const std::vector<int>& pages);
  // Drops every kept page except `page`.
  void KeepOnly(int page);

 signals:
  // A page asked for by Request is ready (or failed).
  void PageLoaded(int page);

 private:
  struct TJob {
    uint64_t Generation;
    int Page;
  };
  void Run();
  void Deliver(uint64_t generation, int page, TViewerPage page_);
  void Store(int page, TViewerPage&& prepared);
  void Trim();
  bool Wanted(uint64_t generation, int page) const;  // with mu_ held

  // Owned by the user-interface thread.
  std::map<int, TViewerPage> pages_;
  size_t keep_ = kDefaultKeep;
  int pinned_ = 0;
  uint64_t useCounter_ = 0;

  // Shared with the worker, under mu_.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string fileName_;
  TRowOptions rows_;
  int rotation_ = 0;
  TViewScale scale_;
  uint64_t generation_ = 0;
  std::deque<int> queue_;
  std::vector<int> wanted_;
  std::set<int> posted_;  // prepared and on their way to Deliver
  int running_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace qv
