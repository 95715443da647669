// "Phone Book Browser": the phone book QVPB.DBF in NAME order, with its own
// non-exclusive instance of the table.  Browse mode (the main menu) adds,
// edits and deletes entries; pick mode (an editor's "Phonebook" button)
// also offers "Accept", which hands the current entry's name and number to
// the caller.  Beyond those: a filter box that narrows the list as the user
// types, import from vCard and CSV files and export to CSV.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "tables/xbcompanion.h"
#include "tables/xbtable.h"

class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace qv {

class TPhoneBookEditor;
class TXbTableModel;

// Field widths of the phone book, in bytes of UTF-8.
inline constexpr int kPhoneNameWidth = 35;
inline constexpr int kPhoneNumberWidth = 25;
// Help topics of the two windows, for when the program has its help pages.
inline constexpr int kPhoneBookHelpTopic = 1019;
inline constexpr int kPhoneBookEditorHelpTopic = 1020;

class TPhoneBook : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Browse, Pick };
  explicit TPhoneBook(Mode mode, QWidget* parent = nullptr);
  ~TPhoneBook() override;

  // Opens (and on first use creates) the table; false when it cannot be
  // opened, and the window is then not to be shown.
  bool OpenTable();

  const QString& PickedName() const { return pickedName_; }
  const QString& PickedPhone() const { return pickedPhone_; }

  // Stand-ins for the person at the screen.  Tests replace them; the
  // defaults run the entry editor modally, ask for a file with the system's
  // file dialog and beep.
  std::function<bool(TPhoneBookEditor& editor)> RunEditor;
  std::function<QString(bool save)> ChooseFile;
  std::function<void()> Beep;

  // The table behind the list (tests look at it).
  TXbTable PhoneTable;
  TXbCompanion PhoneXb;

  TXbTableModel* Model = nullptr;
  QSortFilterProxyModel* Filtered = nullptr;
  QTableView* PhoneGrid = nullptr;
  QLineEdit* FilterEdit = nullptr;
  QPushButton* NewButton = nullptr;
  QPushButton* EditButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* ImportButton = nullptr;
  QPushButton* ExportButton = nullptr;
  QPushButton* AcceptButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QPushButton* HelpButton = nullptr;

  void NewButtonClick();
  void EditButtonClick();
  void DeleteButtonClick();
  void AcceptButtonClick();
  void ImportButtonClick();
  void ExportButtonClick();

  // Adds the entries of a vCard or CSV file and tells the user what came
  // in and what did not.  Returns the number of entries added.
  int ImportFile(const QString& path);
  // Writes every entry (NAME order) to a CSV file; false on failure, which
  // the user is told.
  bool ExportFile(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Reads the list again, keeps the current record selected when the
  // filter shows it (else the first row shown), and runs the enabling rule.
  void Refresh();
  void SetButtons();
  void GridRowChanged();
  bool ListEmpty() const;
  bool RunEditorOn(const QString& name, const QString& number, QString* newName, QString* newNumber);

  Mode mode_;
  QString pickedName_;
  QString pickedPhone_;
};

// Browse mode from the main menu: nothing shows when the table cannot be
// opened.
void ShowPhoneBook(QWidget* parent);
// Pick mode: true when the user accepted an entry, whose name and number
// then fill `name` and `phone`; both stay as they were otherwise.
bool PickFromPhoneBook(QWidget* parent, QString* name, QString* phone);

}  // namespace qv
