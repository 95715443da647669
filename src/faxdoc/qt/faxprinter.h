// Fax printing: TQvFaxPrinter prints the pages of an APF file on a QPrinter.
// Each page is unpacked to a bitmap and drawn onto the sheet, optionally
// under a header line and above a footer line whose texts carry "$" tags,
// one fax page per sheet or four (two in landscape) per sheet.  Progress
// goes to events, to a linked status window and to a print log file.
//
// Status windows and print logs link to a printer through their common
// owner: a printer takes the first of each found among its owner's
// descendants when it is made, and one made later links itself to the
// printers of its owner that have none.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QPrinter>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "faxdoc/unpacker.h"

class QPainter;

namespace qv {

enum TFaxPLCode { PrintLogStart = 0, PrintLogFinish = 1, PrintLogAbort = 2, PrintLogFail = 3 };

enum TFaxPrintProgress {
  PrintStepIdle = 0,
  PrintStepComposing = 1,
  PrintStepRendering = 2,
  PrintStepSubmitting = 3,
  PrintStepConverting = 4,
};
// "Idle", "Composing", "Rendering", "Submitting", "Converting".
QString FaxPrintStepText(TFaxPrintProgress step);

enum TFaxPrintScale { psNone, psFitToPage };

// What the "$" tags of header and footer lines stand for.
struct TPrintTagValues {
  QString FileName;  // $F: the file as given (full path)
  int PageCount = 0;  // $N
  int Page = 0;       // $P
  QString Date;       // $D: today, short date form
  QString Time;       // $T: now
};
// Replaces every tag: a tag runs from a "$" to the next blank or the end of
// the text and is replaced whole by what its letter (either case) stands
// for; any other letter gives nothing.  Replacement texts are not scanned
// again, so a "$" inside a file name stays as it is.
QString ReplacePrintTags(const QString& text, const TPrintTagValues& values);

// The rectangle page `index` (0-based from the first page printed) gets
// on its sheet: the whole printable area, or with multiPage one quarter
// (portrait) or one half (landscape), shrunk by 2 on every side.
QRect FaxPageRect(const QRect& printable, bool multiPage, bool landscape, int index);

// Where a page bitmap goes inside `rect`, and which part of it.
struct TFaxImagePlacement {
  QRect Target;
  QRect Source;
};
// psFitToPage: the page's full line width (pageWidth pixels, 1728 or 2048)
// takes 93 % of the rectangle's width and rows keep the fax pixel aspect
// (about 204 x 196 per inch); a page that would then run past the bottom is
// shrunk to the rectangle's height.  The bitmap, trimmed to its ink, is drawn
// at that scale, so every page stays on the sheet whatever its width.
// psNone: 200 bitmap pixels per inch at `dpi`, cut to the rectangle.
TFaxImagePlacement FaxImagePlacement(const QRect& rect, const QSize& bitmap, int pageWidth, TFaxPrintScale scale,
                                     int dpi);

class TQvCustomFaxPrinter;

// A header or footer line.
class TQvCustomFaxPrinterMargin {
 public:
  QString Caption;
  bool Enabled = false;
  QFont Font{QStringLiteral("Liberation Sans"), 10};
  int TextHeight = 0;  // height of the text as last measured (device pixels)
};
class TQvFaxPrinterMargin : public TQvCustomFaxPrinterMargin {};

// The print log: one entry per start, finish, abort or failure.
class TQvCustomFaxPrinterLog : public QObject {
  Q_OBJECT
 public:
  explicit TQvCustomFaxPrinterLog(QObject* owner = nullptr);

  // A relative name lives in the data home.  Empty: no log file.
  QString LogFileName = QStringLiteral("FAXPRINT.LOG");

  // Appends the entry for `code` (creating the file); raises the file
  // system's error through the installed raiser when it cannot.
  virtual void UpdateLog(TFaxPLCode code, const QString& faxFileName);
  // The file the entries go to.
  QString LogPath() const;
};
class TQvFaxPrinterLog : public TQvCustomFaxPrinterLog {
  Q_OBJECT
 public:
  using TQvCustomFaxPrinterLog::TQvCustomFaxPrinterLog;
};

// A status display: shown at the first update, refreshed at the others,
// hidden at the last.
class TQvAbstractFaxPrinterStatus : public QObject {
  Q_OBJECT
 public:
  explicit TQvAbstractFaxPrinterStatus(QObject* owner = nullptr);

