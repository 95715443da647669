// The fax viewer control: opening, page changes through the page loader,
// painting, scrolling, the keyboard, marking with the mouse, copying and
// dropped files.
#include "faxdoc/qt/faxviewer.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>

#include "faxdoc/apffile.h"
#include "faxdoc/faxraiser.h"

namespace qv {

namespace {

std::string LocalName(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The first local file of a drag, or an empty string.
QString DroppedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return QString();
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return QString();
}

// How far past an edge the pointer is before auto-scroll takes two steps.
constexpr int kAutoScrollFar = 20;
constexpr int kAutoScrollMs = 50;
// A page step is this many scroll steps.
constexpr int kPageSteps = 10;

}  // namespace

TQvCustomFaxViewer::TQvCustomFaxViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  resize(100, 50);
  SetBorderStyle(bsSingle);
  // Dropped files are taken whatever AcceptDragged says.
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  // Painting covers every pixel: the page, the paper colour beyond it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  autoScrollTimer_.setInterval(kAutoScrollMs);
  connect(&autoScrollTimer_, &QTimer::timeout, this, &TQvCustomFaxViewer::AutoScroll);
  connect(&loader_, &TFaxPageLoader::PageLoaded, this, &TQvCustomFaxViewer::PageLoaded);
  loader_.SetRows(RowOptions());
  UpdateScrollBars();
}

TQvCustomFaxViewer::~TQvCustomFaxViewer() { EndMarking(); }

// --- Opening and page changes -------------------------------------------

int TQvCustomFaxViewer::qvwViewSetFile(const QString& fileName) {
  if (fileName.isEmpty()) {
    CloseFile();
    return 0;
  }
  const std::string name = LocalName(fileName);
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) return -ecFileNotFound;
  if (!IsAPFFile(name)) return -ecNotAPFFile;
  CloseFile();
  openFile_ = fileName;
  viewport()->update();
  TFaxFileHeader header;
  if (const int rc = ReadFaxHeader(name, header); rc != 0) {
    CloseFile();
    return rc;
  }
  pageCount_ = header.PageCount;
  rotation_ = 0;
  scale_ = TViewScale{};
  loader_.SetFile(name);
  loader_.SetRotation(0);
  loader_.SetScale(scale_);
  loader_.SetKeep(loadWholeFax_ ? 0 : TFaxPageLoader::kDefaultKeep);
  // Page 1 now, so that a file whose pages cannot be read fails here; the
  // others when asked for (or all now with LoadWholeFax).
  SetBusy(true);
  int rc = 0;
  const int last = loadWholeFax_ ? std::max(pageCount_, 1) : 1;
  for (int p = 1; p <= last && rc == 0; ++p) rc = loader_.LoadNow(p).Error;
  SetBusy(false);
  if (rc != 0) {
    CloseFile();
    return rc;
  }
  currentPage_ = 1;
  ShowPage();
  return 0;
}

void TQvCustomFaxViewer::CloseFile() {
  EndMarking();
  markValid_ = false;
  loader_.Clear();
  loader_.SetPinned(0);
  openFile_.clear();
  pageCount_ = 0;
  currentPage_ = 0;
  SetBusy(false);
  UpdateScrollBars();
  viewport()->update();
}

void TQvCustomFaxViewer::Fail(int code) {
  CloseFile();
  emit OnViewerError(code);
}

TViewerPage* TQvCustomFaxViewer::Current() const {
  if (currentPage_ == 0) return nullptr;
  TViewerPage* page = loader_.Find(currentPage_);
  return page && page->Error == 0 ? page : nullptr;
}

bool TQvCustomFaxViewer::PageReady() const {
  const TViewerPage* page = Current();
  return page && page->Rotation == rotation_ && page->DisplayScale == scale_;
}

void TQvCustomFaxViewer::ShowPage() {
  if (currentPage_ == 0) return;
  EndMarking();
  markValid_ = false;
  loader_.SetPinned(currentPage_);
  TViewerPage* page = loader_.Ready(currentPage_);
  if (page && page->Error != 0) {
    Fail(page->Error);
    return;
  }
  if (page) pageFlags_ = page->PageFlags;
  SetBusy(page == nullptr);
  UpdateScrollBars();
  ScrollTo(0, 0);
  viewport()->update();
  // The page itself first (when it is not decoded yet), then the pages a
  // reader turns to next.
  std::vector<int> wanted;
  for (int p : {currentPage_, currentPage_ + 1, currentPage_ - 1, currentPage_ + 2})
    if (p >= 1 && p <= pageCount_) wanted.push_back(p);
  loader_.Request(wanted);
  emit OnPageChange();
}

