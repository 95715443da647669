// The surface menu: stacking, clipboard, alignment, centring, locking,
// selectability, select all and the font of the selection.
#include <QFile>
#include <QFontDialog>

#include "cover/basepanel.h"
#include "cover/handle.h"

namespace qv {

void TGBasePanel::BuildSurfaceMenu() {
  SurfaceMenu_ = new QMenu();
  SurfaceMenu_->setObjectName(QStringLiteral("SurfaceMenu"));
  connect(SurfaceMenu_, &QMenu::aboutToShow, this, [this] { UpdateSurfaceMenu(); });
  const std::vector<std::pair<const char*, std::function<void()>>> entries = {
      {"Bring To Front", [this] { Handle_->BringSelectionToFront(); FireChange(); }},
      {"Send To Back", [this] { Handle_->SendSelectionToBack(); Handle_->ClearSelection(); FireChange(); }},
      {"-", {}},
      {"Cut", [this] { EditSelection(0); }},
      {"Copy", [this] { EditSelection(1); }},
      {"Paste", [this] { EditSelection(2); }},
      {"-", {}},
      {"Delete", [this] { EditSelection(3); }},
      {"-", {}},
      {"Align Left", [this] { AlignLeft(); }},
      {"Align Right", [this] { AlignRight(); }},
      {"Align Tops", [this] { AlignTops(); }},
      {"Align Bottoms", [this] { AlignBottoms(); }},
      {"-", {}},
      {"Center Vertically", [this] { CenterSelection(true); }},
      {"Center Horizontally", [this] { CenterSelection(false); }},
      {"-", {}},
      {"Lock All", [this] { LockAll(true); }},
      {"Unlock All", [this] { LockAll(false); }},
      {"-", {}},
      {"Mark All Selectable", [this] { MarkAll(false); }},
      {"Mark All Unselectable", [this] { MarkAll(true); }},
      {"Select All", [this] { SelectAll(); }},
      {"-", {}},
      {"Font", [this] { ChooseFont(); }},
  };
  for (const auto& [caption, action] : entries) {
    if (QLatin1String(caption) == QLatin1String("-")) {
      SurfaceMenu_->addSeparator();
      continue;
    }
    QAction* a = SurfaceMenu_->addAction(QString::fromLatin1(caption));
    connect(a, &QAction::triggered, this, action);
    MenuItems_[QString::fromLatin1(caption)] = a;
  }
}

void TGBasePanel::UpdateSurfaceMenu() {
  const bool any = Handle_->SelectedCount() > 0;
  for (const char* name : {"Bring To Front", "Send To Back", "Cut", "Copy", "Delete", "Align Left", "Align Right",
                           "Align Tops", "Align Bottoms", "Center Vertically", "Center Horizontally", "Font"})
    MenuItems_[QString::fromLatin1(name)]->setEnabled(any);
  MenuItems_[QStringLiteral("Paste")]->setEnabled(QFile::exists(ClipFileName));
  MenuItems_[QStringLiteral("Lock All")]->setEnabled(!Objects_.empty());
  MenuItems_[QStringLiteral("Unlock All")]->setEnabled(!Objects_.empty());
}

void TGBasePanel::AlignLeft() {
  FireChange();
  int x = width();
  for (TGGraphicControl* o : Handle_->Selection()) x = std::min(x, o->Left());
  for (TGGraphicControl* o : Handle_->Selection()) o->SetLeft(x);
  update();
}

void TGBasePanel::AlignRight() {
  FireChange();
  int x = 0;
  for (TGGraphicControl* o : Handle_->Selection()) x = std::max(x, o->Left() + o->Width());
  for (TGGraphicControl* o : Handle_->Selection()) o->SetLeft(x - o->Width());
  update();
}

void TGBasePanel::AlignTops() {
  FireChange();
  int y = height();
  for (TGGraphicControl* o : Handle_->Selection()) y = std::min(y, o->Top());
  for (TGGraphicControl* o : Handle_->Selection()) o->SetTop(y);
  update();
}

void TGBasePanel::AlignBottoms() {
  FireChange();
  int y = 0;
  for (TGGraphicControl* o : Handle_->Selection()) y = std::max(y, o->Top() + o->Height());
  for (TGGraphicControl* o : Handle_->Selection()) o->SetTop(y - o->Height());
  update();
}

void TGBasePanel::CenterSelection(bool vertically) {
  for (TGGraphicControl* o : Handle_->Selection()) {
    if (vertically) o->CenterVertically();
    else o->CenterHorizontally();
  }
  update();
}

void TGBasePanel::LockAll(bool locked) {
  for (TGGraphicControl* o : Objects_) o->SetLocked(locked);
}

void TGBasePanel::MarkAll(bool unselectable) {
  for (TGGraphicControl* o : std::vector<TGGraphicControl*>(Objects_)) o->SetUnselectable(unselectable);
}

void TGBasePanel::ChooseFont() {
  if (Handle_->SelectedCount() == 0) return;
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, Font.ToQFont(), this);
  if (!ok) return;
  const TGFont f = TGFont::Chosen(chosen, Font);
  for (TGGraphicControl* o : Handle_->Selection()) o->ApplyFont(f);
  update();
}

}  // namespace qv
