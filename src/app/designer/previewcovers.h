// "Select  Fax Cover Template" of the designer: the shared template picker
// window on the designer files (*.FCS).  The designer opens the chosen one;
// as "Preview Fax Cover Templates" it only shows them.
#pragma once

#include <filesystem>

#include "app/coversheet/templatepicker.h"

namespace qv {

class TPreviewCovers : public TCoverTemplatePicker {
  Q_OBJECT
 public:
  explicit TPreviewCovers(const std::filesystem::path& folder, QWidget* parent = nullptr);

  // Shows the templates only: caption "Preview Fax Cover Templates", no
  // Cancel, Ok in its place.
  void PreviewOnly();
  // The chosen template's designer file.
  std::filesystem::path SelectedFile() const;

 protected:
  int HelpTopic() const override;
};

}  // namespace qv
