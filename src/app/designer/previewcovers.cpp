// The template picker of the cover designer.
#include "app/designer/previewcovers.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/help/helpwindow.h"
#include "app/placement/placement.h"
#include "cover/coverrender.h"
#include "cover/templatefiles.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/widgets.h"

namespace qv {

namespace fs = std::filesystem;

TPreviewCovers::TPreviewCovers(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PreviewCovers"));
  setWindowTitle(QStringLiteral("Select  Fax Cover Template"));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  auto* layout = new QHBoxLayout(this);

  auto* left = new QVBoxLayout();
  left->addWidget(new QLabel(QStringLiteral("Fax Cover Templates"), this));
  FileListBox1 = new QListWidget(this);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  left->addWidget(FileListBox1, 1);
  layout->addLayout(left);

  auto* right = new QVBoxLayout();
  right->addWidget(new QLabel(QStringLiteral("Preview"), this));
  ImageBox = new QScrollArea(this);
  ImageBox->setObjectName(QStringLiteral("ImageBox"));
  ImageBox->setBackgroundRole(QPalette::Base);
  ImageBox->setStyleSheet(QStringLiteral("QScrollArea#ImageBox, QScrollArea#ImageBox > QWidget { background: white; }"));
  Image1 = new QLabel();
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFixedSize(kCoverPreviewSize);
  Image1->setScaledContents(true);
  ImageBox->setWidget(Image1);
  ImageBox->setMinimumSize(440, 480);
  right->addWidget(ImageBox, 1);
  DescriptionPanel = new QLabel(this);
  DescriptionPanel->setObjectName(QStringLiteral("DescriptionPanel"));
  DescriptionPanel->setFrameShape(QFrame::Panel);
  DescriptionPanel->setFrameShadow(QFrame::Sunken);
  QFont small = DescriptionPanel->font();
  small.setPixelSize(13);
  DescriptionPanel->setFont(small);
  right->addWidget(DescriptionPanel);
  auto* buttons = new QHBoxLayout();
  OkButton = NamedButton(this, "OkButton", "Ok");
  CancelButton = NamedButton(this, "CancelButton", "Cancel");
  HelpButton = NamedButton(this, "HelpButton", "Help");
  OkButton->setDefault(true);
  buttons->addStretch();
  for (QPushButton* b : {OkButton, CancelButton, HelpButton}) buttons->addWidget(b);
  right->addLayout(buttons);
  layout->addLayout(right, 1);

  connect(FileListBox1, &QListWidget::currentRowChanged, this, &TPreviewCovers::SelectionChanged);
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, &TPreviewCovers::OkClick);
  connect(OkButton, &QPushButton::clicked, this, &TPreviewCovers::OkClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this, [this] {
    ShowHelpTopic(this, windowTitle().contains(QLatin1String("SELECT"), Qt::CaseInsensitive) ? 50002 : 50003);
  });
  resize(720, 600);
  RestorePlacement(this);
}

void TPreviewCovers::SetFolder(const fs::path& folder) {
  folder_ = folder;
  const QSignalBlocker quiet(FileListBox1);
  FileListBox1->clear();
  FileListBox1->addItems(CoverTemplateFiles(folder, ".FCS"));
}

void TPreviewCovers::PreviewOnly() {
  setWindowTitle(QStringLiteral("Preview Fax Cover Templates"));
  CancelButton->hide();
}

fs::path TPreviewCovers::SelectedFile() const {
  return folder_ / QFile::encodeName(SelectedName).toStdString();
}

void TPreviewCovers::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FileListBox1->count() == 0 || FileListBox1->currentRow() >= 0) return;
  int row = 0;
  for (int i = 0; i < FileListBox1->count(); ++i)
    if (FileListBox1->item(i)->text().compare(SelectedName, Qt::CaseInsensitive) == 0) row = i;
  // The selection change runs once the dialog is up, so that a message
  // about a missing picture has a window to sit on.
  QMetaObject::invokeMethod(this, [this, row] { FileListBox1->setCurrentRow(row); }, Qt::QueuedConnection);
}

void TPreviewCovers::SelectionChanged() {
  const QListWidgetItem* item = FileListBox1->currentItem();
  if (!item) return;
  const fs::path file = folder_ / QFile::encodeName(item->text()).toStdString();
  SelectedName = item->text();
  DescriptionPanel->setText(ReadCoverDescription(file));
  const fs::path bmp = CoverTemplateCompanion(file, ".bmp");
  QImageReader reader(QFile::decodeName(QByteArray::fromStdString(bmp.string())));
  const QImage picture = fs::exists(bmp) ? reader.read() : QImage();
  if (picture.isNull()) {
    Image1->clear();
    ShowInfo(this, QStringLiteral("Image not available"));
    return;
  }
  Image1->setPixmap(QPixmap::fromImage(picture));
}

void TPreviewCovers::OkClick() {
  if (!FileListBox1->currentItem()) {
    if (Beep) Beep();
    else QApplication::beep();
    return;
  }
  accept();
}

void TPreviewCovers::done(int result) {
  SavePlacement(this);
  QDialog::done(result);
}

}  // namespace qv
