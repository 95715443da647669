// The designer's template files: open, save, save as, delete, preview, the
// recent templates, and the question about unsaved changes.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "app/designer/coverdesigner.h"
#include "app/designer/mrufilelist.h"
#include "app/designer/previewcovers.h"
#include "app/designer/savetemplateas.h"
#include "app/designer/surfacehistory.h"
#include "cover/coverrender.h"
#include "cover/templatefiles.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const QString& file) { return QFile::encodeName(file).toStdString(); }
QString FromPath(const fs::path& file) { return QFile::decodeName(QByteArray::fromStdString(file.string())); }

// The description a save writes for a template: its NAME.DES, or the
// placeholder when it has none.
QString DescriptionToSave(const QString& fileName) {
  const fs::path des = CoverTemplateCompanion(ToPath(fileName), ".DES");
  return fs::exists(des) ? ReadCoverDescription(ToPath(fileName)) : QStringLiteral("[description]");
}

}  // namespace

QString TCoverDesMainScreen::GetDescript(const QString& fileName) const {
  return ReadCoverDescription(ToPath(fileName));
}

bool TCoverDesMainScreen::OpenLabelFile(const QString& fileName) {
  const float zoom = Zoom();
  if (zoom != 1.0f) SetZoom(1.0f);
  Loading = true;
  LabelPanel->ClearObjects();
  QString error;
  const bool whole = ReadCoverDesign(LabelPanel, ToPath(fileName), &error);
  LabelPanel->HookAllObjects();
  // A damaged file keeps what was read before the damage, for the user to
  // mend; a file of which nothing could be read is not opened.
  const bool opened = whole || !LabelPanel->Objects().empty();
  if (opened) {
    TemplateFileName = fileName;
    RecentFiles->Add(fileName);
    RecentFiles->Save();
  } else {
    LabelPanel->ClearObjects();
    TemplateFileName.clear();
    TemplateDescription.clear();
  }
  SetChangesMade(false);
  QCoreApplication::processEvents();
  Loading = false;
  SetButtons();
  if (zoom != 1.0f) SetZoom(zoom);
  if (!TemplateFileName.isEmpty()) {
    TemplateDescription = GetDescript(TemplateFileName);
    SetButtons();
  }
  LabelPanel->update();
  History->Reset();
  if (!opened)
    ShowInfo(this, QStringLiteral("Unable to open ") + fileName +
                       QStringLiteral(". Possibly corrupted, posibly not a Vellumark file"));
  else if (!whole)
    ShowInfo(this, QStringLiteral("%1 is damaged (%2). The objects before the damage have been read.")
                       .arg(fileName, error));
  return opened;
}

bool TCoverDesMainScreen::SaveLabelFile(const QString& fileName, const QString& description) {
  const float zoom = Zoom();
  if (zoom != 1.0f) SetZoom(1.0f);
  LabelPanel->RemoveInvalidObjects();
  const fs::path fcs = ToPath(fileName);
  const fs::path fct = CoverTemplateCompanion(fcs, ".FCT");
  QString error;
  const bool saved = WriteCoverDesign(LabelPanel, fcs, &error) && WriteCoverTemplate(LabelPanel, fct, &error) &&
                     CreateCoverPreview(fct, &error) && WriteCoverDescription(fcs, description, &error);
  if (zoom != 1.0f) SetZoom(zoom);
  QCoreApplication::processEvents();
  if (!saved) ShowInfo(this, QStringLiteral("The template was not saved. ") + error);
  return saved;
}

bool TCoverDesMainScreen::CheckSaveNeeded() {
  if (!ChangesMade) return true;
  switch (AskSaveDiscardCancel(this, QStringLiteral("Save changes?"), QStringLiteral("Save"))) {
    case QMessageBox::Save: return TemplateFileName.isEmpty() ? mnuSaveAsClick() : mnuSaveClick();
    case QMessageBox::Discard: return true;
    default: return false;
  }
}

void TCoverDesMainScreen::mnuNewClick() {
  if (!CheckSaveNeeded()) return;
  TemplateFileName.clear();
  TemplateDescription.clear();
  LabelPanel->ClearObjects();
  SetChangesMade(false);
  LabelPanel->update();
  SetButtons();
  History->Reset();
}

void TCoverDesMainScreen::mnuOpenClick() {
  TPreviewCovers picker(CoverTemplateFolder(), this);
  picker.SelectedName = QFileInfo(TemplateFileName).fileName();
  if (picker.exec() == QDialog::Accepted && CheckSaveNeeded()) OpenLabelFile(FromPath(picker.SelectedFile()));
  SetButtons();
}

