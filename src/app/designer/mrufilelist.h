// A list of recently used files, most recent first, shown as numbered
// entries at the end of a file menu and kept in a section of an INI file.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace qv {

class TMRUFileList : public QObject {
  Q_OBJECT
 public:
  explicit TMRUFileList(QObject* owner = nullptr);
  ~TMRUFileList() override;

  int Maximum = 5;
  // A clicked entry leaves the list before OnMRUItemClick runs.
  bool RemoveOnClick = true;
  bool UseSubmenu = false;
  QString SubmenuName = QStringLiteral("Reopen");
  // The menu the entries are appended to.
  QMenu* FileMenu = nullptr;
  // Saves on destruction and loads in Loaded().
  bool AutoSave = true;
  // The INI file and section the list is kept in (no file until named).
  QString AutoSaveName;
  QString AutoSaveKey = QStringLiteral("MRU Items");
  std::function<void(const QString& fileName)> OnMRUItemClick;

  const QStringList& Items() const { return Items_; }
  // Reads the values of the section in file order and rebuilds the menu.
  void Load();
  // Erases the section and writes the paths as F0, F1, ... in list order.
  void Save();
  // Puts the file first (moving it when listed) and keeps at most Maximum.
  void Add(const QString& fileName);
  void Remove(const QString& fileName);
  void Loaded();
  // The menu's entries: a separator, then "&1 path", "&2 path", ...
  void RebuildMenu();
  // The entry action of a listed path (tests click it), or null.
  QAction* EntryFor(const QString& fileName) const;

 private:
  void Clicked(const QString& fileName);

  QStringList Items_;
  std::vector<QAction*> Added_;  // what RebuildMenu put into the menu
  QMenu* Submenu_ = nullptr;
};

}  // namespace qv
