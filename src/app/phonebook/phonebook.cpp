/*
 * Provides a dialog over the phone book table. A grid shows the table through a model and a
 * case-insensitive filter proxy that FilterEdit drives. GridRowChanged moves the table's current
 * record to the selected row, and Refresh pulls the table's state back into the grid, its
 * selection and the buttons. Each action works on the current record and ends with Refresh.
 * RunEditor, ChooseFile and Beep are callable members set in the constructor, and the handlers
 * reach the editor, file dialogs and beep only through them. OpenTable must succeed before the
 * dialog is shown, which ShowPhoneBook and PickFromPhoneBook both ensure.
 */
#include "app/phonebook/phonebook.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <set>
#include <utility>

#include "app/phonebook/contactfiles.h"
#include "app/phonebook/phonebookeditor.h"
#include "app/grid/tablemodel.h"
#include "platform/qt/dialogs.h"
#include "tables/faxtables.h"

namespace qv {

namespace {

constexpr const char* kFileFilter = "Contact files (*.vcf *.vcard *.csv *.txt);;All files (*)";
// How many names a message lists before it says "and N more".
constexpr int kNamesListed = 5;

// For example, seven names give the first five joined by commas, then " and 2 more".
QString ListNames(const QStringList& names) {
  QStringList shown = names.mid(0, kNamesListed);
  QString text = shown.join(", ");
  if (names.size() > kNamesListed) text += QString(" and %1 more").arg(names.size() - kNamesListed);
  return text;
}

}  // namespace

TPhoneBook::TPhoneBook(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
  setObjectName("PhoneBook");
  setWindowTitle("Phone Book Browser");
  setModal(true);
  PhoneXb.SetDataSource(&PhoneTable);
  // The default runs the editor centred and modal, and reports true only when it is accepted.
  RunEditor = [](TPhoneBookEditor& editor) {
    CentreForm(&editor);
    return editor.exec() == QDialog::Accepted;
  };
  ChooseFile = [this](bool save) {
    return save ? QFileDialog::getSaveFileName(this, "Export Phone Book", "phonebook.csv", "CSV files (*.csv)")
                : QFileDialog::getOpenFileName(this, "Import Into Phone Book", QString(), kFileFilter);
  };
  Beep = [] { QApplication::beep(); };

  FilterEdit = new QLineEdit(this);
  FilterEdit->setObjectName("FilterEdit");
  FilterEdit->setPlaceholderText("Type part of a name or number");
  FilterEdit->setClearButtonEnabled(true);
  auto* filterLabel = new QLabel("&Find:", this);
  filterLabel->setBuddy(FilterEdit);

  PhoneGrid = MakeGrid("PhoneGrid", this);
  PhoneGrid->horizontalHeader()->setStretchLastSection(true);
  Model = new TXbTableModel(&PhoneTable, this);
  Filtered = new QSortFilterProxyModel(this);
  Filtered->setSourceModel(Model);
  // Column -1 makes the filter match text in any column.
  Filtered->setFilterKeyColumn(-1);  // the name or the number
  Filtered->setFilterCaseSensitivity(Qt::CaseInsensitive);
  PhoneGrid->setModel(Filtered);

  auto button = [this](const char* name, const char* caption, const char* hint = nullptr) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    // No button takes Enter merely because it has focus. Only AcceptButton in pick mode is the
    // default.
    b->setAutoDefault(false);
    if (hint) b->setToolTip(hint);
    return b;
  };
  NewButton = button("NewButton", "&New");
  EditButton = button("EditButton", "&Edit");
  DeleteButton = button("DeleteButton", "&Delete");
  ImportButton = button("ImportButton", "&Import...", "Add the contacts of a vCard (.vcf) or CSV file");
  ExportButton = button("ExportButton", "E&xport...", "Save the phone book as a CSV file");
  AcceptButton = button("AcceptButton", "&Accept", "Use this phone book entry");
  CancelButton = button("CancelButton", "Cance&l");
  CloseButton = button("CloseButton", "C&lose");
  HelpButton = button("HelpButton", "&Help");
  HelpButton->setProperty("helpTopic", kPhoneBookHelpTopic);
  const bool pick = mode_ == Mode::Pick;
  CloseButton->setVisible(!pick);
  AcceptButton->setVisible(pick);
  CancelButton->setVisible(pick);
  // Enter in the filter box takes the entry it found.
  AcceptButton->setDefault(pick);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {NewButton, EditButton, DeleteButton, ImportButton, ExportButton}) buttons->addWidget(b);
  buttons->addStretch(1);
  for (QPushButton* b : {AcceptButton, CancelButton, CloseButton, HelpButton}) buttons->addWidget(b);
  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(FilterEdit, 1);
  auto* list = new QVBoxLayout;
  list->addLayout(filterRow);
  list->addWidget(PhoneGrid, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(list, 1);
  layout->addLayout(buttons);

  connect(NewButton, &QPushButton::clicked, this, &TPhoneBook::NewButtonClick);
  connect(EditButton, &QPushButton::clicked, this, &TPhoneBook::EditButtonClick);
  connect(DeleteButton, &QPushButton::clicked, this, &TPhoneBook::DeleteButtonClick);
  connect(ImportButton, &QPushButton::clicked, this, &TPhoneBook::ImportButtonClick);
  connect(ExportButton, &QPushButton::clicked, this, &TPhoneBook::ExportButtonClick);
  connect(AcceptButton, &QPushButton::clicked, this, &TPhoneBook::AcceptButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(PhoneGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TPhoneBook::GridRowChanged);
  // A double click accepts the row in pick mode and edits it in browse mode, but only while that
  // button is enabled.
  connect(PhoneGrid, &QTableView::doubleClicked, this, [this] {
    QPushButton* target = mode_ == Mode::Pick ? AcceptButton : EditButton;
    if (target->isEnabled()) target->click();
  });
  connect(FilterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    Filtered->setFilterFixedString(text.trimmed());
    // Refresh after each filter change keeps a visible row current and updates the buttons.
    Refresh();
  });
  resize(560, 400);
}

