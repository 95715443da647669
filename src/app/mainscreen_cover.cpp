// Cover sheets of outgoing faxes: a new cover-only fax (New), a cover added
// to a row that has a body (Add Cover) and a cover edited again (Edit of a
// row with a cover).  The editor's values are rendered from the chosen
// template into SEND/COVnnnnn.APF with its cover data file beside it; only
// then is the row changed, so that no row names a cover that was not made.
#include <QApplication>
#include <QLineEdit>
#include <filesystem>

#include "app/mainscreen.h"
#include "app/coversheet/createeditcoversheet.h"
#include "app/settings/settings.h"
#include "cover/coverrender.h"
#include "cover/templatefiles.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The cover file a row names, to be rewritten in place: the file of that
// name in SEND/ (in any case).  A name that is no plain file name, or that
// names the row's body, gives none, and a new cover is made instead.
fs::path OldCoverFile(const std::string& cover, const std::string& body) {
  if (cover.empty() || cover == "." || cover == ".." || cover.find('/') != std::string::npos) return {};
  const fs::path file = ResolveFile(SendFolder(), cover);
  if (!body.empty() && file == ResolveFile(SendFolder(), body)) return {};
  return file;
}

TCoverValues ValuesOf(const TCreateEditQuickFax& editor) {
  TCoverValues v;
  v.Date = CoverDateNow();
  v.Time = CoverTimeNow();
  v.Regarding = editor.Regarding->text();
  v.Recipient = editor.Recipient->text();
  v.RecipientFax = editor.RecipientFax->text();
  const TSettings& s = Settings();
  v.Sender = Q(s.Name);
  v.SenderCompany = Q(s.Company);
  v.SenderFax = Q(s.Fax);
  v.SenderVoice = Q(s.Voice);
  v.SetFlags(editor.Flags());
  return v;
}

}  // namespace

void TMainScreen::NewbuttonClick() { EditAddQuickFax(1); }

void TMainScreen::AddCoverButtonClick() { EditAddQuickFax(0); }

void TMainScreen::EditAddQuickFax(int mode) {
  const bool addNew = mode == 1;
  if (!addNew && OutgoingEmpty()) {
    QApplication::beep();
    return;
  }
  TCreateEditQuickFax editor(this);
  CentreForm(&editor);
  const int recno = addNew ? 0 : FaxTable.RecNo();
  fs::path coverFile;
  if (!addNew) {
    coverFile = OldCoverFile(FaxTable.AsString("FAXCOVER"), FaxTable.AsString("FAXDOC"));
    const fs::path fcd = coverFile.empty() ? fs::path() : CoverDataFileOf(coverFile);
    std::error_code ec;
    if (!fcd.empty() && fs::exists(fcd, ec)) {
      TCoverData data;
      QString error;
      if (ReadCoverData(fcd, &data, &error)) {
        editor.SetCoverData(data);
      } else {
        ShowInfo(this, error + "\n\nThe editor starts with the template \"" + QString(kDefaultCoverTemplate) +
                           "\", no importance flags and no message.");
      }
    }
    editor.Recipient->setText(Q(FaxTable.AsString("RECIPIENT")));
    editor.RecipientFax->setText(Q(FaxTable.AsString("PHONE")));
    editor.Regarding->setText(Q(FaxTable.AsString("SUBJECT")));
    editor.Notes->setText(Q(FaxTable.AsString("NOTES")));
    editor.Codes->setText(Q(FaxTable.AsString("CODES")));
  }
  if (editor.exec() != QDialog::Accepted) {
    SetButtons();
    return;
  }

  ShowStatus("Creating the fax cover sheet...");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool rewrite = !coverFile.empty();
  fs::path made;
  QString failure;
  try {
    made = CreateCoverFax(coverFile, editor.TemplatePath(), ValuesOf(editor), editor.MessageLines());
  } catch (const std::exception& e) {
    failure = "The fax cover sheet could not be created: " + QString::fromLocal8Bit(e.what());
  }
  bool dataWritten = false;
  if (failure.isEmpty()) {
    dataWritten = WriteCoverData(CoverDataFileOf(made), editor.CoverData(), &failure);
    if (!dataWritten) failure = "The fax cover sheet could not be saved: " + failure;
  }
  QApplication::restoreOverrideCursor();
  ShowStatus({});
  // A new cover that is not whole goes again; a cover rewritten in place
  // keeps its name, and its row stays as it was.
  auto dropNew = [&] {
    if (rewrite || made.empty()) return;
    if (dataWritten) RemoveQuietly(CoverDataFileOf(made));
    RemoveQuietly(made);
  };
  if (!failure.isEmpty()) {
    dropNew();
    ShowInfo(this, failure);
    SetButtons();
    return;
  }

  bool editing = false;
  if (addNew) {
    FaxTable.Append();
    editing = true;
  } else {
    editing = FaxTable.GoTo(recno) && FaxTable.Edit();
  }
  if (editing) {
    FaxTable.SetAsString("RECIPIENT", S(editor.Recipient->text()));
    FaxTable.SetAsString("SUBJECT", S(editor.Regarding->text()));
    FaxTable.SetAsString("PHONE", S(editor.RecipientFax->text()));
    FaxTable.SetAsString("NOTES", S(editor.Notes->text()));
    FaxTable.SetAsString("CODES", S(editor.Codes->text()));
    FaxTable.SetAsString("FAXCOVER", made.filename().string());
    if (FaxTable.Post() != 0) {
      FaxTable.Cancel();
      editing = false;
    }
  }
  if (!editing) {
    dropNew();
    ShowInfo(this, "The fax cover sheet could not be recorded in the list of outgoing faxes.");
  }
  RefreshGrids();
  SetButtons();
  if (addNew && editing) FaxTableCloseAndOpen();
}

}  // namespace qv
