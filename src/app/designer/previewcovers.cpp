// The designer's template picker.
#include "app/designer/previewcovers.h"

#include <QFile>
#include <QPushButton>

namespace qv {

namespace fs = std::filesystem;

TPreviewCovers::TPreviewCovers(const fs::path& folder, QWidget* parent)
    : TCoverTemplatePicker(folder, ".FCS", parent) {
  setObjectName(QStringLiteral("PreviewCovers"));
}

void TPreviewCovers::PreviewOnly() {
  setWindowTitle(QStringLiteral("Preview Fax Cover Templates"));
  CancelButton->hide();
}

fs::path TPreviewCovers::SelectedFile() const { return Folder() / QFile::encodeName(SelectedName).toStdString(); }

int TPreviewCovers::HelpTopic() const {
  return windowTitle().contains(QLatin1String("SELECT"), Qt::CaseInsensitive) ? 50002 : 50003;
}

}  // namespace qv
