// The main window: the outgoing and the received fax log on two tabs, the
// button bar and menus, the status panel.  It owns the three tables, opens or
// creates them at creation (closing the program when it cannot), imports the
// faxes the print-to-fax tool left in SEND/ at every activation, writes the
// tool's hand-over file, and remembers its placement and the outgoing grid's
// column layout (Out.gco, Out.gcs).
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fax/components/faxcomponents.h"
#include "fax/port/comport.h"
#include "tables/faxtables.h"
#include "tables/xbcompanion.h"
#include "tables/xbenv.h"
#include "tables/xbtable.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableView;
class QTimer;
class QFileSystemWatcher;

namespace qv {

class QtCallTarget;
class TFaxAnnouncer;
class TStartingFaxForm;
class TXbTableModel;
class TQvFaxPrinter;

class TMainScreen : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainScreen(QWidget* parent = nullptr);
  ~TMainScreen() override;

  // ---- process-wide state ----
  bool IsFirstActivation = true;
  bool InReceiveMode = false;
  bool IsReceivingFax = false;
  int LastFaxError = 0;
  uint16_t ReceivedPages = 0;
  QString ReceivedFaxFile;
  const std::string& ArchiveFilter() const { return archiveFilter_; }
  // Set when QV.INI held no COM port: the first activation runs OnFirstRun.
  bool FirstRun() const { return firstRun_; }
  // Opens the Preferences wizard on a first run (installed by that window's code).
  std::function<void()> OnFirstRun;

  // ---- tables ----
  TXbEnv XbEnv1;
  TXbTable FaxTable;
  TXbCompanion FaxXb;
  TXbTable RecTable;
  TXbCompanion RecXb;
  TXbTable PhoneTable;
  TXbCompanion PhoneXb;
  TQvFaxPrinter* qvFaxPrinter1 = nullptr;

  // ---- receive mode ----
  // The port is declared before the component so that the component, which
  // uses it, goes first.
  std::unique_ptr<TQvComPort> QvComPort1;
  std::unique_ptr<TQvReceiveFax> QvReceiveFax1;
  TStartingFaxForm* StartingFaxForm = nullptr;
  TFaxAnnouncer* Announcer = nullptr;
  // Starts receive mode when it is off, stops it when it is on.
  void ReceiveButtonClick();
  void StartReceiveMode();
  void StopReceiveMode();
  // Events of the receive component.
  void QvReceiveFax1FaxAccept(bool& accept);
  void QvReceiveFax1FaxError(int errorCode);
  void QvReceiveFax1FaxLog(TFaxLogCode code);
  void QvReceiveFax1FaxStatus(bool first, bool last);
  // The status panel's line for the call in progress.
  void UpdateValues();
  // Plays the received-fax sound (the Wav setting) when its file exists.
  void PlayReceivedSound();
  // The Send command: prepares the current outgoing row, opens the Send Fax
  // window and writes the outcome back into the row.
  void SendButtonClick();
  // Row commands: the fax information (or the notes of a received fax),
  // clone, delete, archive / unarchive, forward a received fax.
  void EditButtonClick();
  void CloneButtonClick();
  void DeleteButtonClick();
  void ArchivebuttonClick();
  void ForwardButtonClick();
  // Cover sheets: New makes a cover-only fax (mode 1); Add Cover and Edit of
  // a row with a cover add or edit the current row's cover (mode 0).
  void NewbuttonClick();
  void AddCoverButtonClick();
  void EditAddQuickFax(int mode);
  // The View/Print command: the current row's fax in the viewer window.
  void mnuViewPrintClick();
  // The Edit command on the incoming tab: the current row's notes.
  void EditReceivedNotes();