void TQvCustomFaxViewer::PageLoaded(int page) {
  if (page != currentPage_ || !busy_) return;
  TViewerPage* p = loader_.Ready(page);
  if (!p) return;
  if (p->Error != 0) {
    Fail(p->Error);
    return;
  }
  pageFlags_ = p->PageFlags;
  SetBusy(false);
  UpdateScrollBars();
  ScrollTo(0, 0);
  viewport()->update();
}

void TQvCustomFaxViewer::ReloadPage() {
  loader_.SetRows(RowOptions());
  if (currentPage_ == 0) return;
  SetBusy(true);
  int rc = 0;
  const int first = loadWholeFax_ ? 1 : currentPage_;
  const int last = loadWholeFax_ ? pageCount_ : currentPage_;
  for (int p = first; p <= last && rc == 0; ++p) rc = loader_.LoadNow(p).Error;
  SetBusy(false);
  if (rc != 0) {
    Fail(rc);
    return;
  }
  if (!updateLocked_) ShowPage();
}

int TQvCustomFaxViewer::qvwViewGotoPage(int page) {
  if (page < 1 || page > pageCount_) return -ecBadArgument;
  currentPage_ = page;
  ShowPage();
  return 0;
}

void TQvCustomFaxViewer::qvwViewEndUpdate() {
  updateLocked_ = false;
  ShowPage();
}

// --- Settings -------------------------------------------------------------

void TQvCustomFaxViewer::qvwViewSetFG(QColor ink) {
  ink_ = ink;
  viewport()->update();
}

void TQvCustomFaxViewer::qvwViewSetBG(QColor paper) {
  paper_ = paper;
  viewport()->update();
}

void TQvCustomFaxViewer::qvwViewSetScale(uint32_t horizMult, uint32_t horizDiv, uint32_t vertMult,
                                         uint32_t vertDiv) {
  scale_ = TViewScale::Make(horizMult, horizDiv, vertMult, vertDiv);
  loader_.SetScale(scale_);
  if (!updateLocked_) ShowPage();
}

void TQvCustomFaxViewer::SetScaleAround(const TViewScale& scale, QPoint anchor) {
  // The page point under the anchor, in page pixels, before the change.
  const double px = (anchor.x() + horizontalScrollBar()->value()) * double(scale_.HorizDiv) / scale_.HorizMult;
  const double py = (anchor.y() + verticalScrollBar()->value()) * double(scale_.VertDiv) / scale_.VertMult;
  scale_ = scale;
  loader_.SetScale(scale_);
  if (currentPage_ == 0) return;
  TViewerPage* page = loader_.Ready(currentPage_);
  if (page && page->Error != 0) {
    Fail(page->Error);
    return;
  }
  UpdateScrollBars();
  ScrollTo(int(px * scale_.HorizMult / scale_.HorizDiv) - anchor.x(),
           int(py * scale_.VertMult / scale_.VertDiv) - anchor.y());
  viewport()->update();
}

void TQvCustomFaxViewer::qvwViewSetScroll(int horizStep, int vertStep) {
  if (horizStep > 0) stepH_ = horizStep;
  if (vertStep > 0) stepV_ = vertStep;
  UpdateScrollBars();
}

int TQvCustomFaxViewer::qvwViewSetWhitespace(uint32_t from, uint32_t to) {
  if (const int rc = CheckWhitespace(from, to); rc != 0) return rc;
  whitespaceFromSet_ = from;
  whitespaceToSet_ = to;
  ReloadPage();
  return 0;
}

int TQvCustomFaxViewer::qvwViewSetAutoScale(int mode) {
  if (mode != kViewerAutoScaleNone && mode != kViewerAutoScaleDoubleHeight && mode != kViewerAutoScaleHalfWidth)
    return -ecBadArgument;
  autoScale_ = mode;
  ReloadPage();
  return 0;
}

