// The fax viewer window.
#include "app/viewer/faxviewerform.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/placement/placement.h"
#include "app/viewer/viewfile.h"
#include "faxdoc/pagedecode.h"
#include "faxdoc/qt/faxprinter.h"
#include "faxdoc/qt/faxprintstatus.h"
#include "faxdoc/qt/preprintform.h"
#include "faxdoc/tiff/interchange.h"
#include "faxdoc/tiff/pdfexport.h"
#include "platform/qt/dialogs.h"

namespace qv {

namespace {

TExportNameAnswerer& ExportAnswerer() {
  static TExportNameAnswerer answerer;
  return answerer;
}

std::string LocalName(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The extension a format's files get.
QString FormatExtension(const QString& format) {
  if (format == QLatin1String("TIFF")) return QStringLiteral("TIF");
  return format;
}

}  // namespace

void SetExportNameAnswerer(TExportNameAnswerer answerer) { ExportAnswerer() = std::move(answerer); }

TFaxViewer::TFaxViewer(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FaxViewer"));
  setWindowTitle(QStringLiteral("Fax Viewer "));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  resize(760, 560);

  Viewer = new TQvFaxViewer(this);
  Viewer->setObjectName(QStringLiteral("Viewer"));
  Viewer->SetAutoScaleMode(TAutoScaleMode::asHalfWidth);
  Viewer->SetBusyCursor(Qt::WaitCursor);

  Menu = new QMenuBar(this);
  Menu->setObjectName(QStringLiteral("Menu"));
  QMenu* view = Menu->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("ViewMenu"));
  auto* zoomGroup = new QActionGroup(this);
  zoomGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (size_t i = 0; i < kZoomLevels.size(); ++i) {
    const int level = kZoomLevels[i];
    QAction* a = view->addAction(QStringLiteral("%1%").arg(level * 2));
    a->setObjectName(QStringLiteral("Zoom%1").arg(level * 2));
    a->setCheckable(true);
    zoomGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, level] { SetZoomLevel(level); });
    ZoomActions[i] = a;
  }
  FitWidthAction = view->addAction(QStringLiteral("Fit &width"));
  FitWidthAction->setObjectName(QStringLiteral("FitWidth"));
  FitWidthAction->setCheckable(true);
  zoomGroup->addAction(FitWidthAction);
  connect(FitWidthAction, &QAction::triggered, this, &TFaxViewer::FitWidth);
  FitPageAction = view->addAction(QStringLiteral("Fit &page"));
  FitPageAction->setObjectName(QStringLiteral("FitPage"));
  FitPageAction->setCheckable(true);
  zoomGroup->addAction(FitPageAction);
  connect(FitPageAction, &QAction::triggered, this, &TFaxViewer::FitPage);
  view->addSeparator();
  ZoomInAction = view->addAction(QStringLiteral("Zoom &in"));
  ZoomInAction->setObjectName(QStringLiteral("ZoomIn"));
  ZoomInAction->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  connect(ZoomInAction, &QAction::triggered, this, &TFaxViewer::ZoomIn);
  ZoomOutAction = view->addAction(QStringLiteral("Zoom &out"));
  ZoomOutAction->setObjectName(QStringLiteral("ZoomOut"));
  ZoomOutAction->setShortcut(QKeySequence::ZoomOut);
  connect(ZoomOutAction, &QAction::triggered, this, &TFaxViewer::ZoomOut);

  QMenu* rotation = Menu->addMenu(QStringLiteral("&Rotation"));
  rotation->setObjectName(QStringLiteral("RotationMenu"));
  auto* rotateGroup = new QActionGroup(this);
  rotateGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  const char* const rotateTexts[] = {"No rotation", "Rotate 90 degrees", "Rotate 180 degrees", "Rotate 270 degrees"};
  for (int r = 0; r < 4; ++r) {
    QAction* a = rotation->addAction(QString::fromLatin1(rotateTexts[r]));
    a->setObjectName(QStringLiteral("Rotate%1").arg(r * 90));
    a->setCheckable(true);
    rotateGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, r] { SetViewRotation(r); });
    RotateActions[size_t(r)] = a;
  }

  QMenu* exportMenu = Menu->addMenu(QStringLiteral("&Export"));
  exportMenu->setObjectName(QStringLiteral("ExportMenu"));
  auto addExport = [&](const QString& format, const QString& text) {
    QAction* a = exportMenu->addAction(text);
    a->setObjectName(QStringLiteral("Export") + format);
    connect(a, &QAction::triggered, this, [this, format] { ExportClick(format); });
    return a;
  };
  ExportBmpAction = addExport(QStringLiteral("BMP"), QStringLiteral("Export this page as BMP File"));
  ExportPcxAction = addExport(QStringLiteral("PCX"), QStringLiteral("Export this page as PCX File"));
  ExportDcxAction = addExport(QStringLiteral("DCX"), QStringLiteral("Export this page as DCX File"));
  ExportTiffAction = addExport(QStringLiteral("TIFF"), QStringLiteral("Export this page as TIFF File"));
  ExportPdfAction = addExport(QStringLiteral("PDF"), QStringLiteral("Export this page as PDF File"));

  auto button = [this](const char* name, const QString& text, const QString& tip) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
  };
  FirstPageButton = button("FirstPageButton", QStringLiteral("|<"), QStringLiteral("First page"));
  PrevPageButton = button("PrevPageButton", QStringLiteral("<"), QStringLiteral("Previous page"));
  NextPageButton = button("NextPageButton", QStringLiteral(">"), QStringLiteral("Next page"));
  LastPageButton = button("LastPageButton", QStringLiteral(">|"), QStringLiteral("Last page"));
  PrintButton = button("PrintButton", QStringLiteral("&Print"), QStringLiteral("Print the fax"));
  PrintPageButton = button("PrintPageButton", QStringLiteral("Print &current page"),
                           QStringLiteral("Print the page shown"));
  PrinterSetupButton = button("PrinterSetupButton", QStringLiteral("Printer &setup"),
                              QStringLiteral("Choose and set up the printer"));
  CloseButton = button("CloseButton", QStringLiteral("&Close"), QStringLiteral("Close the viewer"));
  connect(FirstPageButton, &QPushButton::clicked, Viewer, &TQvFaxViewer::FirstPage);
  connect(PrevPageButton, &QPushButton::clicked, Viewer, &TQvFaxViewer::PrevPage);
  connect(NextPageButton, &QPushButton::clicked, Viewer, &TQvFaxViewer::NextPage);
  connect(LastPageButton, &QPushButton::clicked, Viewer, &TQvFaxViewer::LastPage);
  connect(PrintButton, &QPushButton::clicked, this, &TFaxViewer::PrintClick);
  connect(PrintPageButton, &QPushButton::clicked, this, &TFaxViewer::PrintPageClick);
  connect(PrinterSetupButton, &QPushButton::clicked, this, &TFaxViewer::PrinterSetupClick);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

  StatusLine = new QLabel(this);
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  StatusLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {FirstPageButton, PrevPageButton, NextPageButton, LastPageButton}) buttons->addWidget(b);
  buttons->addStretch(1);
  for (QPushButton* b : {PrintButton, PrintPageButton, PrinterSetupButton, CloseButton}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(Menu);
  layout->addLayout(buttons);
  layout->addWidget(Viewer, 1);
  layout->addWidget(StatusLine);

  FaxPrinter1 = new TQvFaxPrinter(this);
  FaxPrinter1->Caption = QStringLiteral("QV Fax Printer");
  FaxPrinter1->FaxFooter.Caption = QStringLiteral("Page: $P of $N");
  FaxPrinter1->FaxFooter.Enabled = false;
  FaxPrinter1->FaxHeader.Caption = QStringLiteral("File: $F");
  FaxPrinter1->FaxHeader.Enabled = false;
  FaxPrinter1->MultiPage = false;
  printStatus_ = new TQvFaxPrinterStatus(this);
  FaxPrinter1->SetStatusDisplay(printStatus_);

  connect(Viewer, &TQvFaxViewer::OnPageChange, this, [this] {
    UpdateStatus();
    if (fit_ != TFit::None) ApplyFit();
  });
  connect(Viewer, &TQvFaxViewer::OnViewerError, this, &TFaxViewer::ViewerError);
  // A dropped document or image is shown from an APF copy made for it.
  Viewer->ImportDropped = [this](const QString& file) {
    if (!scratch_) scratch_ = std::make_unique<QTemporaryDir>();
    if (!scratch_->isValid()) return QString();
    const QString apf = scratch_->filePath(QStringLiteral("dropped%1.apf").arg(++dropped_));
    return ImportForViewing(LocalName(file), LocalName(apf)) == 0 ? apf : QString();
  };
  connect(Viewer, &TQvFaxViewer::OnDropFile, this, [this](const QString& file) {
    FaxFileName = Viewer->FileName();
    Description = FaxFileName == file ? QString() : QFileInfo(file).fileName();
    UpdateStatus();
    UpdatePageButtons();
  });
  connect(Viewer, &TQvFaxViewer::OnWheelZoom, this, &TFaxViewer::WheelZoom);

  RestorePlacement(this);
  UpdatePageButtons();
}

