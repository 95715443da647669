// Fax printing on QPrinter: page layout, header and footer lines, the job
// loop with its progress steps, abort, and the print log.
#include "faxdoc/qt/faxprinter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDate>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QTime>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "faxdoc/qt/faxbitmap.h"
#include "faxdoc/faxerrors.h"
#include "platform/paths.h"

namespace qv {

QString FaxPrintStepText(TFaxPrintProgress step) {
  switch (step) {
    case PrintStepIdle: return QStringLiteral("Idle");
    case PrintStepComposing: return QStringLiteral("Composing");
    case PrintStepRendering: return QStringLiteral("Rendering");
    case PrintStepSubmitting: return QStringLiteral("Submitting");
    case PrintStepConverting: return QStringLiteral("Converting");
  }
  // A value outside the listed steps gives an empty string.
  return {};
}

// A tag runs from '$' to the next space, and only its first letter counts, in either case. "PAGE:
// $P of $N" gives "PAGE: 2 of 5", "$page" gives "2", and an unknown letter or a lone '$' vanishes.
QString ReplacePrintTags(const QString& text, const TPrintTagValues& values) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    if (text[i] != u'$') {
      out += text[i++];
      continue;
    }
    qsizetype end = text.indexOf(u' ', i);
    if (end < 0) end = text.size();
    const QChar letter = i + 1 < end ? text[i + 1].toUpper() : QChar();
    if (letter == u'D') out += values.Date;
    else if (letter == u'F') out += values.FileName;
    else if (letter == u'N') out += QString::number(values.PageCount);
    else if (letter == u'P') out += QString::number(values.Page);
    else if (letter == u'T') out += values.Time;
    // Jumps to the space itself, so the next pass copies that space into the output.
    i = end;
  }
  return out;
}

QRect FaxPageRect(const QRect& printable, bool multiPage, bool landscape, int index) {
  // Edges as left, top, right, bottom (right and bottom exclusive).
  int left = printable.left(), top = printable.top();
  int right = printable.left() + printable.width(), bottom = printable.top() + printable.height();
  if (multiPage) {
    // Multi-page portrait splits into four quarters: 0 at top left, 1 top right, 2 bottom left, 3
    // bottom right. Landscape splits into two full-height halves, with even indexes on the left
    // and odd on the right.
    const int w = (right - left) / 2, h = (bottom - top) / 2;
    right = left + w;
    if (!landscape) bottom = top + h;
    const int q = index % 4;
    if (q == 1 || q == 3) {
      left += w;
      right += w;
    }
    if (!landscape && (q == 2 || q == 3)) {
      top += h;
      bottom += h;
    }
  }
  // Insets the rect by 2 on every side; QRect's bottom-right corner is inclusive, hence the extra
  // -1. For example, 1000×800 gives (2,2) to (997,797), which is 996×796.
  return QRect(QPoint(left + 2, top + 2), QPoint(right - 1 - 2, bottom - 1 - 2));
}