TRowOptions TQvCustomFaxViewer::RowOptions() const {
  TRowOptions rows;
  rows.WhitespaceFrom = whitespaceFromSet_;
  rows.WhitespaceTo = whitespaceToSet_;
  rows.DoubleHeight = autoScale_ == kViewerAutoScaleDoubleHeight;
  rows.HalfWidth = autoScale_ == kViewerAutoScaleHalfWidth;
  return rows;
}

int TQvCustomFaxViewer::qvwViewSetRotation(int rotation) {
  if (rotation < 0 || rotation > 3) return -ecBadArgument;
  rotation_ = rotation;
  loader_.SetRotation(rotation);
  if (currentPage_ == 0) return 0;
  // Kept pages are turned by the change from their own rotation; with the
  // whole fax loaded that is every page, now.
  if (loadWholeFax_) {
    for (int p = 1; p <= pageCount_; ++p) {
      const TViewerPage* page = loader_.Ready(p);
      if (page && page->Error != 0) {
        const int rc = page->Error;
        Fail(rc);
        return rc;
      }
    }
  }
  const TViewerPage* page = loader_.Ready(currentPage_);
  if (page && page->Error != 0) {
    const int rc = page->Error;
    Fail(rc);
    return rc;
  }
  if (!updateLocked_) ShowPage();
  return 0;
}

int TQvCustomFaxViewer::qvwViewSetLoadWholeFax(bool on) {
  loadWholeFax_ = on;
  if (!on) {
    loader_.SetKeep(TFaxPageLoader::kDefaultKeep);
    loader_.KeepOnly(currentPage_);
    return 0;
  }
  loader_.SetKeep(0);
  if (currentPage_ == 0) return 0;
  SetBusy(true);
  int rc = 0;
  for (int p = 1; p <= pageCount_ && rc == 0; ++p) rc = loader_.LoadNow(p).Error;
  SetBusy(Current() == nullptr);
  if (rc != 0) CloseFile();
  return rc;
}

void TQvCustomFaxViewer::qvwViewSetDesignMode(const QString& name) {
  designName_ = name;
  viewport()->update();
}

QImage TQvCustomFaxViewer::qvwViewGetBitmap(int page, QSize* size, int* error) {
  auto fail = [&](int code) {
    if (error) *error = code;
    if (size) *size = QSize();
    return QImage();
  };
  if (page < 1 || page > pageCount_) return fail(-ecBadArgument);
  QImage image;
  if (TViewerPage* kept = loader_.Find(page); kept && kept->Error == 0 && kept->Rotation == rotation_) {
    image = BitmapToMonoImage(kept->Bitmap);
  } else {
    TViewerPage prepared;
    if (const int rc = PrepareViewerPage(LocalName(openFile_), uint32_t(page), RowOptions(), rotation_,
                                         TViewScale{}, prepared);
        rc != 0)
      return fail(rc);
    pageFlags_ = prepared.PageFlags;
    image = BitmapToMonoImage(prepared.Bitmap);
  }
  if (error) *error = 0;
  if (size) *size = image.size();
  return image;
}

QRect TQvCustomFaxViewer::qvwViewGetPageDim() const {
  const QSize s = BitmapSize();
  return QRect(0, 0, s.width(), s.height());
}

QSize TQvCustomFaxViewer::BitmapSize() const {
  const TViewerPage* page = Current();
  return page ? QSize(int(page->Bitmap.Width()), int(page->Bitmap.Height())) : QSize(0, 0);
}

QSize TQvCustomFaxViewer::DisplaySize() const {
  const TViewerPage* page = Current();
  if (!page) return QSize(0, 0);
  return QSize(int(scale_.Width(page->Bitmap.Width())), int(scale_.Height(page->Bitmap.Height())));
}

// --- Properties -----------------------------------------------------------

