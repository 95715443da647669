// The commands that change rows of the logs: edit (the fax information),
// clone, delete, archive and forward.  The files a row names are copied or
// removed with it; a file that cannot be removed is left (the row goes).
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "app/faxeditor.h"
#include "app/logs/faxfiles.h"
#include "app/mainscreen.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The cover's data file beside it (".FCD", found in any case).
fs::path CoverDataFile(const std::string& cover) {
  const fs::path fcd = fs::path(cover).replace_extension(".FCD");
  if (auto found = FindFileIgnoringCase(SendFolder(), fcd.filename().string())) return *found;
  return SendFolder() / fcd;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

const std::vector<std::string> kOutgoingFileFields{"FAXDOC", "FAXCOVER"};

// Removes a file of the outgoing log that row `recno` gave up, unless another
// row still names it (rows imported or edited by hand may share a file).
void RemoveSendFile(const TXbTable& table, const std::string& name, int recno) {
  if (name.empty() || FileNamedByAnotherRow(table, kOutgoingFileFields, name, recno)) return;
  RemoveQuietly(ResolveFile(SendFolder(), name));
}

// A cover goes with its data file.
void RemoveCoverFiles(const TXbTable& table, const std::string& cover, int recno) {
  if (cover.empty() || FileNamedByAnotherRow(table, kOutgoingFileFields, cover, recno)) return;
  RemoveQuietly(CoverDataFile(cover));
  RemoveQuietly(ResolveFile(SendFolder(), cover));
}

}  // namespace

void TMainScreen::EditButtonClick() {
  if (CurrentTab() == 1) {
    EditReceivedNotes();
    return;
  }
  if (OutgoingEmpty()) {
    QApplication::beep();
    return;
  }
  // A row with a cover is edited in the cover sheet editor.
  if (!FaxTable.AsString("FAXCOVER").empty()) {
    EditAddQuickFax(0);
    return;
  }
  const int recno = FaxTable.RecNo();
  TFaxEditor editor(this);
  editor.Recipient->setText(Q(FaxTable.AsString("RECIPIENT")));
  editor.FaxNumber->setText(Q(FaxTable.AsString("PHONE")));
  editor.Subject->setText(Q(FaxTable.AsString("SUBJECT")));
  editor.Notes->setText(Q(FaxTable.AsString("NOTES")));
  editor.Codes->setText(Q(FaxTable.AsString("CODES")));
  CentreForm(&editor);
  if (editor.exec() != QDialog::Accepted) return;
  if (!FaxTable.GoTo(recno) || !FaxTable.Edit()) return;
  FaxTable.SetAsString("RECIPIENT", editor.Recipient->text().toStdString());
  FaxTable.SetAsString("PHONE", editor.FaxNumber->text().toStdString());
  FaxTable.SetAsString("SUBJECT", editor.Subject->text().toStdString());
  FaxTable.SetAsString("NOTES", editor.Notes->text().toStdString());
  FaxTable.SetAsString("CODES", editor.Codes->text().toStdString());
  if (FaxTable.Post() != 0) FaxTable.Cancel();
  RefreshGrids();
  SetButtons();
}