TFaxViewer::~TFaxViewer() = default;

void TFaxViewer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (activated_) return;
  activated_ = true;
  for (QAction* a : ZoomActions) a->setChecked(false);
  for (QAction* a : RotateActions) a->setChecked(false);
  const bool printing = PrintingAvailable();
  PrintButton->setEnabled(printing);
  PrintPageButton->setEnabled(printing);
  PrinterSetupButton->setEnabled(printing);
  Viewer->setFocus();
  OpenFile();
}

void TFaxViewer::done(int result) {
  SavePlacement(this);
  QDialog::done(result);
}

bool TFaxViewer::OpenFile() {
  Viewer->SetScaling(false);
  zoomLevel_ = 50;
  fit_ = TFit::None;
  bool opened = false;
  try {
    Viewer->SetFileName(FaxFileName);
    opened = !FaxFileName.isEmpty();
  } catch (const EQvException&) {
    opened = false;
  }
  if (!opened) {
    try {
      Viewer->SetFileName(QString());
    } catch (const EQvException&) {
    }
    ShowInfo(this, QStringLiteral("Error opening fax file"));
    StatusLine->setText(QStringLiteral("No file loaded"));
    UpdatePageButtons();
    return false;
  }
  // Level 25 only when the page is much wider than the window.
  const int controlWidth = Viewer->width();
  const int pageWidth = Viewer->PageExtent().width();
  int level = 50;
  if (pageWidth > 0 && controlWidth < pageWidth && int(double(controlWidth) / pageWidth * 150) <= 36) level = 25;
  SetZoomLevel(level);
  UpdateStatus();
  UpdatePageButtons();
  return true;
}