void TQvCustomFaxViewer::SetBorderStyle(TViewerBorderStyle style) {
  borderStyle_ = style;
  setFrameStyle(style == bsSingle ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

void TQvCustomFaxViewer::SetScaling(bool on) {
  scaling_ = on;
  ApplyScaleProperty();
}

void TQvCustomFaxViewer::SetFactor(int index, uint32_t value) {
  if (value == 0) return;
  factors_[index] = value;
  if (scaling_) ApplyScaleProperty();
}

void TQvCustomFaxViewer::ApplyScaleProperty() {
  if (scaling_) qvwViewSetScale(factors_[0], factors_[1], factors_[2], factors_[3]);
  else qvwViewSetScale(1, 1, 1, 1);
}

void TQvCustomFaxViewer::SetAutoScaleMode(TAutoScaleMode mode) {
  autoScaleMode_ = mode;
  qvwViewSetAutoScale(mode == TAutoScaleMode::asDoubleHeight ? kViewerAutoScaleDoubleHeight
                      : mode == TAutoScaleMode::asHalfWidth  ? kViewerAutoScaleHalfWidth
                                                             : kViewerAutoScaleNone);
}

void TQvCustomFaxViewer::SetWhitespaceCompression(bool on) {
  whitespaceCompression_ = on;
  ApplyWhitespaceProperty();
}

void TQvCustomFaxViewer::SetWhitespaceFrom(uint32_t n) {
  whitespaceFrom_ = n;
  ApplyWhitespaceProperty();
}

void TQvCustomFaxViewer::SetWhitespaceTo(uint32_t n) {
  whitespaceTo_ = n;
  ApplyWhitespaceProperty();
}

void TQvCustomFaxViewer::ApplyWhitespaceProperty() {
  // A pair being typed in one value at a time may be invalid for a while:
  // the decoder keeps compression off until it is valid.
  uint32_t from = 0, to = 0;
  if (whitespaceCompression_ && CheckWhitespace(whitespaceFrom_, whitespaceTo_) == 0) {
    from = whitespaceFrom_;
    to = whitespaceTo_;
  }
  if (from != whitespaceFromSet_ || to != whitespaceToSet_) qvwViewSetWhitespace(from, to);
}

void TQvCustomFaxViewer::SetLoadWholeFax(bool on) {
  if (const int rc = qvwViewSetLoadWholeFax(on); rc != 0) RaiseFaxDocError(rc);
}

void TQvCustomFaxViewer::SetFileName(const QString& name) {
  rotation_ = 0;
  loader_.SetRotation(0);
  std::fill(std::begin(factors_), std::end(factors_), 1u);
  const int rc = qvwViewSetFile(name);
  if (rc == 0) {
    fileName_ = name;
    return;
  }
  if (openFile_.isEmpty()) fileName_.clear();
  RaiseFaxDocError(rc);
}

void TQvCustomFaxViewer::SetRotation(int rotation) {
  if (const int rc = qvwViewSetRotation(rotation); rc != 0) RaiseFaxDocError(rc);
}

void TQvCustomFaxViewer::SetActivePage(int page) {
  if (page == currentPage_) return;
  if (page < 1 || page > pageCount_) RaiseFaxDocError(-ecBadArgument);
  qvwViewGotoPage(page);
}

QSize TQvCustomFaxViewer::PageExtent() const { return BitmapSize(); }

void TQvCustomFaxViewer::FirstPage() {
  if (currentPage_ != 0) SetActivePage(1);
}

void TQvCustomFaxViewer::LastPage() {
  if (currentPage_ != 0) SetActivePage(pageCount_);
}

void TQvCustomFaxViewer::NextPage() {
  if (currentPage_ != 0 && currentPage_ < pageCount_) SetActivePage(currentPage_ + 1);
}

void TQvCustomFaxViewer::PrevPage() {
  if (currentPage_ > 1) SetActivePage(currentPage_ - 1);
}

// --- Marking and copying --------------------------------------------------

int TQvCustomFaxViewer::qvwViewSelectAll() {
  if (!Current()) return -ecNoImageLoaded;
  return qvwViewSelect(QRect(QPoint(0, 0), BitmapSize()));
}

int TQvCustomFaxViewer::qvwViewSelect(const QRect& pageRect) {
  if (!Current()) return -ecNoImageLoaded;
  mark_ = pageRect.normalized() & QRect(QPoint(0, 0), BitmapSize());
  markValid_ = !mark_.isEmpty();
  viewport()->update();
  return 0;
}

int TQvCustomFaxViewer::qvwViewCopy() {
  const TViewerPage* page = Current();
  if (!page) return -ecNoImageLoaded;
  if (!markValid_ || mark_.isEmpty()) return -ecNoImageBlockMarked;
  QImage block = BitmapToMonoImage(page->Bitmap).copy(mark_);
  if (block.isNull()) return -ecOutOfMemory;
  QGuiApplication::clipboard()->setImage(block);
  return 0;
}

QPoint TQvCustomFaxViewer::PagePoint(QPoint viewportPos) const {
  const QSize size = BitmapSize();
  const int64_t dx = int64_t(viewportPos.x()) + horizontalScrollBar()->value();
  const int64_t dy = int64_t(viewportPos.y()) + verticalScrollBar()->value();
  const int64_t x = dx < 0 ? 0 : dx * scale_.HorizDiv / scale_.HorizMult;
  const int64_t y = dy < 0 ? 0 : dy * scale_.VertDiv / scale_.VertMult;
  return QPoint(int(std::min<int64_t>(x, size.width())), int(std::min<int64_t>(y, size.height())));
}

QRect TQvCustomFaxViewer::DisplayRect(const QRect& pageRect) const {
  const int x0 = int(scale_.Width(uint32_t(pageRect.left())));
  const int y0 = int(scale_.Height(uint32_t(pageRect.top())));
  const int x1 = std::max(x0 + 1, int(scale_.Width(uint32_t(pageRect.left() + pageRect.width()))));
  const int y1 = std::max(y0 + 1, int(scale_.Height(uint32_t(pageRect.top() + pageRect.height()))));
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

void TQvCustomFaxViewer::UpdateMark(QPoint corner) {
  // Kept normalised: the dragged corner may pass the anchor either way.
  const int x0 = std::min(anchor_.x(), corner.x()), x1 = std::max(anchor_.x(), corner.x());
  const int y0 = std::min(anchor_.y(), corner.y()), y1 = std::max(anchor_.y(), corner.y());
  mark_ = QRect(x0, y0, x1 - x0, y1 - y0);
  markValid_ = true;
  viewport()->update();
}

void TQvCustomFaxViewer::EndMarking() {
  marking_ = false;
  autoScrollTimer_.stop();
}

void TQvCustomFaxViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !Current()) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  markValid_ = false;
  anchor_ = PagePoint(event->position().toPoint());
  lastMousePos_ = event->position().toPoint();
  marking_ = true;
  UpdateMark(anchor_);
}

void TQvCustomFaxViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!marking_) return;
  lastMousePos_ = event->position().toPoint();
  UpdateMark(PagePoint(lastMousePos_));
  // Outside the window the timer scrolls toward the pointer.
  if (viewport()->rect().contains(lastMousePos_)) autoScrollTimer_.stop();
  else if (!autoScrollTimer_.isActive()) autoScrollTimer_.start();
}

void TQvCustomFaxViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (!marking_ || event->button() != Qt::LeftButton) return;
  EndMarking();
  // A mark of a single point (pressed and released in one place) is none.
  if (mark_.isEmpty()) markValid_ = false;
  viewport()->update();
}

void TQvCustomFaxViewer::AutoScroll() {
  if (!marking_) {
    autoScrollTimer_.stop();
    return;
  }
  const QRect area = viewport()->rect();
  auto step = [](int outside, int size) { return outside > kAutoScrollFar ? 2 * size : size; };
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  const QPoint p = lastMousePos_;
  if (p.x() < area.left()) h->setValue(h->value() - step(area.left() - p.x(), stepH_));
  else if (p.x() > area.right()) h->setValue(h->value() + step(p.x() - area.right(), stepH_));
  if (p.y() < area.top()) v->setValue(v->value() - step(area.top() - p.y(), stepV_));
  else if (p.y() > area.bottom()) v->setValue(v->value() + step(p.y() - area.bottom(), stepV_));
  // The mark reaches the window edge nearest the pointer.
  const QPoint edge(std::clamp(p.x(), area.left(), area.right() + 1), std::clamp(p.y(), area.top(), area.bottom() + 1));
  UpdateMark(PagePoint(edge));
}

// --- Painting and scrolling -----------------------------------------------

void TQvCustomFaxViewer::UpdateScrollBars() {
  const QSize shown = DisplaySize();
  const QSize area = viewport()->size();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, std::max(0, shown.width() - area.width()));
  v->setRange(0, std::max(0, shown.height() - area.height()));
  h->setSingleStep(stepH_);
  v->setSingleStep(stepV_);
  h->setPageStep(kPageSteps * stepH_);
  v->setPageStep(kPageSteps * stepV_);
}