// Without these deletes, the child widgets would be deleted by the QDialog base destructor, which
// runs after the PhoneTable member is already destroyed.
TPhoneBook::~TPhoneBook() {
  // The grid and its models read the table: they go before it does.
  delete PhoneGrid;
  delete Filtered;
  delete Model;
  PhoneTable.Close();
}

bool TPhoneBook::OpenTable() {
  // On failure nothing is loaded, and both callers return without showing the dialog.
  if (!OpenPhoneBook(PhoneTable, PhoneXb, false)) return false;
  Model->Reload();
  const QFontMetrics metrics = PhoneGrid->fontMetrics();
  for (int c = 0; c < Model->columnCount(); ++c) {
    // Column width is the model's display width times half a digit's advance, plus 40 pixels. For
    // example, 30 × 8 / 2 + 40 = 160 pixels.
    PhoneGrid->setColumnWidth(c, Model->DisplayWidthAt(c) * metrics.horizontalAdvance(QLatin1Char('0')) / 2 + 40);
  }
  Refresh();
  return true;
}

void TPhoneBook::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetButtons();
}

// Counts only the rows the filter shows, so a filter that hides every entry disables Edit, Delete
// and Accept.
bool TPhoneBook::ListEmpty() const { return Filtered->rowCount() == 0; }

void TPhoneBook::Refresh() {
  // Before OpenTable succeeds there is nothing to reload.
  if (!PhoneTable.Active()) return;
  PhoneTable.Refresh();
  Model->Reload();
  // The current record stays selected while the filter shows it; otherwise
  // the first row shown becomes current, so that Edit and Delete act on a
  // row the user sees.
  QModelIndex index = Filtered->mapFromSource(Model->index(Model->RowOf(PhoneTable.RecNo()), 0));
  if (!index.isValid() && Filtered->rowCount() > 0) index = Filtered->index(0, 0);
  {
    // Signals are blocked while the current index is set. GridRowChanged is then called once
    // explicitly, so the table record follows whichever row ended up current.
    QSignalBlocker block(PhoneGrid->selectionModel());
    if (index.isValid()) {
      PhoneGrid->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      PhoneGrid->scrollTo(index);
    } else {
      PhoneGrid->selectionModel()->clear();
    }
  }
  PhoneGrid->viewport()->update();
  GridRowChanged();
  SetButtons();
}

void TPhoneBook::GridRowChanged() {
  const QModelIndex current = Filtered->mapToSource(PhoneGrid->selectionModel()->currentIndex());
  const int recno = Model->RecNoAt(current.row());
  // Only a positive record number that differs from the current one moves the table.
  if (recno > 0 && recno != PhoneTable.RecNo()) PhoneTable.GoTo(recno);
}

void TPhoneBook::SetButtons() {
  const bool any = !ListEmpty();
  EditButton->setEnabled(any);
  DeleteButton->setEnabled(any);
  AcceptButton->setEnabled(any);
  // Export counts all entries, not only those the filter shows.
  ExportButton->setEnabled(Model->rowCount() > 0);
}