void TMainScreen::CloneButtonClick() {
  if (OutgoingEmpty()) {
    QApplication::beep();
    return;
  }
  const std::string subject = FaxTable.AsString("SUBJECT");
  if (!AskYesNoDefaultNo(this, "Clone the current fax?\r\n(subject: \"" + Q(subject) + "\")", "Delete")) return;
  const std::string body = FaxTable.AsString("FAXDOC"), cover = FaxTable.AsString("FAXCOVER");
  if (body.empty() && cover.empty()) return;
  std::error_code ec;
  std::string newBody, newCover;
  // A copy that fails is told, and no row is made: a clone without the part
  // the user expects would go out as a different fax.
  auto copyFailed = [this, &newBody](const fs::path& from, const fs::path& to) {
    ShowInfo(this, to.empty() ? QString(kNoFreeFaxName)
                              : "The fax file " + Q(from.string()) + " could not be copied to " + Q(to.string()));
    if (!newBody.empty()) RemoveQuietly(SendFolder() / newBody);
    SetButtons();
  };
  if (!body.empty() && fs::exists(SendFolder() / body, ec)) {
    const fs::path copy = MakeUniqueFaxName("FAX");
    if (copy.empty() || !CopyFaxFile(SendFolder() / body, copy)) return copyFailed(SendFolder() / body, copy);
    newBody = copy.filename().string();
  }
  // A cover that lost its data file cannot be edited again: the clone takes
  // the body only.
  const fs::path coverData = cover.empty() ? fs::path() : CoverDataFile(cover);
  if (!cover.empty() && fs::exists(SendFolder() / cover, ec) && fs::exists(coverData, ec)) {
    const fs::path copy = MakeUniqueFaxName("COV");
    if (copy.empty() || !CopyFaxFile(SendFolder() / cover, copy)) return copyFailed(SendFolder() / cover, copy);
    const fs::path copyData = fs::path(copy).replace_extension(".FCD");
    if (!CopyFaxFile(coverData, copyData)) {
      RemoveQuietly(copy);
      return copyFailed(coverData, copyData);
    }
    newCover = copy.filename().string();
  }
  const std::string recipient = FaxTable.AsString("RECIPIENT"), phone = FaxTable.AsString("PHONE");
  FaxTable.Append();
  FaxTable.SetAsString("FAXDOC", newBody);
  FaxTable.SetAsString("FAXCOVER", newCover);
  FaxTable.SetAsString("RECIPIENT", recipient);
  FaxTable.SetAsString("PHONE", phone);
  FaxTable.SetAsString("SUBJECT", "[clone]" + subject);
  if (FaxTable.Post() != 0) {
    FaxTable.Cancel();
    // The copies belong to no row: they go.
    if (!newBody.empty()) RemoveQuietly(SendFolder() / newBody);
    if (!newCover.empty()) {
      RemoveQuietly(SendFolder() / newCover);
      RemoveQuietly(fs::path(SendFolder() / newCover).replace_extension(".FCD"));
    }
  }
  SetButtons();
  FaxTableCloseAndOpen();
}

void TMainScreen::DeleteButtonClick() {
  if (CurrentTab() == 1) {
    if (IncomingEmpty() || IsReceivingFax) {
      QApplication::beep();
      return;
    }
    const int recno = RecTable.RecNo();
    const std::string from = RecTable.AsString("FROM"), file = RecTable.AsString("FAXFILE");
    if (!AskYesNoDefaultNo(this, "Delete the current fax?\r\n(from: \"" + Q(from) + "\")", "Delete")) return;
    if (!RecTable.GoTo(recno)) return;
    RecTable.Delete();
    RecTable.Refresh();
    if (!file.empty() && !FileNamedByAnotherRow(RecTable, {"FAXFILE"}, file, recno)) {
      RemoveQuietly(ResolveFile(ReceiveFolder(), file));
    }
    RefreshGrids();
    SetButtons();
    return;
  }
  if (OutgoingEmpty()) {
    QApplication::beep();
    return;
  }
  const int recno = FaxTable.RecNo();
  const std::string body = FaxTable.AsString("FAXDOC"), cover = FaxTable.AsString("FAXCOVER");
  TDeleteWhat::TChoice choice = TDeleteWhat::kBoth;
  if (!body.empty() && !cover.empty()) {
    TDeleteWhat what(this);
    CentreForm(&what);
    if (what.exec() != QDialog::Accepted) return;
    choice = what.Choice();
  } else if (!AskYesNoDefaultNo(this,
                                "Delete the current fax?\r\n(subject: \"" + Q(FaxTable.AsString("SUBJECT")) + "\")",
                                "Delete")) {
    return;
  }
  if (!FaxTable.GoTo(recno)) return;
  if (choice == TDeleteWhat::kBoth) {
    FaxTable.Delete();
    FaxTable.Refresh();
    RemoveSendFile(FaxTable, body, recno);
    RemoveCoverFiles(FaxTable, cover, recno);
  } else if (FaxTable.Edit()) {
    FaxTable.SetAsString(choice == TDeleteWhat::kCover ? "FAXCOVER" : "FAXDOC", "");
    if (FaxTable.Post() != 0) {
      FaxTable.Cancel();
    } else if (choice == TDeleteWhat::kCover) {
      RemoveCoverFiles(FaxTable, cover, recno);
    } else {
      RemoveSendFile(FaxTable, body, recno);
    }
  }
  RefreshGrids();
  SetButtons();
}

