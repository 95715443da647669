// "Fax Cover Sheet Editor": what goes on a cover sheet (recipient, fax
// number, subject, message, importance flags, the template) and the notes
// and codes kept with the outgoing row.  The main window fills it, shows it
// and, after "Save", renders the cover and records it (mainscreen_cover.cpp).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>

#include "cover/templatefiles.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class TCreateEditQuickFax : public QDialog {
  Q_OBJECT
 public:
  explicit TCreateEditQuickFax(QWidget* parent = nullptr);

  // The chosen template's file name without folder (in Covers/).
  QString TemplateName = QString::fromLatin1(kDefaultCoverTemplate);

  // Template, flags and message from a cover data file, and back.
  void SetCoverData(const TCoverData& data);
  TCoverData CoverData() const;
  // The message box, one entry per line (none when it is empty).
  QStringList MessageLines() const;
  std::array<bool, 5> Flags() const;
  // The template file in Covers/ (found without regard to case) and whether
  // it is there.
  std::filesystem::path TemplatePath() const;
  bool TemplateExists() const;

  QLineEdit* Recipient = nullptr;
  QLineEdit* RecipientFax = nullptr;
  QLineEdit* Regarding = nullptr;
  QPlainTextEdit* FaxMessage = nullptr;
  QLineEdit* Notes = nullptr;
  QLineEdit* Codes = nullptr;
  QGroupBox* ImportanceFlags = nullptr;
  QCheckBox* cUrgent = nullptr;
  QCheckBox* cForReview = nullptr;
  QCheckBox* cPleaseComment = nullptr;
  QCheckBox* cPleaseReply = nullptr;
  QCheckBox* cPleaseRecycle = nullptr;
  QLabel* CurrentQFileLabel = nullptr;
  QPushButton* AddressButton = nullptr;
  QPushButton* ExplorerButton1 = nullptr;
  QPushButton* ChangeSenderInfoButton = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* Cancelbutton = nullptr;
  QPushButton* Helpbutton = nullptr;

  // Validation: recipient, fax number, subject or message, then the
  // template; closes with OK when all are there.
  void OkButtonClick();
  void AddressButtonClick();
  void ChangeSenderInfoButtonClick();
  void ExplorerButton1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetSenderHint();
  void ShowTemplateName();
  // Says once per template name that the template is missing.
  void WarnMissingTemplate();

  QString warnedFor_;
};

// Message texts of the editor.
inline constexpr const char* kNoRecipient = "Please enter a recipient";
inline constexpr const char* kNoRecipientFax = "Please enter a recipient fax number";
inline constexpr const char* kNoSubjectOrMessage = "Please enter text for the \"regarding\" field\nand/or enter a message";
inline constexpr const char* kNoSenderInfo = "No sender information entered";
// Said when the editor shows with a template that is not in the template
// folder, and asked (No by default) before a cover is saved without it.
QString MissingTemplateText(const QString& name);
QString SaveWithoutTemplateQuestion(const QString& name);

}  // namespace qv
