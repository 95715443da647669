// The recent files list and its menu entries.
#include "app/designer/mrufilelist.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include "platform/inifile.h"

namespace qv {

TMRUFileList::TMRUFileList(QObject* owner) : QObject(owner) {}

TMRUFileList::~TMRUFileList() {
  if (AutoSave) Save();
}

void TMRUFileList::Loaded() {
  if (AutoSave) Load();
}

void TMRUFileList::Load() {
  if (AutoSaveName.isEmpty() || AutoSaveKey.isEmpty()) return;
  const IniFile ini(QFile::encodeName(AutoSaveName).toStdString());
  const std::string section = AutoSaveKey.toStdString();
  Items_.clear();
  for (const std::string& key : ini.ReadSection(section)) {
    const QString path = QString::fromStdString(ini.ReadString(section, key, ""));
    if (!path.isEmpty()) Items_ << path;
  }
  RebuildMenu();
}

void TMRUFileList::Save() {
  if (AutoSaveName.isEmpty() || AutoSaveKey.isEmpty()) return;
  IniFile ini(QFile::encodeName(AutoSaveName).toStdString());
  const std::string section = AutoSaveKey.toStdString();
  ini.EraseSection(section);
  for (int i = 0; i < Items_.size(); ++i) ini.WriteString(section, "F" + std::to_string(i), Items_[i].toStdString());
  ini.Save();
}

void TMRUFileList::Add(const QString& fileName) {
  Items_.removeAll(fileName);
  Items_.prepend(fileName);
  while (Items_.size() > std::max(0, Maximum)) Items_.removeLast();
  RebuildMenu();
}

void TMRUFileList::Remove(const QString& fileName) {
  Items_.removeAll(fileName);
  RebuildMenu();
}

void TMRUFileList::RebuildMenu() {
  if (!FileMenu) return;
  // Entries may be rebuilt from inside one of their own clicks.
  for (QAction* a : Added_) {
    FileMenu->removeAction(a);
    a->deleteLater();
  }
  Added_.clear();
  if (Submenu_) Submenu_->deleteLater();
  Submenu_ = nullptr;
  if (Items_.isEmpty()) return;
  Added_.push_back(FileMenu->addSeparator());
  QMenu* into = FileMenu;
  if (UseSubmenu) {
    Submenu_ = new QMenu(SubmenuName, FileMenu);
    Added_.push_back(FileMenu->addMenu(Submenu_));
    into = Submenu_;
  }
  for (int i = 0; i < Items_.size(); ++i) {
    const QString path = Items_[i];
    QString caption = path;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(caption), into);
    a->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
    a->setData(path);
    connect(a, &QAction::triggered, this, [this, path] { Clicked(path); });
    into->addAction(a);
    if (into == FileMenu) Added_.push_back(a);
  }
}

QAction* TMRUFileList::EntryFor(const QString& fileName) const {
  const QMenu* into = Submenu_ ? Submenu_ : FileMenu;
  if (!into) return nullptr;
  for (QAction* a : into->actions())
    if (a->data().toString() == fileName && a->objectName().startsWith(QLatin1String("RecentFile"))) return a;
  return nullptr;
}

void TMRUFileList::Clicked(const QString& fileName) {
  if (RemoveOnClick) Remove(fileName);
  if (OnMRUItemClick) OnMRUItemClick(fileName);
}

}  // namespace qv