// The output strings are written only when the editor is accepted.
bool TPhoneBook::RunEditorOn(const QString& name, const QString& number, QString* newName, QString* newNumber) {
  TPhoneBookEditor editor(this);
  editor.SetValues(name, number);
  if (!RunEditor(editor)) return false;
  *newName = editor.Name->text();
  *newNumber = editor.Number->text();
  return true;
}

void TPhoneBook::NewButtonClick() {
  QString name, number;
  if (RunEditorOn(QString(), QString(), &name, &number)) {
    PhoneTable.Append();
    PhoneTable.SetAsString("NAME", name.toStdString());
    PhoneTable.SetAsString("PHONE", number.toStdString());
    // A nonzero Post result is a failure, and Cancel discards the appended record.
    if (PhoneTable.Post() != 0) {
      PhoneTable.Cancel();
      ShowInfo(this, "The new phone book entry could not be saved.");
    } else if (!Filtered->filterRegularExpression().pattern().isEmpty()) {
      // The new entry is shown even when the filter would hide it.
      Model->Reload();
      const QModelIndex added = Filtered->mapFromSource(Model->index(Model->RowOf(PhoneTable.RecNo()), 0));
      // A new entry that the filter would hide clears the filter. Refresh then finds it as the
      // current record and selects it.
      if (!added.isValid()) FilterEdit->clear();
    }
  }
  Refresh();
}

void TPhoneBook::EditButtonClick() {
  if (ListEmpty()) {
    Beep();
    return;
  }
  // Makes sure the table record is the selected row before its fields are read into the editor.
  GridRowChanged();
  QString name, number;
  if (!RunEditorOn(QString::fromStdString(PhoneTable.AsString("NAME")),
                   QString::fromStdString(PhoneTable.AsString("PHONE")), &name, &number)) {
    return;
  }
  // The first failing step skips the rest, and Cancel undoes whatever part of the edit was made.
  if (!PhoneTable.Edit() || !PhoneTable.SetAsString("NAME", name.toStdString()) ||
      !PhoneTable.SetAsString("PHONE", number.toStdString()) || PhoneTable.Post() != 0) {
    PhoneTable.Cancel();
    ShowInfo(this, "The phone book entry could not be saved.");
  }
  Refresh();
}

void TPhoneBook::DeleteButtonClick() {
  if (ListEmpty()) {
    Beep();
    return;
  }
  GridRowChanged();
  const QString name = QString::fromStdString(PhoneTable.AsString("NAME"));
  // The question defaults to No, so pressing Enter keeps the entry.
  if (AskYesNoDefaultNo(this, "Delete the current phone book entry?:\n" + name, "Delete")) {
    if (PhoneTable.Delete() != 0) ShowInfo(this, "The phone book entry could not be deleted.");
  }
  Refresh();
  QApplication::processEvents();
  SetButtons();
}

void TPhoneBook::AcceptButtonClick() {
  if (ListEmpty()) {
    Beep();
    return;
  }
  GridRowChanged();
  // Stored before accept() so that PickFromPhoneBook can read them after exec returns.
  pickedName_ = QString::fromStdString(PhoneTable.AsString("NAME"));
  pickedPhone_ = QString::fromStdString(PhoneTable.AsString("PHONE"));
  accept();
}

void TPhoneBook::ImportButtonClick() {
  const QString path = ChooseFile(false);
  if (!path.isEmpty()) ImportFile(path);
}

void TPhoneBook::ExportButtonClick() {
  const QString path = ChooseFile(true);
  if (!path.isEmpty()) ExportFile(path);
}