TFaxImagePlacement FaxImagePlacement(const QRect& rect, const QSize& bitmap, int pageWidth, TFaxPrintScale scale,
                                     int dpi) {
  TFaxImagePlacement p;
  // An empty bitmap or rect gives a default placement, and the caller skips drawing it.
  if (bitmap.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return p;
  if (scale == psFitToPage) {
    // Fax pixels: 1728 across 215 mm (8.04 per mm), rows 7.7 per mm (fine,
    // or standard made double height): a row is a little taller than a
    // pixel is wide.
    constexpr double kRowAspect = (1728.0 / 215.0) / 7.7;
    // Scales against the wider of the header's page width and the bitmap, so a narrower image
    // keeps its share of the page.
    const double width = std::max(pageWidth, bitmap.width());
    double s = 0.93 * rect.width() / width;
    // For example, a 4800×6400 rect and a 1728×2200 bitmap give s ≈ 2.583. The height 2200 × 2.583
    // × 1.044 ≈ 5932 fits, so the image is about 4464×5932.
    if (bitmap.height() * s * kRowAspect > rect.height()) s = rect.height() / (bitmap.height() * kRowAspect);
    const int w = std::max(1, int(std::floor(bitmap.width() * s)));
    const int h = std::max(1, int(std::floor(bitmap.height() * s * kRowAspect)));
    p.Target = QRect(rect.left(), rect.top(), std::min(w, rect.width()), std::min(h, rect.height()));
    p.Source = QRect(QPoint(0, 0), bitmap);
    return p;
  }
  // 200 pixels per inch; what does not fit is cut off, not squeezed.
  const int64_t w = int64_t(bitmap.width()) * dpi / 200, h = int64_t(bitmap.height()) * dpi / 200;
  const int tw = int(std::min<int64_t>(w, rect.width())), th = int(std::min<int64_t>(h, rect.height()));
  p.Target = QRect(rect.left(), rect.top(), tw, th);
  // Crops the source to the part that fits. With a 4800-wide rect at 600 dpi, only the first 1600
  // page columns are drawn.
  p.Source = QRect(0, 0, w > tw ? int(int64_t(tw) * 200 / dpi) : bitmap.width(),
                   h > th ? int(int64_t(th) * 200 / dpi) : bitmap.height());
  return p;
}

// True only when Qt lists at least one installed printer.
bool PrintingAvailable() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

// ---- print log ----

namespace {

// Depth first, in child order.
template <typename T>
T* FindFirst(QObject* owner, QObject* skip) {
  for (QObject* child : owner->children()) {
    // `skip` and everything under it are passed over, so a printer does not search its own
    // children.
    if (child == skip) continue;
    if (T* t = qobject_cast<T*>(child)) return t;
    if (T* t = FindFirst<T>(child, skip)) return t;
  }
  return nullptr;
}

QString NowText() {
  const QLocale locale = QLocale::system();
  return locale.toString(QDate::currentDate(), QLocale::ShortFormat) + u' ' +
         locale.toString(QTime::currentTime(), QLocale::LongFormat);
}

}  // namespace

TQvCustomFaxPrinterLog::TQvCustomFaxPrinterLog(QObject* owner) : QObject(owner) {
  if (!owner) return;
  // findChildren searches recursively, so every printer under the owner that has no log yet gets
  // this one. A printer created later finds the log in its own constructor instead.
  for (TQvCustomFaxPrinter* printer : owner->findChildren<TQvCustomFaxPrinter*>())
    if (!printer->FaxPrinterLog()) printer->SetFaxPrinterLog(this);
}

QString TQvCustomFaxPrinterLog::LogPath() const {
  // An empty name turns logging off, and UpdateLog then writes nothing.
  if (LogFileName.isEmpty()) return {};
  const std::string name = LogFileName.toStdString();
  if (fs::path(name).is_absolute()) return LogFileName;
  return QString::fromStdString(DataFile(name).string());
}

void TQvCustomFaxPrinterLog::UpdateLog(TFaxPLCode code, const QString& faxFileName) {
  const QString path = LogPath();
  if (path.isEmpty()) return;
  QString text = QStringLiteral("Printing ") + faxFileName;
  switch (code) {
    case PrintLogStart: text += QStringLiteral(" started at "); break;
    case PrintLogFinish: text += QStringLiteral(" finished at "); break;
    case PrintLogAbort: text += QStringLiteral(" aborted at "); break;
    case PrintLogFail: text += QStringLiteral(" failed at "); break;
  }
  text += NowText() + QStringLiteral("\r\n");
  // Each closing entry is followed by a blank line, so each job's lines form one block in the log.
  if (code != PrintLogStart) text += QStringLiteral("\r\n");
  const QByteArray bytes = text.toUtf8();
  // Opens in append mode, creating the file with mode 0644 when it is missing. Each entry is
  // written with a single write call.
  const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFaxDocError(-errno);
  const ssize_t w = ::write(fd, bytes.constData(), size_t(bytes.size()));
  // errno is saved before close, which may change it.
  const int err = w < 0 ? errno : 0;
  ::close(fd);
  if (w < 0) RaiseFaxDocError(-err);
  // A short write is reported as -ecDeviceWrite.
  if (w != bytes.size()) RaiseFaxDocError(-ecDeviceWrite);
}

// ---- status display link ----

TQvAbstractFaxPrinterStatus::TQvAbstractFaxPrinterStatus(QObject* owner) : QObject(owner) {
  if (!owner) return;
  for (TQvCustomFaxPrinter* printer : owner->findChildren<TQvCustomFaxPrinter*>())
    if (!printer->StatusDisplay()) printer->SetStatusDisplay(this);
}

// ---- printer ----

TQvCustomFaxPrinter::TQvCustomFaxPrinter(QObject* owner)
    : QObject(owner), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  // Default captions: the header shows the file name, the footer shows "PAGE: n of count".
  FaxHeader.Caption = QStringLiteral("FILE: $F");
  FaxHeader.Enabled = true;
  FaxFooter.Caption = QStringLiteral("PAGE: $P of $N");
  FaxFooter.Enabled = true;
  unpacker_.SetAutoScaleMode(TAutoScaleMode::asDoubleHeight);
  InstallQtYield(unpacker_);
  if (owner) {
    // Depth-first over the owner's tree, skipping this printer. The log is assigned directly,
    // while the status display goes through SetStatusDisplay so that it also links back.
    log_ = FindFirst<TQvCustomFaxPrinterLog>(owner, this);
    SetStatusDisplay(FindFirst<TQvAbstractFaxPrinterStatus>(owner, this));
  }
}

