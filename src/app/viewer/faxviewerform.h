// The program's fax viewer window: the viewer control with zoom levels
// (and fit to width or page), rotation, page buttons, a status line,
// export of the shown page (BMP, PCX, DCX, TIFF Class F, PDF) and printing.
#pragma once

#include <QDialog>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <memory>

#include "faxdoc/qt/faxviewer.h"

class QAction;
class QLabel;
class QMenuBar;
class QPushButton;

namespace qv {

class TQvFaxPrinter;
class TQvFaxPrinterStatus;

class TFaxViewer : public QDialog {
  Q_OBJECT
 public:
  // Zoom levels: the display scale is level / 100; the menu shows twice
  // the level as a percentage (level 50 is "100%").
  static constexpr std::array<int, 4> kZoomLevels{25, 50, 75, 100};

  explicit TFaxViewer(QWidget* parent = nullptr);
  ~TFaxViewer() override;

  // Set before the window is shown: the APF file, a line for the status
  // panel (may be empty) and the page header text for printing.
  QString FaxFileName;
  QString Description;
  QString PrintTitle;

  TQvFaxViewer* Viewer;
  QMenuBar* Menu;
  std::array<QAction*, 4> ZoomActions{};  // "50%" ... "200%"
  QAction* ZoomInAction;
  QAction* ZoomOutAction;
  QAction* FitWidthAction;
  QAction* FitPageAction;
  std::array<QAction*, 4> RotateActions{};  // none, 90, 180, 270 degrees
  QAction* ExportBmpAction;
  QAction* ExportPcxAction;
  QAction* ExportDcxAction;
  QAction* ExportTiffAction;
  QAction* ExportPdfAction;
  QPushButton* FirstPageButton;
  QPushButton* PrevPageButton;
  QPushButton* NextPageButton;
  QPushButton* LastPageButton;
  QPushButton* PrintButton;
  QPushButton* PrintPageButton;
  QPushButton* PrinterSetupButton;
  QPushButton* CloseButton;
  QLabel* StatusLine;
  TQvFaxPrinter* FaxPrinter1;

  // Opens FaxFileName in the viewer; on failure says "Error opening fax
  // file" and shows "No file loaded".  True when a file is open.
  bool OpenFile();
  // The zoom level (25, 50, 75, 100), or 0 while fitting width or page.
  int ZoomLevel() const { return zoomLevel_; }
  void SetZoomLevel(int level);
  void ZoomIn();
  void ZoomOut();
  void FitWidth();
  void FitPage();
  void SetViewRotation(int rotation);
  // Writes the shown page in a format ("BMP", "PCX", "DCX", "TIFF",
  // "PDF") to `fileName`; a failure is shown in a message box.  True when
  // written.
  bool ExportPage(const QString& format, const QString& fileName);
  // The save dialog for the format, then ExportPage.
  void ExportClick(const QString& format);
  void PrintClick();
  void PrintPageClick();
  void PrinterSetupClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class TFit { None, Width, Page };
  void UpdateStatus();
  void UpdatePageButtons();
  void CheckZoom();
  void ApplyFit();
  void WheelZoom(int steps, QPoint at);
  // The zoom level a step up (+1) or down (-1) from the current scale
  // goes to, or 0 at the end of the range.
  int NextLevel(int direction) const;
  void ViewerError(int code);

  int zoomLevel_ = 50;
  TFit fit_ = TFit::None;
  bool activated_ = false;
  TQvFaxPrinterStatus* printStatus_;
  std::unique_ptr<QTemporaryDir> scratch_;  // APF copies of dropped documents
  int dropped_ = 0;
};

// Opens a modal viewer window on an APF file.
void ShowFaxViewer(QWidget* parent, const QString& faxFileName, const QString& description = QString(),
                   const QString& printTitle = QString());

// Stands in for the export save dialog (tests): gets the caption, the
// proposed name and the filter, returns the chosen name ("" for Cancel).
// An empty function shows the real dialog again.
using TExportNameAnswerer = std::function<QString(const QString& caption, const QString& fileName,
                                                  const QString& filter)>;
void SetExportNameAnswerer(TExportNameAnswerer answerer);

}  // namespace qv