void TQvCustomFaxViewer::ScrollTo(int x, int y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

void TQvCustomFaxViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TQvCustomFaxViewer::scrollContentsBy(int dx, int dy) {
  // Moves what is on screen and repaints the uncovered strip (the whole
  // window when the move is larger than it).
  if (std::abs(dx) >= viewport()->width() || std::abs(dy) >= viewport()->height()) viewport()->update();
  else viewport()->scroll(dx, dy);
}

void TQvCustomFaxViewer::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  if (!designName_.isEmpty()) {
    painter.fillRect(exposed, paper_);
    painter.setPen(ink_);
    painter.drawText(QPoint(3, 3 + painter.fontMetrics().ascent()), designName_);
    return;
  }
  QRect pageArea;
  TViewerPage* page = Current();
  if (page && !page->Display.isNull()) {
    if (page->Ink != ink_.rgb() || page->Paper != paper_.rgb()) {
      ColourDisplayImage(page->Display, ink_, paper_);
      page->Ink = ink_.rgb();
      page->Paper = paper_.rgb();
    }
    const QPoint origin(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    pageArea = QRect(origin, page->Display.size());
    const QRect draw = pageArea & exposed;
    if (!draw.isEmpty()) painter.drawImage(draw, page->Display, draw.translated(-origin));
    if (markValid_ && !mark_.isEmpty()) {
      const QRect shown = DisplayRect(mark_).translated(origin) & exposed;
      painter.setCompositionMode(QPainter::RasterOp_NotDestination);
      painter.fillRect(shown, Qt::black);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
  }
  for (const QRect& r : QRegion(exposed).subtracted(QRegion(pageArea))) painter.fillRect(r, paper_);
}

void TQvCustomFaxViewer::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy && busyCursor_ != Qt::ArrowCursor) viewport()->setCursor(busyCursor_);
  else viewport()->unsetCursor();
}

// --- Keyboard, wheel, drops -----------------------------------------------

void TQvCustomFaxViewer::keyPressEvent(QKeyEvent* event) {
  if (marking_) return;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  const int times = ctrl ? kPageSteps : 1;
  switch (event->key()) {
    case Qt::Key_PageUp:
      if (ctrl) v->setValue(0);
      else PrevPage();
      break;
    case Qt::Key_PageDown:
      if (ctrl) v->setValue(v->maximum());
      else NextPage();
      break;
    case Qt::Key_Home:
      if (!ctrl) h->setValue(0);
      else if (currentPage_ == 1) ScrollTo(0, 0);
      else FirstPage();
      break;
    case Qt::Key_End:
      if (!ctrl) h->setValue(h->maximum());
      else if (currentPage_ == pageCount_) ScrollTo(0, 0);
      else LastPage();
      break;
    case Qt::Key_Left: h->setValue(h->value() - times * stepH_); break;
    case Qt::Key_Right: h->setValue(h->value() + times * stepH_); break;
    case Qt::Key_Up: v->setValue(v->value() - times * stepV_); break;
    case Qt::Key_Down: v->setValue(v->value() + times * stepV_); break;
    default: event->ignore(); return;
  }
  event->accept();
}

void TQvCustomFaxViewer::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // High-resolution wheels send parts of a notch.
  wheelPending_ += event->angleDelta().y();
  const int steps = wheelPending_ / QWheelEvent::DefaultDeltasPerStep;
  wheelPending_ %= QWheelEvent::DefaultDeltasPerStep;
  if (steps != 0) emit OnWheelZoom(steps, event->position().toPoint());
  event->accept();
}

void TQvCustomFaxViewer::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TQvCustomFaxViewer::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TQvCustomFaxViewer::dropEvent(QDropEvent* event) {
  const QString file = DroppedFile(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  QString shown = file;
  if (ImportDropped && !IsAPFFile(LocalName(file))) {
    const QString apf = ImportDropped(file);
    if (!apf.isEmpty()) shown = apf;
  }
  const int rc = qvwViewSetFile(shown);
  if (rc != 0) {
    emit OnViewerError(rc);
    return;
  }
  fileName_ = shown;
  emit OnDropFile(file);
}

}  // namespace qv