void TCoverDesMainScreen::mnuDeleteClick() {
  const QString caption = QStringLiteral("Delete Fax Cover Template File");
  const QString folder = FromPath(CoverTemplateFolder());
  const QString filter = QStringLiteral("Fax Cover Template (*.FCS *.fcs)");
  const QString chosen = ChooseFile ? ChooseFile(caption, folder, filter)
                                    : QFileDialog::getOpenFileName(this, caption, folder, filter);
  if (chosen.isEmpty()) return;
  if (!chosen.endsWith(QLatin1String(".FCS"), Qt::CaseInsensitive)) {
    ShowInfo(this, QStringLiteral("Must be a FCS (Fax Cover Template) file"));
    return;
  }
  if (!AskYesNo(this, QStringLiteral("Delete ") + chosen + QStringLiteral("?"), QStringLiteral("CONFIRM"))) return;
  // Files that cannot be deleted are left; the open design stays as it is.
  DeleteCoverTemplate(ToPath(chosen));
  // A deleted template leaves the recent list.
  bool dropped = false;
  for (const QString& recent : QStringList(RecentFiles->Items())) {
    if (!QFile::exists(recent) && QFileInfo(recent).absoluteFilePath().compare(QFileInfo(chosen).absoluteFilePath(),
                                                                             Qt::CaseInsensitive) == 0) {
      RecentFiles->Remove(recent);
      dropped = true;
    }
  }
  if (dropped) RecentFiles->Save();
}

bool TCoverDesMainScreen::mnuSaveClick() {
  History->Commit();
  LabelPanel->RemoveInvalidObjects();
  if (TemplateFileName.isEmpty()) {
    if (Beep) Beep();
    else QApplication::beep();
    return false;
  }
  if (!SaveLabelFile(TemplateFileName, DescriptionToSave(TemplateFileName))) return false;
  SetChangesMade(false);
  History->MarkSaved();
  return true;
}

bool TCoverDesMainScreen::mnuSaveAsClick() {
  History->Commit();
  LabelPanel->RemoveInvalidObjects();
  TSaveTemplateAs dialog(this);
  const fs::path folder = CoverTemplateFolder();
  dialog.SetFolder(folder);
  if (TemplateFileName.isEmpty()) {
    dialog.TemplateName->setText(NewCoverTemplateName(folder));
    dialog.TemplateDescription->setText(QStringLiteral("[Description]"));
  } else {
    dialog.TemplateName->setText(QFileInfo(TemplateFileName).fileName());
    dialog.TemplateDescription->setText(DescriptionToSave(TemplateFileName));
  }
  CentreForm(&dialog);
  bool saved = false;
  if (dialog.exec() == QDialog::Accepted) {
    // A template of that name in another case is the one overwritten.
    const QString path = FromPath(ResolveFile(folder, ToPath(dialog.TemplateName->text()).string()));
    const QString description = dialog.TemplateDescription->text();
    if (SaveLabelFile(path, description)) {
      TemplateFileName = path;
      TemplateDescription = description;
      SetChangesMade(false);
      History->MarkSaved();
      RecentFiles->Add(path);
      RecentFiles->Save();
      saved = true;
    }
  }
  SetButtons();
  return saved;
}

void TCoverDesMainScreen::mnuPreviewClick() {
  TPreviewCovers preview(CoverTemplateFolder(), this);
  preview.PreviewOnly();
  preview.exec();
}

void TCoverDesMainScreen::SaveButtonClick() {
  if (TemplateFileName.isEmpty()) mnuSaveAsClick();
  else mnuSaveClick();
}

void TCoverDesMainScreen::CancelButtonClick() {
  if (!AskYesNo(this, QStringLiteral("Cancel all changes?"), QStringLiteral("CANCEL"))) return;
  LabelPanel->ClearObjects();
  if (!TemplateFileName.isEmpty()) OpenLabelFile(TemplateFileName);
  else History->Reset();
  SetChangesMade(false);
  LabelPanel->update();
}

void TCoverDesMainScreen::RecentFileClick(const QString& fileName) {
  if (!CheckSaveNeeded()) {
    // The click took the entry off the list; the list stays as it was.
    RecentFiles->Load();
    return;
  }
  if (QFile::exists(fileName)) {
    OpenLabelFile(fileName);
    return;
  }
  RecentFiles->Save();
  ShowInfo(this, fileName + QStringLiteral(" no longer exists"));
}

}  // namespace qv