  QString Caption = QStringLiteral("Print Status");
  TQvCustomFaxPrinter* FaxPrinter() const { return printer_; }
  void SetFaxPrinter(TQvCustomFaxPrinter* printer) { printer_ = printer; }
  virtual bool Visible() const = 0;
  virtual void UpdateDisplay(bool first, bool last) = 0;

 private:
  QPointer<TQvCustomFaxPrinter> printer_;
};

class TQvCustomFaxPrinter : public QObject {
  Q_OBJECT
 public:
  explicit TQvCustomFaxPrinter(QObject* owner = nullptr);
  ~TQvCustomFaxPrinter() override;

  // Job title.
  QString Caption = QStringLiteral("Quovaline Fax Printer");
  TQvFaxPrinterMargin FaxHeader;
  TQvFaxPrinterMargin FaxFooter;
  bool MultiPage = false;
  TFaxPrintScale PrintScale = psFitToPage;

  TQvCustomFaxPrinterLog* FaxPrinterLog() const { return log_; }
  void SetFaxPrinterLog(TQvCustomFaxPrinterLog* log) { log_ = log; }
  TQvAbstractFaxPrinterStatus* StatusDisplay() const { return status_; }
  void SetStatusDisplay(TQvAbstractFaxPrinterStatus* status);

  // Before each page: current page, total pages.
  std::function<void(TQvCustomFaxPrinter& sender, int cp, int tp)> OnNextPage;
  std::function<void(TQvCustomFaxPrinter& sender, TFaxPLCode code)> OnFaxPrintLog;
  std::function<void(TQvCustomFaxPrinter& sender, TFaxPrintProgress step)> OnFaxPrintStatus;

  const QString& FileName() const { return fileName_; }
  // A different name reads the page count and page 1's flags and sets the
  // range to every page (0 to 0 when there is none).
  void SetFileName(const QString& name);

  int FaxPageCount() const { return pageCount_; }
  int FirstPageToPrint() const { return firstPage_; }
  void SetFirstPageToPrint(int page) { firstPage_ = page; }
  int LastPageToPrint() const { return lastPage_; }
  void SetLastPageToPrint(int page) { lastPage_ = page; }
  int CurrentPrintPage() const { return currentPage_; }
  bool FaxIsHighRes() const { return highRes_; }
  bool FaxIsWide() const { return wide_; }
  TFaxPrintProgress PrintProgress() const { return step_; }
  bool Printing() const { return printing_; }

  // The printer the job goes to (printer name, PDF output, orientation).
  QPrinter& Printer() { return *printer_; }

  // The platform's print dialog for the range; true on OK.
  bool PrintSetup(QWidget* parent = nullptr);
  // Prints FirstPageToPrint ... LastPageToPrint (kept within the file's
  // pages); nothing when the file has no pages.  An unpack failure ends the
  // job, logs PrintLogFail and is raised (faxraiser.h).  A print log that
  // cannot be written is raised too, after the job has ended and the status
  // window has closed; a log failure at the start prints nothing.
  void PrintFax();
  // Stops a running job (the status window's Abort button).  Never throws:
  // a failure to log the abort is raised by the PrintFax that was stopped.
  void PrintAbort();

 private:
  void SetStep(TFaxPrintProgress step);
  void UpdateStatus(bool first, bool last);
  void Log(TFaxPLCode code);
  // Log, returning a failure's code instead of raising it.
  int LogCaught(TFaxPLCode code);
  // Raises the log failure PrintAbort kept, if any.
  void RaiseAbortLogError();
  void ProcessMessages();
  void DrawMargin(QPainter& painter, QRect& rect, TQvFaxPrinterMargin& margin, bool header);
  TPrintTagValues TagValues() const;
  void EndJob(bool ok);

  QString fileName_;
  int pageCount_ = 0, firstPage_ = 0, lastPage_ = 0, currentPage_ = 0;
  bool highRes_ = false, wide_ = false;
  TFaxPrintProgress step_ = PrintStepIdle;
  bool printing_ = false;
  int abortLogError_ = 0;
  std::unique_ptr<QPrinter> printer_;
  TQvFaxUnpacker unpacker_;
  QPointer<TQvCustomFaxPrinterLog> log_;
  QPointer<TQvAbstractFaxPrinterStatus> status_;
  QPainter* painter_ = nullptr;
};

class TQvFaxPrinter : public TQvCustomFaxPrinter {
  Q_OBJECT
 public:
  using TQvCustomFaxPrinter::TQvCustomFaxPrinter;
};

// True when the system has at least one printer ("Default Windows Printer"
// is the system's default one); without any, printing is turned off.
bool PrintingAvailable();

}  // namespace qv