void TFaxViewer::UpdateStatus() {
  if (Viewer->TotalPages() == 0 || Viewer->ActivePage() == 0) {
    StatusLine->setText(QStringLiteral("No file loaded"));
    return;
  }
  const QString pages = QStringLiteral("Page %1 of %2").arg(Viewer->ActivePage()).arg(Viewer->TotalPages());
  StatusLine->setText(Description.isEmpty() ? pages : Description + QStringLiteral(": ") + pages);
}

void TFaxViewer::UpdatePageButtons() {
  const bool several = Viewer->TotalPages() > 1;
  for (QPushButton* b : {FirstPageButton, PrevPageButton, NextPageButton, LastPageButton}) b->setVisible(several);
}

void TFaxViewer::ViewerError(int code) {
  ShowError(this, QStringLiteral("Viewer error %1").arg(code < 0 ? -code : code));
  UpdateStatus();
  UpdatePageButtons();
}

// --- Zoom -------------------------------------------------------------------

void TFaxViewer::SetZoomLevel(int level) {
  fit_ = TFit::None;
  zoomLevel_ = level;
  if (level == 100) {
    Viewer->SetScaling(false);
  } else {
    Viewer->BeginUpdate();
    Viewer->SetHorizMult(uint32_t(level));
    Viewer->SetHorizDiv(100);
    Viewer->SetVertMult(uint32_t(level));
    Viewer->SetVertDiv(100);
    Viewer->SetScaling(true);
    Viewer->EndUpdate();
  }
  CheckZoom();
}

