// The fax viewer control: one page of an APF file at a time, with a display
// scale, rotation in quarter turns, keyboard and mouse scrolling, a marked
// rectangle that can be copied to the clipboard as a 1-bit image, and files
// dropped onto it.
//
// The qvwView* methods are the viewer's commands, each returning 0 or a
// negative error code; the properties below them are the control's, and
// raise their failures through the installed raiser (faxraiser.h) instead.
// The control reports with three signals: OnPageChange (a page is shown),
// OnViewerError (a page could not be shown; the file has been closed) and
// OnDropFile (a dropped file was opened).
//
// Pages are decoded on demand by a TFaxPageLoader, the current one first and
// its neighbours ahead of time on a worker thread; only a few pages are kept
// unless LoadWholeFax asks for all of them.  The marked rectangle is kept in
// page pixels, so a copy holds the page's own pixels whatever the scale.
#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "faxdoc/qt/faxpageloader.h"
#include "faxdoc/unpacker.h"

namespace qv {

enum TViewerBorderStyle { bsNone, bsSingle };

// Auto-scale values of qvwViewSetAutoScale.
constexpr int kViewerAutoScaleNone = 0;
constexpr int kViewerAutoScaleDoubleHeight = 2;
constexpr int kViewerAutoScaleHalfWidth = 4;

class TQvCustomFaxViewer : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TQvCustomFaxViewer(QWidget* parent = nullptr);
  ~TQvCustomFaxViewer() override;

  // --- Commands -------------------------------------------------------
  // Opens a file: 0, -ecFileNotFound, -ecNotAPFFile (not an APF file, or a
  // page it loads cannot be decoded) or another decoding failure.  The
  // previous file stays open when the new one is missing or not an APF
  // file.  An empty name closes the file.
  int qvwViewSetFile(const QString& fileName);
  void qvwViewSetFG(QColor ink);
  void qvwViewSetBG(QColor paper);
  // Display scale; 0 is read as 1.  Shows the page again (at the top
  // left, mark cleared) unless updates are locked.
  void qvwViewSetScale(uint32_t horizMult, uint32_t horizDiv, uint32_t vertMult, uint32_t vertDiv);
  // Scroll steps in displayed pixels; 0 leaves a step unchanged.
  void qvwViewSetScroll(int horizStep, int vertStep);
  // Marks the whole page / a rectangle of page pixels (clipped to the
  // page): -ecNoImageLoaded without a page.
  int qvwViewSelectAll();
  int qvwViewSelect(const QRect& pageRect);
  // Puts the marked pixels on the clipboard as a 1-bit image:
  // -ecNoImageLoaded without a page, -ecNoImageBlockMarked without a mark.
  int qvwViewCopy();
  // Blank-line compression of the decoder: -ecBadArgument for From < To or
  // From = 0 < To.  Reloads the shown page.
  int qvwViewSetWhitespace(uint32_t from, uint32_t to);
  // Page `page` as a Format_Mono image (ink black), decoded now when it
  // is not kept; a null image on failure (*error gets the code).
  QImage qvwViewGetBitmap(int page, QSize* size = nullptr, int* error = nullptr);
  int qvwViewGetNumPages() const { return pageCount_; }
  void qvwViewStartUpdate() { updateLocked_ = true; }
  void qvwViewEndUpdate();
  // -ecBadArgument for 0 or a page above the count.
  int qvwViewGotoPage(int page);
  // The page shown, 0 without a file.
  int qvwViewGetCurPage() const { return currentPage_; }
  // Form-design display: only `name` is shown.  An empty name ends it.
  void qvwViewSetDesignMode(const QString& name);
  // Quarter turns clockwise (0-3): -ecBadArgument for another value,
  // -ecOutOfMemory when the turned page cannot be made.
  int qvwViewSetRotation(int rotation);
  // kViewerAutoScaleNone, ...DoubleHeight or ...HalfWidth; reloads the page.
  int qvwViewSetAutoScale(int mode);
  // (0, 0, width - 1, height - 1) of the current page bitmap.
  QRect qvwViewGetPageDim() const;
  // Every page decoded now (the first failure closes the file and is
  // returned), or back to decoding on demand.
  int qvwViewSetLoadWholeFax(bool on);
  void qvwViewSetBusyCursor(Qt::CursorShape cursor) { busyCursor_ = cursor; }
  // Flags of the page header last read.
  uint16_t qvwViewGetPageFlags() const { return pageFlags_; }
  QString qvwViewGetFileName() const { return openFile_; }