// Returns the number of entries added. Every failure to read or parse shows a message and returns
// 0 without touching the table.
int TPhoneBook::ImportFile(const QString& path) {
  const QString shown = QFileInfo(path).fileName();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowInfo(this, QString("Cannot read %1:\n%2").arg(shown, file.errorString()), "Import");
    return 0;
  }
  // The size is checked before readAll, so an oversized file is never loaded into memory.
  if (file.size() > kMaxContactFileSize) {
    ShowInfo(this, QString("%1 is too large to be a contact file.").arg(shown), "Import");
    return 0;
  }
  const QByteArray data = file.readAll();
  // The file is read as vCard when a BEGIN:VCARD line appears in its first 64 KiB, and as CSV
  // otherwise.
  const bool vcard = LooksLikeVCard(data);
  const TContactRead read = vcard ? ReadVCards(data) : ReadCsvContacts(data);
  if (!read.error.isEmpty()) {
    ShowInfo(this, QString("Nothing was imported from %1.\n%2").arg(shown, read.error), "Import");
    return 0;
  }

  // Entries already in the book (same name and number) are not added twice,
  // so that importing a file again does no harm.
  std::set<std::pair<std::string, std::string>> present;
  // Keys for existing entries are the stored strings as read. Keys for added entries are inserted
  // as well, so repeats within the same file count as duplicates too.
  for (int recno : PhoneTable.RecNos()) {
    if (PhoneTable.GoTo(recno)) present.emplace(PhoneTable.AsString("NAME"), PhoneTable.AsString("PHONE"));
  }
  int added = 0, duplicates = 0, failed = 0;
  QStringList shortened, tooLong;
  for (const TContact& c : read.contacts) {
    // A number is never cut: a shortened number would dial someone else.
    if (c.number.toUtf8().size() > kPhoneNumberWidth) {
      tooLong.append(c.name.isEmpty() ? c.number : c.name);
      continue;
    }
    const QString name = CutToUtf8Bytes(c.name, kPhoneNameWidth);
    // The key uses the name after cutting, so two long names that become equal after cutting, with
    // the same number, count as duplicates.
    auto key = std::pair(name.trimmed().toStdString(), c.number.trimmed().toStdString());
    if (!present.insert(key).second) {
      ++duplicates;
      continue;
    }
    if (name != c.name) shortened.append(name);
    PhoneTable.Append();
    PhoneTable.SetAsString("NAME", name.toStdString());
    PhoneTable.SetAsString("PHONE", c.number.toStdString());
    // A failed Post leaves its key in the set, so the same contact later in the file is counted as
    // a duplicate, not retried.
    if (PhoneTable.Post() != 0) {
      PhoneTable.Cancel();
      ++failed;
      continue;
    }
    ++added;
  }
  Refresh();

  // For example, 1 gives "1 entry was imported from book.csv." and 0 gives "0 entries were
  // imported from book.csv.".
  QString report = QString("%1 %2 imported from %3.")
                       .arg(added)
                       .arg(added == 1 ? "entry was" : "entries were", shown);
  if (duplicates > 0) report += QString("\n%1 already in the phone book.").arg(duplicates);
  if (read.withoutNumber > 0) {
    report += QString("\n%1 %2 no phone number and %3 left out.")
                  .arg(read.withoutNumber)
                  .arg(read.withoutNumber == 1 ? "contact has" : "contacts have",
                       read.withoutNumber == 1 ? "was" : "were");
  }
  if (!tooLong.isEmpty()) {
    report += QString("\nNumbers longer than %1 characters were left out: %2.")
                  .arg(kPhoneNumberWidth)
                  .arg(ListNames(tooLong));
  }
  if (!shortened.isEmpty()) {
    report += QString("\nNames longer than %1 characters were shortened: %2.")
                  .arg(kPhoneNameWidth)
                  .arg(ListNames(shortened));
  }
  if (failed > 0) report += QString("\n%1 could not be saved.").arg(failed);
  ShowInfo(this, report, "Import");
  return added;
}

bool TPhoneBook::ExportFile(const QString& path) {
  std::vector<TContact> contacts;
  const int current = PhoneTable.RecNo();
  // Exports every record in table order, whatever the filter shows, then moves back to the record
  // that was current.
  for (int recno : PhoneTable.RecNos()) {
    if (PhoneTable.GoTo(recno)) {
      contacts.push_back({QString::fromStdString(PhoneTable.AsString("NAME")),
                          QString::fromStdString(PhoneTable.AsString("PHONE"))});
    }
  }
  if (current > 0) PhoneTable.GoTo(current);
  // Written whole or not at all: an export never leaves half a file over
  // one the user had.
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces the target only on commit. Any failing step
  // leaves the old file as it was and shows the error.
  if (!file.open(QIODevice::WriteOnly) || file.write(WriteCsvContacts(contacts)) < 0 || !file.commit()) {
    ShowInfo(this, QString("Cannot write %1:\n%2").arg(QFileInfo(path).fileName(), file.errorString()), "Export");
    return false;
  }
  return true;
}

void ShowPhoneBook(QWidget* parent) {
  TPhoneBook browser(TPhoneBook::Mode::Browse, parent);
  if (!browser.OpenTable()) return;
  CentreForm(&browser);
  browser.exec();
}

bool PickFromPhoneBook(QWidget* parent, QString* name, QString* phone) {
  TPhoneBook browser(TPhoneBook::Mode::Pick, parent);
  if (!browser.OpenTable()) return false;
  CentreForm(&browser);
  // The outputs are written only when the user accepted an entry.
  if (browser.exec() != QDialog::Accepted) return false;
  *name = browser.PickedName();
  *phone = browser.PickedPhone();
  return true;
}

}  // namespace qv