TQvCustomFaxPrinter::~TQvCustomFaxPrinter() = default;

void TQvCustomFaxPrinter::SetStatusDisplay(TQvAbstractFaxPrinterStatus* status) {
  status_ = status;
  // The back link lets the status display reach the printer it shows.
  if (status) status->SetFaxPrinter(this);
}

void TQvCustomFaxPrinter::SetFileName(const QString& name) {
  // Setting the same name again keeps the file, the page count and the chosen range.
  if (name == fileName_) return;
  fileName_ = name;
  unpacker_.SetInFileName(name.toStdString());
  pageCount_ = unpacker_.GetPageCount();
  // The flags are reset before probing, so a failed probe leaves them false and not those of the
  // previous file.
  highRes_ = wide_ = false;
  if (pageCount_ > 0) {
    try {
      highRes_ = unpacker_.PageIsHighRes();
      wide_ = unpacker_.PageIsWide();
    } catch (const EQvException&) {
      // A damaged first page keeps its place in the range: printing it
      // fails with its error and a log line instead of printing nothing.
    }
  }
  firstPage_ = pageCount_ > 0 ? 1 : 0;
  lastPage_ = pageCount_;
  // Clears the QPrinter's own range, so a range chosen for an earlier file is not carried over.
  printer_->setFromTo(0, 0);
}

bool TQvCustomFaxPrinter::PrintSetup(QWidget* parent) {
  QPrintDialog dialog(printer_.get(), parent);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, pageCount_ > 0);
  if (pageCount_ > 0) {
    dialog.setMinMax(1, pageCount_);
    dialog.setFromTo(std::max(firstPage_, 1), std::max(lastPage_, 1));
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  // Only a page range with a start of at least 1 is taken, and its end is cut to the page count.
  // Any other choice prints the whole file.
  if (printer_->printRange() == QPrinter::PageRange && printer_->fromPage() > 0) {
    firstPage_ = printer_->fromPage();
    lastPage_ = std::min(printer_->toPage(), pageCount_);
  } else {
    firstPage_ = pageCount_ > 0 ? 1 : 0;
    lastPage_ = pageCount_;
  }
  return true;
}

