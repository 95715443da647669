// The save-as dialog of the cover designer.
#include "app/designer/savetemplateas.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/help/helpwindow.h"
#include "cover/templatefiles.h"
#include "platform/qt/widgets.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool IsAsciiLetter(QChar c) { return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')); }
bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

bool TSaveTemplateAs::IsValidTemplateFileName(const QString& name) {
  if (name.isEmpty() || name.size() > 12) return false;
  if (!name.endsWith(QLatin1String(".FCS"), Qt::CaseInsensitive)) return false;
  const QString base = name.left(name.size() - 4);
  if (base.isEmpty() || !(IsAsciiLetter(base[0]) || base[0] == QLatin1Char('_'))) return false;
  for (QChar c : base)
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != QLatin1Char('_')) return false;
  return true;
}

TSaveTemplateAs::TSaveTemplateAs(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SaveTemplateAs"));
  setWindowTitle(QStringLiteral("Save fax cover template as"));
  auto* layout = new QVBoxLayout(this);

  layout->addWidget(new QLabel(QStringLiteral("Enter the file name"), this));
  TemplateName = NamedEdit(this, "TemplateName");
  TemplateName->setText(QStringLiteral("*.fcs"));
  TemplateName->setToolTip(QStringLiteral("Enter the template file name"));
  layout->addWidget(TemplateName);

  layout->addWidget(new QLabel(QStringLiteral("Enter the description (required)"), this));
  TemplateDescription = NamedEdit(this, "TemplateDescription");
  TemplateDescription->setToolTip(QStringLiteral("Enter the description for this template (required)"));
  layout->addWidget(TemplateDescription);

  layout->addWidget(new QLabel(QStringLiteral("Existing Templates"), this));
  FileListBox1 = new QListWidget(this);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setToolTip(QStringLiteral("Select from existing templates (overwrite)"));
  layout->addWidget(FileListBox1);

  InvalidFileName = new QLabel(
      QStringLiteral("The file name must start with a character (A-Z) and may contain characters, numbers or "
                     "underscores. The file extension must be .FCS. File name can be up to 12 characters long."),
      this);
  InvalidFileName->setObjectName(QStringLiteral("InvalidFileName"));
  InvalidFileName->setWordWrap(true);
  layout->addWidget(InvalidFileName);

  auto* buttons = new QHBoxLayout();
  OkButton = NamedButton(this, "OkButton", "Ok ");
  CancelButton = NamedButton(this, "CancelButton", "Cancel");
  HelpButton = NamedButton(this, "HelpButton", "Help");
  OkButton->setEnabled(false);
  OkButton->setDefault(true);
  buttons->addStretch();
  for (QPushButton* b : {OkButton, CancelButton, HelpButton}) buttons->addWidget(b);
  layout->addLayout(buttons);

  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kSaveTemplateAsHelpTopic); });
  connect(TemplateName, &QLineEdit::textChanged, this, &TSaveTemplateAs::CheckInput);
  connect(TemplateDescription, &QLineEdit::textChanged, this, &TSaveTemplateAs::CheckInput);
  connect(FileListBox1, &QListWidget::currentRowChanged, this, &TSaveTemplateAs::FileChosen);
  // Centring fits a dialog to its contents: keep room for the list.
  setMinimumSize(380, 400);
}

void TSaveTemplateAs::SetFolder(const fs::path& folder) {
  folder_ = folder;
  const QSignalBlocker quiet(FileListBox1);
  FileListBox1->clear();
  FileListBox1->addItems(CoverTemplateFiles(folder, ".fct"));
}

void TSaveTemplateAs::CheckInput() {
  OkButton->setEnabled(IsValidTemplateFileName(TemplateName->text()) && !TemplateDescription->text().isEmpty());
}

void TSaveTemplateAs::FileChosen() {
  const QListWidgetItem* item = FileListBox1->currentItem();
  if (!item) return;
  // The list shows render descriptions; the name box takes the template's
  // own file (NAME.FCS), which is what the designer saves to.
  const fs::path chosen = folder_ / QFile::encodeName(item->text()).toStdString();
  const fs::path fcs = CoverTemplateCompanion(chosen, ".FCS");
  TemplateName->setText(QFile::decodeName(QByteArray::fromStdString(fcs.filename().string())));
  if (fs::exists(CoverTemplateCompanion(chosen, ".DES")))
    TemplateDescription->setText(ReadCoverDescription(chosen));
}

}  // namespace qv