  // --- Properties -----------------------------------------------------
  TViewerBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TViewerBorderStyle style);
  QColor FGColor() const { return ink_; }
  void SetFGColor(QColor c) { qvwViewSetFG(c); }
  QColor BGColor() const { return paper_; }
  void SetBGColor(QColor c) { qvwViewSetBG(c); }
  // The four factors reach the display while Scaling is on.
  bool Scaling() const { return scaling_; }
  void SetScaling(bool on);
  uint32_t HorizMult() const { return factors_[0]; }
  void SetHorizMult(uint32_t v) { SetFactor(0, v); }
  uint32_t HorizDiv() const { return factors_[1]; }
  void SetHorizDiv(uint32_t v) { SetFactor(1, v); }
  uint32_t VertMult() const { return factors_[2]; }
  void SetVertMult(uint32_t v) { SetFactor(2, v); }
  uint32_t VertDiv() const { return factors_[3]; }
  void SetVertDiv(uint32_t v) { SetFactor(3, v); }
  TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
  void SetAutoScaleMode(TAutoScaleMode mode);
  // The pair reaches the decoder while compression is on and it is valid.
  bool WhitespaceCompression() const { return whitespaceCompression_; }
  void SetWhitespaceCompression(bool on);
  uint32_t WhitespaceFrom() const { return whitespaceFrom_; }
  void SetWhitespaceFrom(uint32_t n);
  uint32_t WhitespaceTo() const { return whitespaceTo_; }
  void SetWhitespaceTo(uint32_t n);
  int HorizScroll() const { return stepH_; }
  void SetHorizScroll(int step) { qvwViewSetScroll(step, 0); }
  int VertScroll() const { return stepV_; }
  void SetVertScroll(int step) { qvwViewSetScroll(0, step); }
  // Kept for the form designer; the viewer takes dropped files regardless.
  bool AcceptDragged() const { return acceptDragged_; }
  void SetAcceptDragged(bool on) { acceptDragged_ = on; }
  bool LoadWholeFax() const { return loadWholeFax_; }
  // Raises a failure to decode a page.
  void SetLoadWholeFax(bool on);
  Qt::CursorShape BusyCursor() const { return busyCursor_; }
  void SetBusyCursor(Qt::CursorShape cursor) { qvwViewSetBusyCursor(cursor); }
  const QString& FileName() const { return fileName_; }
  // Opens the file (rotation back to 0, the four factors to 1) and raises
  // an opening failure; an empty name closes the file.
  void SetFileName(const QString& name);
  static QString EngineVersion() { return QStringLiteral("1.0"); }

  // Run-time operations.
  int Rotation() const { return rotation_; }
  // Raises a failure to turn the page.
  void SetRotation(int rotation);
  int ActivePage() const { return currentPage_; }
  // The current page does nothing; 0 or above TotalPages raises
  // ecBadArgument.
  void SetActivePage(int page);
  int TotalPages() const { return pageCount_; }
  // Width and height of the current page bitmap.
  QSize PageExtent() const;
  void BeginUpdate() { qvwViewStartUpdate(); }
  void EndUpdate() { qvwViewEndUpdate(); }
  // Without a file these do nothing; so do NextPage on the last page and
  // PrevPage on the first.
  void FirstPage();
  void LastPage();
  void NextPage();
  void PrevPage();

  // Beyond the window protocol: the current display scale, whether the
  // current page's pixels are ready to paint, the marked rectangle in page
  // pixels (empty without a mark), and a scale change that keeps the page
  // point under `anchor` (viewport coordinates) where it is.
  TViewScale DisplayScale() const { return scale_; }
  bool PageReady() const;
  QRect MarkedRect() const { return markValid_ ? mark_ : QRect(); }
  void SetScaleAround(const TViewScale& scale, QPoint anchor);
  // Pages the loader keeps decoded now.
  size_t PagesKept() const { return loader_.Kept(); }

  // Turns a dropped file that is not an APF file (a document, an image)
  // into one to show: that file's name, or empty when it cannot.  Without
  // it such a drop fails with 8001.
  std::function<QString(const QString& file)> ImportDropped;

 signals:
  void OnPageChange();
  void OnViewerError(int errorCode);
  void OnDropFile(const QString& fileName);
  // Ctrl+wheel: `steps` notches (positive: away from the user) over
  // viewport point `at`; the window decides the zoom.
  void OnWheelZoom(int steps, QPoint at);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CloseFile();
  // Closes the file and reports a page that could not be shown.
  void Fail(int code);
  // The current page when it is decoded.
  TViewerPage* Current() const;
  // Shows the current page from the top left with no mark; asks the loader
  // for it (and the pages around it) when it is not decoded yet.
  void ShowPage();
  void PageLoaded(int page);
  void UpdateScrollBars();
  void ReloadPage();
  void ApplyScaleProperty();
  void ApplyWhitespaceProperty();
  void SetFactor(int index, uint32_t value);
  TRowOptions RowOptions() const;
  QSize BitmapSize() const;
  QSize DisplaySize() const;
  // Page pixel boundary under a viewport point, clipped to the page.
  QPoint PagePoint(QPoint viewportPos) const;
  QRect DisplayRect(const QRect& pageRect) const;
  void UpdateMark(QPoint corner);
  void EndMarking();
  void AutoScroll();
  void SetBusy(bool busy);
  void ScrollTo(int x, int y);

  mutable TFaxPageLoader loader_;
  QString fileName_;  // the control's FileName property
  QString openFile_;  // the file the viewer has open
  int pageCount_ = 0;
  int currentPage_ = 0;
  uint16_t pageFlags_ = 0;
  QColor ink_ = Qt::black, paper_ = Qt::white;
  TViewScale scale_;
  int stepH_ = 8, stepV_ = 8;
  int rotation_ = 0;
  bool loadWholeFax_ = false;
  bool updateLocked_ = false;
  Qt::CursorShape busyCursor_ = Qt::ArrowCursor;
  bool busy_ = false;
  QString designName_;
  int autoScale_ = kViewerAutoScaleDoubleHeight;
  uint32_t whitespaceFromSet_ = 0, whitespaceToSet_ = 0;  // the pair the decoder uses

  // The mark, in page pixels [left, right) x [top, bottom).
  QRect mark_;
  bool markValid_ = false;
  bool marking_ = false;
  QPoint anchor_;           // the corner where marking started
  QPoint lastMousePos_;     // viewport coordinates
  QTimer autoScrollTimer_;
  int wheelPending_ = 0;

  // Properties.
  TViewerBorderStyle borderStyle_ = bsSingle;
  bool scaling_ = false;
  uint32_t factors_[4] = {1, 1, 1, 1};
  TAutoScaleMode autoScaleMode_ = TAutoScaleMode::asDoubleHeight;
  bool whitespaceCompression_ = false;
  uint32_t whitespaceFrom_ = 0, whitespaceTo_ = 0;
  bool acceptDragged_ = true;
};

class TQvFaxViewer : public TQvCustomFaxViewer {
  Q_OBJECT
 public:
  using TQvCustomFaxViewer::TQvCustomFaxViewer;
};

}  // namespace qv