void TMainScreen::ArchivebuttonClick() {
  const bool incoming = CurrentTab() == 1;
  if (incoming ? (IncomingEmpty() || IsReceivingFax) : OutgoingEmpty()) {
    QApplication::beep();
    return;
  }
  TXbTable& table = incoming ? RecTable : FaxTable;
  const int recno = table.RecNo();
  const bool archived = table.AsBoolean("ARCHIVED");
  QString text = archived ? "UnArchive the current fax?" : "Archive the current fax?";
  if (incoming) {
    if (!table.AsString("FROM").empty()) text += "\r(from: " + Q(table.AsString("FROM")) + ")";
  } else {
    const std::string subject = table.AsString("SUBJECT");
    text += subject.empty() ? QString("\r(no subject)") : "\r(subject: " + Q(subject) + ")";
  }
  if (AskYesNoDefaultNo(this, text, "Archive") && table.GoTo(recno) && table.Edit()) {
    table.SetAsBoolean("ARCHIVED", !archived);
    if (table.Post() != 0) {
      table.Cancel();
      table.Refresh();
    } else if (!archived && !archiveFilter_.empty()) {
      // The row is hidden now: stand on the next visible one (or the last),
      // so that a list whose last row went counts as empty.
      table.Next();
      if (table.Eof()) table.Last();
    } else {
      table.Refresh();
    }
  }
  RefreshGrids();
  SetButtons();
}

void TMainScreen::ForwardButtonClick() {
  if (IncomingEmpty()) return;
  const std::string file = RecTable.AsString("FAXFILE");
  std::error_code ec;
  if (file.empty() || !fs::exists(ReceiveFolder() / file, ec)) return;
  const QString from = Q(RecTable.AsString("FROM"));
  if (!AskYesNoDefaultNo(this, "Forward the current fax to be sent?\r\n(from: " + from + ")", "Delete")) return;
  TFaxEditor editor(this);
  editor.setWindowTitle("Forward fax from: " + from);
  CentreForm(&editor);
  if (editor.exec() != QDialog::Accepted) return;
  const fs::path copy = MakeUniqueFaxName("FWD");
  if (copy.empty() || !CopyFaxFile(ReceiveFolder() / file, copy)) {
    ShowInfo(this, copy.empty() ? kNoFreeFaxName : "The received fax could not be copied to " + Q(copy.string()));
    return;
  }
  FaxTable.Append();
  FaxTable.SetAsString("RECIPIENT", editor.Recipient->text().toStdString());
  FaxTable.SetAsString("SUBJECT", editor.Subject->text().toStdString());
  FaxTable.SetAsString("PHONE", editor.FaxNumber->text().toStdString());
  FaxTable.SetAsString("NOTES", editor.Notes->text().toStdString());
  FaxTable.SetAsString("CODES", editor.Codes->text().toStdString());
  FaxTable.SetAsString("FAXDOC", copy.filename().string());
  if (FaxTable.Post() != 0) {
    FaxTable.Cancel();
    RemoveQuietly(copy);
    return;
  }
  SetCurrentTab(0);
  FaxTableCloseAndOpen();
  SetButtons();
}

}  // namespace qv
