// "Cover Sheet Template Designer": one cover design surface in a scroll box
// with the drawing tools, zoom, grid and snapping, the default font of new
// text objects, and the template files (new, open, save, save as, delete,
// preview) with a list of the templates edited last.  Beyond those: undo
// and redo of every change on the surface, and a question before unsaved
// changes would be lost.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

#include "cover/coverpanel.h"
#include "cover/graphiccontrol.h"

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace qv {

class TMRUFileList;
class TSurfaceHistory;

inline constexpr int kCoverDesignerHelpTopic = 2008;

class TCoverDesMainScreen : public QDialog {
  Q_OBJECT
 public:
  explicit TCoverDesMainScreen(QWidget* parent = nullptr);
  ~TCoverDesMainScreen() override;

  QMenuBar* MainMenu1;
  QMenu* FileMenu;
  QAction* mnuNew;
  QAction* mnuOpen;
  QAction* mnuDelete;
  QAction* mnuSave;
  QAction* mnuSaveAs;
  QAction* mnuPreview;
  QAction* mnuDefaultFont;
  QAction* mnuExit;
  QMenu* EditMenu;
  QAction* mnuUndo;
  QAction* mnuRedo;

  QScrollArea* ScrollBox1;
  TFaxCoverPanel* LabelPanel;

  // The tool bar: the drawing tools (one of them pressed), zoom, grid.
  QWidget* Panel2;
  QToolButton* Pointerbutton;
  QToolButton* DrawLabelButton;
  QToolButton* DrawSymbolButton;
  QToolButton* DrawRectanglebutton;
  QToolButton* DrawEllipseButton;
  QToolButton* DrawRoundrectbutton;
  QToolButton* DrawLinebutton;
  QToolButton* FieldBoxButton;
  QToolButton* DrawMessageButton;
  QToolButton* DrawImportanceButton;
  QButtonGroup* ToolGroup;
  QWidget* ZoomSpinner;
  QToolButton* ZoomUpButton;
  QToolButton* ZoomDownButton;
  QLabel* ZoomCaption;
  QToolButton* ShowGrid;
  QToolButton* SnapToGrid;

  // The bottom bar.
  QWidget* Panel1;
  QPushButton* Helpbutton;
  QPushButton* SaveButton;
  QPushButton* CancelButton;
  QPushButton* Assistbutton;
  QPushButton* CloseButton;

  // Set from creation to the end of the first activation and while a
  // template is read: the surface's change reports are no changes then.
  bool Loading = true;
  bool ChangesMade = false;
  TMRUFileList* RecentFiles;
  // The open template's designer file (full path); empty for a design
  // not saved yet.
  QString TemplateFileName;
  QString TemplateDescription;
  TSurfaceHistory* History;

  // Stand-ins for the person at the screen; tests replace them.  The
  // defaults show the system's file and font dialogs and beep.
  std::function<QString(const QString& caption, const QString& folder, const QString& filter)> ChooseFile;
  std::function<bool(TGFont* font)> ChooseFont;
  std::function<void()> Beep;

  // The zoom of the surface (1.0 = 100 %).
  float Zoom() const;
  // One step of the zoom spinner: +1 up, -1 down.
  void ZoomStep(int direction);

  void LoadPreferences();
  void SavePreferences();
  void SetChangesMade(bool changed);
  void SetButtons();
  void SetDefaultFontCaption();
  // The description of a template: the first line of its NAME.DES, empty
  // when there is none.
  QString GetDescript(const QString& fileName) const;
  // Reads a template onto the surface and makes it the open one; false
  // when nothing of it could be read (the user has been told).
  bool OpenLabelFile(const QString& fileName);
  // Writes NAME.FCS, NAME.FCT, NAME.bmp and NAME.DES at zoom 1.0; false
  // (and the user told why) when one of them could not be written.
  bool SaveLabelFile(const QString& fileName, const QString& description);
  // Asks about unsaved changes: Save (true once saved), Discard (true) or
  // Cancel (false: the caller must not go on).
  bool CheckSaveNeeded();

  void mnuNewClick();
  void mnuOpenClick();
  void mnuDeleteClick();
  bool mnuSaveClick();
  bool mnuSaveAsClick();
  void mnuPreviewClick();
  void mnuDefaultFontClick();
  void SaveButtonClick();
  void CancelButtonClick();
  void RecentFileClick(const QString& fileName);
  void LabelPanelChangeEvent();
  void LabelPanelDroppedObjectEvent(QRect r);
  void ToolChosen(TLPanelState state);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  void reject() override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildBottomBar();
  void FormActivate();
  void FitPageBox();
  void SetZoom(float zoom);
  void HistoryRestored();
  void RunHelp();

  QWidget* PageBox_;  // what the scroll box scrolls: the surface with a margin
  bool activated_ = false;
  bool closing_ = false;
};

// Opens the designer as a modal window.
void ShowCoverDesigner(QWidget* parent);

}  // namespace qv
