// "Select  Fax Cover Template": the designer's templates (*.FCS) with the
// preview picture and description of the one selected.  The designer opens
// the chosen one; as "Preview Fax Cover Templates" it only shows them.
#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace qv {

class TPreviewCovers : public QDialog {
  Q_OBJECT
 public:
  explicit TPreviewCovers(QWidget* parent = nullptr);

  // Lists the designer files (*.FCS in any case) of `folder`.
  void SetFolder(const std::filesystem::path& folder);
  // Shows the templates only: caption "Preview Fax Cover Templates", no
  // Cancel, Ok in its place.
  void PreviewOnly();
  // The chosen template's designer file.
  std::filesystem::path SelectedFile() const;

  // File name (without folder) of the current choice; the entry selected
  // when the dialog shows.
  QString SelectedName;
  // Stands in for the beep of Ok without a choice (tests count it).
  std::function<void()> Beep;

  QListWidget* FileListBox1;
  QScrollArea* ImageBox;
  QLabel* Image1;
  QLabel* DescriptionPanel;
  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void SelectionChanged();
  void OkClick();

  std::filesystem::path folder_;
};

}  // namespace qv