void TQvCustomFaxPrinter::ProcessMessages() {
  // Does nothing when no application object exists.
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TQvCustomFaxPrinter::UpdateStatus(bool first, bool last) {
  if (!status_) return;
  try {
    status_->UpdateDisplay(first, last);
  } catch (...) {
    // A status window that fails to draw does not stop the job.
  }
}

void TQvCustomFaxPrinter::SetStep(TFaxPrintProgress step) {
  // Callbacks and the status display hear only of a change of step. Events are processed on every
  // call, which is where a PrintAbort can run.
  if (step != step_) {
    step_ = step;
    if (OnFaxPrintStatus) OnFaxPrintStatus(*this, step);
    if (status_ && status_->Visible()) UpdateStatus(false, false);
  }
  ProcessMessages();
}

void TQvCustomFaxPrinter::Log(TFaxPLCode code) {
  if (OnFaxPrintLog) OnFaxPrintLog(*this, code);
  // The callback runs before the file is written; a failed file write throws from UpdateLog.
  if (log_) log_->UpdateLog(code, fileName_);
}

// Gives the logging error code instead of throwing it, and 0 on success.
int TQvCustomFaxPrinter::LogCaught(TFaxPLCode code) {
  try {
    Log(code);
  } catch (const EQvException& e) {
    return e.ErrorCode();
  }
  return 0;
}

TPrintTagValues TQvCustomFaxPrinter::TagValues() const {
  const QLocale locale = QLocale::system();
  TPrintTagValues v;
  v.FileName = fileName_;
  v.PageCount = pageCount_;
  v.Page = currentPage_;
  // Date and time are read at each call, so each margin shows the moment it was drawn.
  v.Date = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
  v.Time = locale.toString(QTime::currentTime(), QLocale::LongFormat);
  return v;
}

void TQvCustomFaxPrinter::DrawMargin(QPainter& painter, QRect& rect, TQvFaxPrinterMargin& margin, bool header) {
  const QString text = ReplacePrintTags(margin.Caption, TagValues());
  QFont font = margin.Font;
  if (MultiPage) {
    // In multi-page mode the font is halved in whichever unit it was set: points, or pixels with
    // at least 1.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() / 2);
    else if (font.pixelSize() > 0) font.setPixelSize(std::max(1, font.pixelSize() / 2));
  }
  painter.setFont(font);
  // Metrics are taken for the printer device, so h is in device pixels.
  const int h = QFontMetrics(font, painter.device()).height();
  margin.TextHeight = h;
  // The rule lies 2 pixels beyond the text: below a header and above a footer.
  const int lineY = header ? rect.top() + h + 2 : rect.bottom() + 1 - h - 2;
  const QRect textRect = header ? QRect(rect.left(), rect.top(), rect.width(), h)
                                : QRect(rect.left(), rect.bottom() + 1 - h, rect.width(), h);
  painter.save();
  // The clip keeps a long caption inside its one line.
  painter.setClipRect(textRect);
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  painter.restore();
  // The pen width grows with resolution: 4 at 600 dpi, and 1 at anything under 300.
  painter.setPen(QPen(Qt::black, std::max(1, painter.device()->logicalDpiY() / 150)));
  painter.drawLine(rect.left(), lineY, rect.right(), lineY);
  // The rect shrinks past the text and rule, so the image is placed clear of them. For example,
  // top 2 and h = 50 put the rule at 54 and the new top at 55.
  if (header) rect.setTop(rect.top() + h + 3);
  else rect.setBottom(rect.bottom() - h - 3);
}

void TQvCustomFaxPrinter::EndJob(bool ok) {
  // Ending the painter finishes the printer's job.
  if (painter_ && painter_->isActive()) painter_->end();
  printing_ = false;
  currentPage_ = 0;
  if (!ok) {
    // A failed job returns to idle without the step callback; the status display is told this is
    // the last update.
    step_ = PrintStepIdle;
    UpdateStatus(false, true);
  }
}

void TQvCustomFaxPrinter::PrintFax() {
  if (pageCount_ == 0 || printing_) return;
  // A range set by hand may reach past the file; print the pages it has.
  firstPage_ = std::max(firstPage_, 1);
  lastPage_ = std::min(lastPage_, pageCount_);
  // A range that lies wholly outside the file prints nothing.
  if (firstPage_ > lastPage_) return;
  step_ = PrintStepIdle;
  abortLogError_ = 0;
  UpdateStatus(true, false);
  // A logging failure here ends the call before the printer is opened.
  if (const int rc = LogCaught(PrintLogStart); rc < 0) {
    // No job without its log entry; the status window goes with it.
    EndJob(false);
    RaiseFaxDocError(rc);
  }
  printer_->setDocName(Caption);
  QPainter painter;
  painter_ = &painter;
  struct Reset {
    QPainter*& p;
    ~Reset() { p = nullptr; }
  } reset{painter_};
  if (!painter.begin(printer_.get())) {
    EndJob(false);
    // printing_ is still false at this point, so this failure entry comes only from this branch.
    LogCaught(PrintLogFail);
    RaiseFaxDocError(-ecDeviceWrite);
  }
  printing_ = true;
  const bool landscape = printer_->pageLayout().orientation() == QPageLayout::Landscape;
  // Sheets hold two fax pages side by side in landscape and four in portrait.
  const int perSheet = landscape ? 2 : 4;
  const int dpi = printer_->resolution();
  try {
    for (int p = firstPage_; p <= lastPage_; ++p) {
      currentPage_ = p;
      ProcessMessages();
      const int index = p - firstPage_;
      // A new sheet comes for every page in single mode, or every perSheet pages in multi-page
      // mode. In portrait, indexes 0 to 3 share the first sheet and index 4 starts the next.
      if (index > 0 && (!MultiPage || index % perSheet == 0)) printer_->newPage();
      ProcessMessages();
      // PrintAbort, run from the events just processed, clears printing_. This returns without an
      // error unless the abort's log entry failed.
      if (!printing_) return RaiseAbortLogError();
      if (OnNextPage) OnNextPage(*this, p, pageCount_);
      SetStep(PrintStepConverting);
      // A page that fails to decode throws, and the handler below catches it.
      const QImage image = UnpackPageToQImage(unpacker_, uint32_t(p));
      ProcessMessages();
      if (!printing_) return RaiseAbortLogError();
      SetStep(PrintStepComposing);
      QRect rect = FaxPageRect(QRect(0, 0, printer_->width(), printer_->height()), MultiPage, landscape, index);
      if (printing_ && FaxHeader.Enabled) DrawMargin(painter, rect, FaxHeader, true);
      if (printing_ && FaxFooter.Enabled) DrawMargin(painter, rect, FaxFooter, false);
      const TFaxImagePlacement place =
          FaxImagePlacement(rect, image.size(), int(unpacker_.LastPageHeader().Width()), PrintScale, dpi);
      SetStep(PrintStepRendering);
      if (printing_ && !image.isNull() && !place.Target.isEmpty()) painter.drawImage(place.Target, image, place.Source);
      SetStep(PrintStepSubmitting);
    }
  } catch (...) {
    // The job and the status window do not outlive a page that failed.
    // The page's own error is the one to report, not the log's.
    const bool wasPrinting = printing_;
    EndJob(false);
    if (wasPrinting) LogCaught(PrintLogFail);
    // Rethrows the page's own error, not any error from logging.
    throw;
  }
  ProcessMessages();
  if (!printing_) return RaiseAbortLogError();  // aborted while the last page was submitted
  EndJob(true);
  // The finish entry is logged after the job has ended; a logging failure is raised only once the
  // status display is closed.
  const int rc = LogCaught(PrintLogFinish);
  SetStep(PrintStepIdle);
  UpdateStatus(false, true);
  if (rc < 0) RaiseFaxDocError(rc);
}

void TQvCustomFaxPrinter::RaiseAbortLogError() {
  const int rc = abortLogError_;
  // Cleared before raising, so a later job does not report this error again.
  abortLogError_ = 0;
  if (rc < 0) RaiseFaxDocError(rc);
}

void TQvCustomFaxPrinter::PrintAbort() {
  step_ = PrintStepIdle;
  // Only a running job is stopped, but the step becomes idle either way.
  if (printing_) {
    printing_ = false;
    // Both the page decode and the printer job are stopped, so PrintFax sees printing_ false at
    // its next check.
    unpacker_.Abort();
    printer_->abort();
    currentPage_ = 0;
    // Abort runs from the status window's button inside the event loop,
    // where nothing may be thrown: a log failure is kept and raised by the
    // PrintFax it stopped.
    abortLogError_ = LogCaught(PrintLogAbort);
    UpdateStatus(false, true);
  }
  ProcessMessages();
}

}  // namespace qv
