// The template pickers: a file list filled from the template folder, the
// selected template's picture in a white scroll box and its description
// under it.
#include "app/coversheet/templatepicker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/help/helpwindow.h"
#include "app/placement/placement.h"
#include "cover/coverrender.h"
#include "cover/templatefiles.h"
#include "platform/qt/widgets.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

QString Text(const fs::path& p) { return QString::fromStdString(p.string()); }

QImage LoadPicture(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  return QImage(Text(file));
}

}  // namespace

TCoverTemplatePicker::TCoverTemplatePicker(const fs::path& folder, const std::string& ext, QWidget* parent)
    : QDialog(parent), folder_(folder), ext_(ext) {
  setObjectName("CoverTemplatePicker");
  setWindowTitle("Select  Fax Cover Template");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  ListLabel = new QLabel("Fax Cover Templates", this);
  FileListBox1 = new QListWidget(this);
  FileListBox1->setObjectName("FileListBox1");
  FileListBox1->setMinimumWidth(180);
  ListLabel->setBuddy(FileListBox1);
  left->addWidget(ListLabel);
  left->addWidget(FileListBox1, 1);
  auto* right = new QVBoxLayout;
  PreviewLabel = new QLabel("Preview", this);
  PreviewBox = new QScrollArea(this);
  PreviewBox->setObjectName("PreviewBox");
  PreviewBox->setBackgroundRole(QPalette::Base);
  QPalette white = PreviewBox->palette();
  white.setColor(QPalette::Base, Qt::white);
  PreviewBox->setPalette(white);
  Image1 = new QLabel(PreviewBox);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kCoverPreviewSize);
  Image1->setScaledContents(true);
  Image1->setAlignment(Qt::AlignCenter);
  PreviewBox->setWidget(Image1);
  PreviewBox->setMinimumSize(460, 420);
  DescriptionPanel = new QLabel(this);
  DescriptionPanel->setObjectName("DescriptionPanel");
  DescriptionPanel->setFrameShape(QFrame::Panel);
  DescriptionPanel->setFrameShadow(QFrame::Sunken);
  QFont small = DescriptionPanel->font();
  small.setPixelSize(13);
  DescriptionPanel->setFont(small);
  right->addWidget(PreviewLabel);
  right->addWidget(PreviewBox, 1);
  right->addWidget(DescriptionPanel);
  columns->addLayout(left);
  columns->addLayout(right, 1);
  layout->addLayout(columns, 1);
  OkButton = NamedButton(this, "OkButton", "Ok");
  OkButton->setDefault(true);
  CancelButton = NamedButton(this, "CancelButton", "Cancel");
  HelpButton = NamedButton(this, "HelpButton", "Help");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {OkButton, CancelButton, HelpButton}) buttons->addWidget(b);
  layout->addLayout(buttons);
  resize(760, 560);

  connect(FileListBox1, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { OkButtonClick(); });
  connect(OkButton, &QPushButton::clicked, this, &TCoverTemplatePicker::OkButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, HelpTopic()); });
  ReadFolder();
}

void TCoverTemplatePicker::ReadFolder() {
  FileListBox1->clear();
  FileListBox1->addItems(CoverTemplateFiles(folder_, ext_));
}

void TCoverTemplatePicker::showEvent(QShowEvent* event) {
  if (!placed_) {
    placed_ = true;
    RestorePlacement(this);
  }
  QDialog::showEvent(event);
  if (FileListBox1->count() > 0 && !FileListBox1->currentItem()) {
    int row = 0;
    for (int i = 0; i < FileListBox1->count(); ++i)
      if (FileListBox1->item(i)->text().compare(SelectedName, Qt::CaseInsensitive) == 0) row = i;
    const QSignalBlocker quiet(FileListBox1);
    FileListBox1->setCurrentRow(row);
  }
  SelectionChanged();
}

void TCoverTemplatePicker::done(int result) {
  SavePlacement(this);
  QDialog::done(result);
}

QImage TCoverTemplatePicker::PreviewOf(const fs::path& templateFile) {
  return LoadPicture(CoverTemplateCompanion(templateFile, ".bmp"));
}

void TCoverTemplatePicker::SelectionChanged() {
  const QListWidgetItem* item = FileListBox1->currentItem();
  if (!item) return;
  SelectedName = item->text();
  const fs::path file = folder_ / SelectedName.toStdString();
  const QImage picture = PreviewOf(file);
  if (picture.isNull()) {
    Image1->setPixmap({});
    Image1->setText(kNoImage);
  } else {
    Image1->setPixmap(QPixmap::fromImage(picture));
  }
  DescriptionPanel->setText(ReadCoverDescription(file));
}

void TCoverTemplatePicker::OkButtonClick() {
  if (!FileListBox1->currentItem()) {
    QApplication::beep();
    return;
  }
  SelectedName = FileListBox1->currentItem()->text();
  accept();
}

TPreviewQuickFaxForms::TPreviewQuickFaxForms(const fs::path& folder, QWidget* parent)
    : TCoverTemplatePicker(folder, ".FCT", parent) {
  setObjectName("PreviewQuickFaxForms");
  FileListBox1->setToolTip("Select the fax cover form to use as a template");
  OkButton->setToolTip("Click to accept selection");
  CancelButton->setToolTip("Click to cancel");
}

void TPreviewQuickFaxForms::showEvent(QShowEvent* event) {
  TCoverTemplatePicker::showEvent(event);
  FileListBox1->setFocus();
}

QImage TPreviewQuickFaxForms::PreviewOf(const fs::path& templateFile) {
  QImage picture = TCoverTemplatePicker::PreviewOf(templateFile);
  if (!picture.isNull()) return picture;
  // No picture yet (or a damaged one): draw it from the render description
  // and keep it beside the template; a folder that cannot take it still
  // gets the picture shown.
  if (CreateCoverPreview(templateFile, nullptr)) picture = TCoverTemplatePicker::PreviewOf(templateFile);
  return picture.isNull() ? CoverPreviewPage(templateFile) : picture;
}

}  // namespace qv
