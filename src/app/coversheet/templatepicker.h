// Pickers of cover templates: the template files of one kind in the template
// folder, the selected one's preview picture (NAME.bmp) and its description
// (NAME.DES).  TCoverTemplatePicker is the window both pickers share;
// TPreviewQuickFaxForms, the cover sheet editor's, lists the render
// descriptions (*.FCT) and draws a preview picture that is missing.  The
// designer's picker derives from the same window with its own file mask, help
// topics and button layout.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <filesystem>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace qv {

class TCoverTemplatePicker : public QDialog {
  Q_OBJECT
 public:
  // Lists the files of `folder` whose names end in `ext` (such as ".FCT"),
  // matched without regard to case.
  TCoverTemplatePicker(const std::filesystem::path& folder, const std::string& ext, QWidget* parent = nullptr);

  // File name (without folder) of the current choice; set it before the
  // window shows to preselect that entry.
  QString SelectedName;
  const std::filesystem::path& Folder() const { return folder_; }

  QLabel* ListLabel = nullptr;
  QListWidget* FileListBox1 = nullptr;
  QLabel* PreviewLabel = nullptr;
  QScrollArea* PreviewBox = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* DescriptionPanel = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* HelpButton = nullptr;

  // The text Image1 shows for a template without a picture.
  static constexpr const char* kNoImage = "Image not available";

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

  // The preview picture of a template file: NAME.bmp as it is (a null image
  // when there is none or it cannot be read).
  virtual QImage PreviewOf(const std::filesystem::path& templateFile);
  virtual int HelpTopic() const = 0;

  // Shows the picture and description of the selected entry.
  void SelectionChanged();

 private:
  void ReadFolder();
  void OkButtonClick();

  std::filesystem::path folder_;
  std::string ext_;
  bool placed_ = false;
};

// "Select  Fax Cover Template" of the cover sheet editor: the *.FCT files.
class TPreviewQuickFaxForms : public TCoverTemplatePicker {
  Q_OBJECT
 public:
  explicit TPreviewQuickFaxForms(const std::filesystem::path& folder, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  // NAME.bmp, drawn from the template first when it is missing.
  QImage PreviewOf(const std::filesystem::path& templateFile) override;
  int HelpTopic() const override { return 1030; }
};

}  // namespace qv