void TFaxViewer::CheckZoom() {
  for (size_t i = 0; i < kZoomLevels.size(); ++i) ZoomActions[i]->setChecked(fit_ == TFit::None && zoomLevel_ == kZoomLevels[i]);
  FitWidthAction->setChecked(fit_ == TFit::Width);
  FitPageAction->setChecked(fit_ == TFit::Page);
}

int TFaxViewer::NextLevel(int direction) const {
  const TViewScale s = Viewer->DisplayScale();
  const double now = double(s.HorizMult) / s.HorizDiv * 100;
  if (direction > 0) {
    for (int level : kZoomLevels)
      if (level > now + 0.01) return level;
  } else {
    for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
      if (*it < now - 0.01) return *it;
  }
  return 0;
}

void TFaxViewer::ZoomIn() {
  if (const int level = NextLevel(+1)) SetZoomLevel(level);
  else QApplication::beep();
}

void TFaxViewer::ZoomOut() {
  if (const int level = NextLevel(-1)) SetZoomLevel(level);
  else QApplication::beep();
}

void TFaxViewer::WheelZoom(int steps, QPoint at) {
  for (; steps != 0; steps += steps > 0 ? -1 : 1) {
    const int level = NextLevel(steps > 0 ? +1 : -1);
    if (level == 0) {
      QApplication::beep();
      return;
    }
    fit_ = TFit::None;
    zoomLevel_ = level;
    // The page point under the pointer stays where it is.
    Viewer->SetScaleAround(TViewScale::Make(uint32_t(level), 100, uint32_t(level), 100), at);
    CheckZoom();
  }
}

void TFaxViewer::FitWidth() {
  fit_ = TFit::Width;
  ApplyFit();
  CheckZoom();
}

void TFaxViewer::FitPage() {
  fit_ = TFit::Page;
  ApplyFit();
  CheckZoom();
}

void TFaxViewer::ApplyFit() {
  const QSize page = Viewer->PageExtent();
  if (page.isEmpty()) return;
  const QSize area = Viewer->maximumViewportSize();
  uint32_t mult = uint32_t(std::max(1, area.width())), div = uint32_t(page.width());
  if (fit_ == TFit::Width) {
    // A page taller than the window gets a vertical scroll bar.
    if (int64_t(page.height()) * mult / div > area.height())
      mult = uint32_t(std::max(1, area.width() - Viewer->verticalScrollBar()->sizeHint().width()));
  } else if (int64_t(area.height()) * page.width() < int64_t(area.width()) * page.height()) {
    mult = uint32_t(std::max(1, area.height()));
    div = uint32_t(page.height());
  }
  const TViewScale now = Viewer->DisplayScale();
  const TViewScale want = TViewScale::Make(mult, div, mult, div);
  if (now == want) return;
  Viewer->BeginUpdate();
  Viewer->SetHorizMult(mult);
  Viewer->SetHorizDiv(div);
  Viewer->SetVertMult(mult);
  Viewer->SetVertDiv(div);
  Viewer->SetScaling(true);
  Viewer->EndUpdate();
}

void TFaxViewer::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (fit_ != TFit::None && Viewer->ActivePage() > 0) ApplyFit();
}

void TFaxViewer::SetViewRotation(int rotation) {
  try {
    Viewer->SetRotation(rotation);
  } catch (const EQvException& e) {
    ShowInfo(this, QString::fromStdString(e.what()));
  }
  for (int r = 0; r < 4; ++r) RotateActions[size_t(r)]->setChecked(r == rotation);
  if (fit_ != TFit::None) ApplyFit();
}

// --- Export and printing ----------------------------------------------------