  // ---- lifetime steps ----
  // First activation (placement, import, first run, buttons, column layout,
  // hand-over file) or, later, import and buttons.
  void FormActivate();
  // Imports every APF + ".qfd" pair of SEND/ as an outgoing row; returns the
  // number of rows added.
  int ImportPrinterDriverFaxes();
  // Enables and disables buttons and menu items for the visible tab.
  void SetButtons();
  void SetArchiveCaptions();
  // Closes and opens the outgoing log again, keeping the current record.
  void FaxTableCloseAndOpen();
  // The outgoing grid's column order (Out.gco) and widths (Out.gcs).
  void SaveColumnLayout();
  void LoadColumnLayout();
  // Shows a line in the status panel; an empty text hides it.
  void ShowStatus(const QString& text);
  // 0 outgoing, 1 incoming.
  int CurrentTab() const;
  void SetCurrentTab(int tab);
  bool OutgoingEmpty();
  bool IncomingEmpty();
  // Re-reads both grids from their tables.
  void RefreshGrids();
  // Swallows hints while they are off; Ctrl+Tab and Enter in the grids.
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void CreateWidgets();
  void CreateMenus();
  bool FormCloseQuery();
  void FormClose();
  void ApplyOutFieldOrder();
  void SyncGridToTable(QTableView* grid, TXbTableModel* model);
  void GridRowChanged(QTableView* grid, TXbTableModel* model);
  void FaxDataSourceDataChange();
  void OutColumnMoved();
  void ApplyDisplayWidths(QTableView* grid, TXbTableModel* model);
  void SelectOutOrder(const char* tag, QAction* item);
  void SelectRecOrder(const char* tag, QAction* item);
  void mnuShowArchivesClick();
  void mnuShowHintsClick();
  void mnuRebuildIndexesClick();
  void mnuAboutClick();
  void OrderButtonClick();
  void TabSet1Click(int index);
  void CreateReceiveComponents();
  // Cancels a running receive session and waits until it has ended.
  void EndReceiveSession();
  void SetReceiveCaptions(bool on);
  void EndReceiveModeOnLostModem();
  void AddReceivedRow(const std::string& finalName);
  void PrintReceivedFax(const QString& file);
  void ShowReceivedRow(int recno);
  // Commands that other windows carry out: their buttons follow SetButtons.
  void CommandNotAvailable();
  // Watches SEND/ once the window is up: a pair dropped there is imported
  // within a second, without waiting for the next activation.
  void WatchSendFolder();
  void SendFolderChanged();

  std::string archiveFilter_ = kArchiveFilter;
  bool firstRun_ = false;
  bool tablesFailed_ = false;
  bool settingsLoaded_ = false;
  bool closing_ = false;
  bool tablesBusy_ = false;  // Rebuild Indexes is packing the tables
  std::unique_ptr<QtCallTarget> receiveEvents_;
  QTimer* modemWatch_ = nullptr;  // ends receive mode when the modem's device goes away
  QFileSystemWatcher* sendWatcher_ = nullptr;
  QTimer* sendSettle_ = nullptr;  // imports a moment after the folder changed
  int sendRetries_ = 0;           // further looks for descriptors left for later
  std::string receivingPart_;     // the file a fax is received into, until it is whole
  std::vector<std::string> outFieldOrder_;  // the user's column order, kept across reopen

 public:
  // ---- widgets (object names as the members) ----
  QTabBar* TabSet1 = nullptr;
  QStackedWidget* NoteBook = nullptr;
  QTableView* FaxGrid = nullptr;
  QTableView* RecFaxGrid = nullptr;
  TXbTableModel* FaxModel = nullptr;
  TXbTableModel* RecModel = nullptr;
  QLabel* Status = nullptr;
  QPushButton* Newbutton = nullptr;
  QPushButton* AddCoverButton = nullptr;
  QPushButton* EditButton = nullptr;
  QPushButton* CloneButton = nullptr;
  QPushButton* ForwardButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* Archivebutton = nullptr;
  QPushButton* SendButton = nullptr;
  QPushButton* ReceiveButton = nullptr;
  QPushButton* ButtonviewPrint = nullptr;
  QPushButton* OrderButton = nullptr;
  QPushButton* Exitbutton = nullptr;
  QMenu* FileMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  QMenu* FaxSortMenu = nullptr;
  QMenu* RecSortMenu = nullptr;
  QAction* mnuNewCover = nullptr;
  QAction* mnuAddCover = nullptr;
  QAction* mnuEdit = nullptr;
  QAction* mnuClone = nullptr;
  QAction* mnuDelete = nullptr;
  QAction* mnuArchive = nullptr;
  QAction* mnuForward = nullptr;
  QAction* mnuShowArchives = nullptr;
  QAction* mnuSend = nullptr;
  QAction* mnuReceive = nullptr;
  QAction* mnuViewPrint = nullptr;
  QAction* mnuPhoneBook = nullptr;
  QAction* mnuCoverDesigner = nullptr;
  QAction* mnuRebuildIndexes = nullptr;
  QAction* mnuPreferences = nullptr;
  QAction* mnuExit = nullptr;
  QAction* mnuShowHints = nullptr;
  QAction* mnuAbout = nullptr;
  QAction* sortDateSent = nullptr;
  QAction* sortSubject = nullptr;
  QAction* sortRecipient = nullptr;
  QAction* sortDateReceived = nullptr;
  QAction* sortFrom = nullptr;
};

// "Out.gco"/"Out.gcs" in the data home.
std::string ColumnOrderFile();
std::string ColumnWidthFile();

}  // namespace qv
