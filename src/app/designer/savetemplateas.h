// "Save fax cover template as": the template's file name (checked as it is
// typed), its required description, and the existing templates to pick one
// to overwrite.
#pragma once

#include <QDialog>
#include <filesystem>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qv {

inline constexpr int kSaveTemplateAsHelpTopic = 50001;

class TSaveTemplateAs : public QDialog {
  Q_OBJECT
 public:
  explicit TSaveTemplateAs(QWidget* parent = nullptr);

  // Lists the templates (*.fct in any case) of `folder`.
  void SetFolder(const std::filesystem::path& folder);
  const std::filesystem::path& Folder() const { return folder_; }

  // A name the designer can save under: 1 to 12 characters ending in ".FCS"
  // (any case) after a letter or underscore followed by letters, digits or
  // underscores.
  static bool IsValidTemplateFileName(const QString& name);

  QLineEdit* TemplateName;
  QLineEdit* TemplateDescription;
  QListWidget* FileListBox1;
  QLabel* InvalidFileName;
  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;

 private:
  void CheckInput();
  void FileChosen();

  std::filesystem::path folder_;
};

}  // namespace qv