void TFaxViewer::ExportClick(const QString& format) {
  if (Viewer->ActivePage() == 0) {
    QApplication::beep();
    return;
  }
  const QString ext = FormatExtension(format);
  const QString proposed = QStringLiteral("*.") + ext;
  const QString filter = QStringLiteral("%1 File (*.%2 *.%3)").arg(format, ext, ext.toLower());
  const QString caption = QStringLiteral("Export this page as %1 File").arg(format);
  const QString name = ExportAnswerer() ? ExportAnswerer()(caption, proposed, filter)
                                        : QFileDialog::getSaveFileName(this, caption, proposed, filter);
  if (name.isEmpty()) return;
  ExportPage(format, name);
}

bool TFaxViewer::ExportPage(const QString& format, const QString& fileName) {
  const int page = Viewer->ActivePage();
  if (page == 0) return false;
  QString target = fileName;
  const std::string viewed = LocalName(Viewer->qvwViewGetFileName());
  try {
    if (format == QLatin1String("BMP") || format == QLatin1String("PCX") || format == QLatin1String("DCX")) {
      TQvFaxUnpacker unpacker;
      unpacker.SetWhitespaceCompression(Viewer->WhitespaceCompression());
      unpacker.SetWhitespaceFrom(Viewer->WhitespaceFrom());
      unpacker.SetWhitespaceTo(Viewer->WhitespaceTo());
      unpacker.SetInFileName(viewed);
      unpacker.SetOutFileName(LocalName(target));
      if (format == QLatin1String("BMP")) unpacker.UnpackPageToBmp(uint32_t(page));
      else if (format == QLatin1String("PCX")) unpacker.UnpackPageToPcx(uint32_t(page));
      else unpacker.UnpackPageToDcx(uint32_t(page));
      return true;
    }
    // TIFF Class F and PDF carry the page at its own resolution, full width.
    if (std::filesystem::path(LocalName(target)).extension().empty())
      target += QStringLiteral(".") + FormatExtension(format).toLower();
    TFaxPageImage image;
    int rc = DecodeApfPageImage(viewed, uint32_t(page), image);
    if (rc == 0) {
      rc = format == QLatin1String("TIFF") ? WriteTiffClassF(LocalName(target), {image})
                                           : WriteFaxPdf(LocalName(target), 1, [&](uint32_t, TFaxPageImage& p) {
                                               p = image;
                                               return 0;
                                             });
    }
    if (rc != 0) RaiseFaxDocError(rc);
    return true;
  } catch (const EQvException& e) {
    ShowInfo(this, QString::fromStdString(e.what()));
    return false;
  }
}

void TFaxViewer::PrintClick() {
  if (Viewer->ActivePage() == 0) {
    QApplication::beep();
    return;
  }
  try {
    FaxPrinter1->SetFileName(Viewer->qvwViewGetFileName());
    PrintWithDialog(this, *FaxPrinter1, PrintTitle);
  } catch (const EQvException& e) {
    ShowInfo(this, QString::fromStdString(e.what()));
  }
}

void TFaxViewer::PrintPageClick() {
  if (Viewer->ActivePage() == 0) {
    QApplication::beep();
    return;
  }
  try {
    FaxPrinter1->SetFileName(Viewer->qvwViewGetFileName());
    PrintCurrentPageWithDialog(this, *FaxPrinter1, PrintTitle, Viewer->ActivePage());
  } catch (const EQvException& e) {
    ShowInfo(this, QString::fromStdString(e.what()));
  }
}

void TFaxViewer::PrinterSetupClick() {
  if (Viewer->ActivePage() != 0) FaxPrinter1->SetFileName(Viewer->qvwViewGetFileName());
  FaxPrinter1->PrintSetup(this);
}

void ShowFaxViewer(QWidget* parent, const QString& faxFileName, const QString& description,
                   const QString& printTitle) {
  TFaxViewer viewer(parent);
  viewer.FaxFileName = faxFileName;
  viewer.Description = description;
  viewer.PrintTitle = printTitle;
  viewer.exec();
}

}  // namespace qv
