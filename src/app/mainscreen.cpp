// The main window's creation, activations, closing, the import of the
// print-to-fax tool's faxes and the outgoing grid's column layout.
#include "app/mainscreen.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QThread>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/grid/tablemodel.h"
#include "app/handover/printerdriver.h"
#include "app/logs/faxfiles.h"
#include "app/placement/placement.h"
#include "app/receive/startingfaxform.h"
#include "app/settings/settings.h"
#include "cover/defaultcovers.h"
#include "faxdoc/qt/faxprinter.h"
#include "platform/asciicase.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtcalltarget.h"
#include "tables/faxtables.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFaxTableFailed = "Unable to open/create the FAX datafile - closing program";
constexpr const char* kRecTableFailed = "Unable to open/create the FAX RECEIVE datafile - closing program";
constexpr int kFaxFileNameWidth = 12;  // FAXDOC holds a bare 8.3 name

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

QWidget* CaptionBar(const QString& text, const QColor& colour, QWidget* parent) {
  auto* bar = new QLabel(text, parent);
  bar->setAutoFillBackground(true);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::WindowText, Qt::white);
  bar->setPalette(palette);
  QFont font = bar->font();
  font.setBold(true);
  bar->setFont(font);
  bar->setMargin(3);
  return bar;
}

}  // namespace

std::string ColumnOrderFile() { return DataFile("Out.gco").string(); }
std::string ColumnWidthFile() { return DataFile("Out.gcs").string(); }

TMainScreen::TMainScreen(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainScreen");
  setWindowTitle("Quovaline");
  XbEnv1.SetDeleted(true);
  FaxXb.SetDataSource(&FaxTable);
  RecXb.SetDataSource(&RecTable);
  PhoneXb.SetDataSource(&PhoneTable);
  qvFaxPrinter1 = new TQvFaxPrinter(this);
  qvFaxPrinter1->setObjectName("qvFaxPrinter1");
  qvFaxPrinter1->FaxHeader.Caption = "FILE: $F";
  qvFaxPrinter1->FaxFooter.Caption = "Page: $P of $N";
  qvFaxPrinter1->MultiPage = false;
  CreateWidgets();
  CreateMenus();
  SetMainForm(this);
  FormCreate();
}

TMainScreen::~TMainScreen() {
  qApp->removeEventFilter(this);
  // The receive component goes before the port it uses, with its call ended.
  if (QvReceiveFax1 && QvReceiveFax1->InProgress()) {
    QvReceiveFax1->SetEventTarget(nullptr);
    QvReceiveFax1->CancelFax();
    for (int i = 0; i < 250 && QvReceiveFax1->InProgress(); ++i) QThread::msleep(20);
  }
  if (QvComPort1) {
    try {
      QvComPort1->SetOpen(false);
    } catch (const std::exception&) {
    }
  }
  QvReceiveFax1.reset();
  QvComPort1.reset();
  // The grids outlive this body (they are children of the widget base); they
  // must not ask the tables for anything once these are gone.
  FaxGrid->setModel(nullptr);
  RecFaxGrid->setModel(nullptr);
  delete FaxModel;
  delete RecModel;
  FaxTable.OnDataChange = nullptr;
  FaxTable.Close();
  RecTable.Close();
  PhoneTable.Close();
  if (MainForm() == this) SetMainForm(nullptr);
}

void TMainScreen::CreateWidgets() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);

  TabSet1 = new QTabBar(central);
  TabSet1->setObjectName("TabSet1");
  TabSet1->addTab("Out&going Faxes");
  TabSet1->addTab("&Incoming Faxes");
  TabSet1->setExpanding(false);
  TabSet1->setShape(QTabBar::RoundedNorth);

  NoteBook = new QStackedWidget(central);
  NoteBook->setObjectName("NoteBook");
  auto makePage = [this](const char* name, const QString& caption, const QColor& colour, QTableView** grid,
                         const char* gridName) {
    auto* page = new QWidget(NoteBook);
    page->setObjectName(name);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(CaptionBar(caption, colour, page));
    *grid = MakeGrid(gridName, page);
    v->addWidget(*grid, 1);
    NoteBook->addWidget(page);
  };
  makePage("Sent", "Outgoing Faxes", QColor(0, 0, 128), &FaxGrid, "FaxGrid");
  makePage("Received", "Incoming Faxes", QColor(0, 128, 0), &RecFaxGrid, "RecFaxGrid");
  FaxModel = new TXbTableModel(&FaxTable, this);
  RecModel = new TXbTableModel(&RecTable, this);
  FaxGrid->setModel(FaxModel);
  RecFaxGrid->setModel(RecModel);

  auto* bar = new QWidget(central);
  bar->setObjectName("ButtonBar");
  auto* buttons = new QHBoxLayout(bar);
  buttons->setContentsMargins(0, 2, 0, 2);
  auto button = [bar, buttons](QPushButton** slot, const char* name, const char* caption, const char* hint) {
    *slot = new QPushButton(caption, bar);
    (*slot)->setObjectName(name);
    (*slot)->setToolTip(hint);
    (*slot)->setFocusPolicy(Qt::TabFocus);
    buttons->addWidget(*slot);
  };
  button(&Newbutton, "Newbutton", "&New", "Create a new cover sheet fax [CTRL+N]");
  button(&AddCoverButton, "AddCoverButton", "Add C&over", "Add a cover sheet to this fax [CTRL+O]");
  button(&EditButton, "EditButton", "&Edit", "Edit this fax's information [CTRL+E]");
  // Forward takes Clone's place: only one of the two shows at a time.
  button(&CloneButton, "CloneButton", "&Clone", "Make a copy of this fax [CTRL+C]");
  button(&ForwardButton, "ForwardButton", "For&ward", "Forward this received fax");
  button(&DeleteButton, "DeleteButton", "&Delete", "Delete this fax [CTRL+D]");
  button(&Archivebutton, "Archivebutton", "&Archive", "Archive this fax [CTRL+A]");
  button(&SendButton, "SendButton", "&Send", "Send this fax [CTRL+S]");
  button(&ReceiveButton, "ReceiveButton", "&Receive", "Start receiving faxes");
  button(&ButtonviewPrint, "ButtonviewPrint", "&View", "View or print this fax [CTRL+V]");
  button(&OrderButton, "OrderButton", "Sor&t", "Change the order of the list");
  buttons->addStretch(1);
  button(&Exitbutton, "Exitbutton", "E&xit", "Close the program [CTRL+X]");
  ForwardButton->hide();

  Status = new QLabel(central);
  Status->setObjectName("Status");
  Status->setFrameShape(QFrame::Panel);
  Status->setFrameShadow(QFrame::Sunken);
  Status->setMargin(2);
  Status->hide();

  layout->addWidget(TabSet1);
  layout->addWidget(NoteBook, 1);
  layout->addWidget(bar);
  layout->addWidget(Status);
  setCentralWidget(central);
  resize(960, 460);

  connect(TabSet1, &QTabBar::currentChanged, this, &TMainScreen::TabSet1Click);
  auto* flip = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  flip->setContext(Qt::WindowShortcut);
  connect(flip, &QShortcut::activated, this, [this] { SetCurrentTab(CurrentTab() == 0 ? 1 : 0); });
  // A grid takes Ctrl+Tab as a focus move before any shortcut sees it.
  FaxGrid->installEventFilter(this);
  RecFaxGrid->installEventFilter(this);

  connect(FaxGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { GridRowChanged(FaxGrid, FaxModel); });
  connect(RecFaxGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { GridRowChanged(RecFaxGrid, RecModel); });
  connect(FaxGrid->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
    QTimer::singleShot(0, this, &TMainScreen::OutColumnMoved);
  });
  connect(FaxGrid, &QTableView::doubleClicked, this, [this] {
    if (EditButton->isEnabled()) EditButton->click();
  });
  connect(Exitbutton, &QPushButton::clicked, this, &QWidget::close);
  connect(OrderButton, &QPushButton::clicked, this, &TMainScreen::OrderButtonClick);
  connect(ReceiveButton, &QPushButton::clicked, this, &TMainScreen::ReceiveButtonClick);
  connect(EditButton, &QPushButton::clicked, this, &TMainScreen::EditButtonClick);
  connect(CloneButton, &QPushButton::clicked, this, &TMainScreen::CloneButtonClick);
  connect(DeleteButton, &QPushButton::clicked, this, &TMainScreen::DeleteButtonClick);
  connect(Archivebutton, &QPushButton::clicked, this, &TMainScreen::ArchivebuttonClick);
  connect(ForwardButton, &QPushButton::clicked, this, &TMainScreen::ForwardButtonClick);
  connect(SendButton, &QPushButton::clicked, this, &TMainScreen::SendButtonClick);
  connect(ButtonviewPrint, &QPushButton::clicked, this, &TMainScreen::mnuViewPrintClick);
  connect(Newbutton, &QPushButton::clicked, this, &TMainScreen::NewbuttonClick);
  connect(AddCoverButton, &QPushButton::clicked, this, &TMainScreen::AddCoverButtonClick);
}

void TMainScreen::FormCreate() {
  IsFirstActivation = true;
  archiveFilter_ = kArchiveFilter;
  FaxXb.SysProp(1009, 0);
  NoteBook->setCurrentIndex(0);

  if (OpenOutgoingLog(FaxTable, FaxXb, archiveFilter_)) {
    FaxXb.SetOrder(FaxXb.TagArea("DATESENT"));
    FaxTable.First();
  } else {
    tablesFailed_ = true;
    ShowInfo(this, kFaxTableFailed);
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
  if (!OpenReceivedLog(RecTable, RecXb)) {
    tablesFailed_ = true;
    ShowInfo(this, kRecTableFailed);
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  FaxXb.Query(archiveFilter_);
  RecXb.Query(archiveFilter_);
  FaxTable.First();
  RecXb.SetOrder(RecXb.TagArea("DATETIME"));
  RecTable.First();
  FaxTable.OnDataChange = [this](TXbTable&) { FaxDataSourceDataChange(); };
  RefreshGrids();

  firstRun_ = false;
  LoadSettings();
  settingsLoaded_ = true;
  if (Settings().ComPort == -1) {
    firstRun_ = true;
    Settings().ComPort = 0;
  }
  IsReceivingFax = false;
  InReceiveMode = false;
  std::string error;
  CreateDataHome(DataHome(), &error);  // a folder that cannot be made is not reported here
  // The default cover templates the user does not have (in any letter case);
  // a file that cannot be copied is not reported either.
  InstallDefaultCoverTemplates(CoversFolder());
  CreateReceiveComponents();

  mnuShowHints->setChecked(Settings().HintsOn);
  qApp->installEventFilter(this);
}

void TMainScreen::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (IsFirstActivation && !tablesFailed_) {
    QTimer::singleShot(0, this, [this] {
      if (IsFirstActivation) FormActivate();
    });
  }
}

void TMainScreen::FormActivate() {
  if (tablesFailed_ || closing_ || tablesBusy_) return;
  if (!IsFirstActivation) {
    ImportPrinterDriverFaxes();
    SetButtons();
    return;
  }
  QApplication::processEvents();
  RestorePlacement(this);
  int remembered = 0;
  if (ImportPrinterDriverFaxes() > 0) remembered = FaxTable.RecNo();
  WritePrinterDriverHandOver(ConfigFolder() / kPrinterDriverIni, SendFolder(),
                             QCoreApplication::applicationFilePath().toStdString());
  if (firstRun_ && OnFirstRun) {
    // The window behind the first-run wizard shows the buttons it will have.
    SetButtons();
    OnFirstRun();
  }
  if (remembered > 0 && FaxTable.GoTo(remembered)) SyncGridToTable(FaxGrid, FaxModel);
  SetButtons();
  LoadColumnLayout();
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && !IsFirstActivation) FormActivate();
  });
  IsFirstActivation = false;
  WatchSendFolder();
  if (Settings().AtStartup && !InReceiveMode) {
    try {
      StartReceiveMode();
    } catch (const std::exception&) {
    }
  }
}

int TMainScreen::ImportPrinterDriverFaxes() {
  // Not while Rebuild Indexes packs the tables: a row added now could be cut
  // away by the pack.  The rebuild imports when it is done.
  if (!FaxTable.Active() || tablesBusy_) return 0;
  int imported = 0;
  for (const FaxDescriptor& fax : FindDriverFaxes(SendFolder())) {
    std::error_code ec;
    // The descriptor leaves the folder's listing first.  One that cannot be
    // moved could not be deleted either, and would be imported again at
    // every activation: it is left for a later try instead.
    fs::path taken = fax.descriptor;
    taken += ".importing";
    fs::rename(fax.descriptor, taken, ec);
    if (ec) continue;
    const auto giveBack = [&](const fs::path& renamedApf) {
      std::error_code ignored;
      if (!renamedApf.empty()) fs::rename(renamedApf, SendFolder() / fax.faxFile, ignored);
      fs::rename(taken, fax.descriptor, ignored);
    };
    std::string name = fax.faxFile;
    fs::path renamedApf;
    // The row holds a bare 8.3 name: a longer one is given a free FAX name, so
    // that the row never points at a cut-off name.
    if (name.size() > static_cast<size_t>(kFaxFileNameWidth)) {
      const fs::path target = MakeUniqueFaxName("FAX");
      if (!target.empty()) fs::rename(SendFolder() / name, target, ec);
      if (target.empty() || ec) {
        giveBack({});
        continue;
      }
      renamedApf = target;
      name = target.filename().string();
    }
    FaxTable.Append();
    FaxTable.SetAsString("FAXDOC", name);
    FaxTable.SetAsString("RECIPIENT", fax.recipient);
    FaxTable.SetAsString("SUBJECT", fax.subject);
    FaxTable.SetAsString("PHONE", fax.phone);
    if (FaxTable.Post() != 0) {
      FaxTable.Cancel();
      giveBack(renamedApf);  // the pair stays as it was for the next activation
      continue;
    }
    fs::remove(taken, ec);
    ++imported;
  }
  if (imported > 0) FaxTableCloseAndOpen();
  return imported;
}

void TMainScreen::FaxTableCloseAndOpen() {
  const int recno = FaxTable.RecNo();
  const int order = FaxXb.IndexOrd();
  FaxTable.DisableControls();
  FaxTable.Close();
  QApplication::processEvents();
  if (OpenOutgoingLog(FaxTable, FaxXb, archiveFilter_)) {
    FaxXb.SetOrder(order);
    ApplyOutFieldOrder();
    if (recno > 0) FaxTable.GoTo(recno);
  }
  FaxTable.EnableControls();
  RefreshGrids();
}

void TMainScreen::ApplyOutFieldOrder() {
  if (!outFieldOrder_.empty()) FaxTable.SetFieldOrder(outFieldOrder_);
}

void TMainScreen::RefreshGrids() {
  for (auto [grid, model] : {std::pair{FaxGrid, FaxModel}, std::pair{RecFaxGrid, RecModel}}) {
    std::vector<std::pair<std::string, int>> widths;
    const bool hadColumns = model->columnCount() > 0;
    for (int c = 0; c < model->columnCount(); ++c) widths.emplace_back(model->FieldAt(c), grid->columnWidth(c));
    model->Reload();
    ApplyDisplayWidths(grid, model);
    if (hadColumns) {
      for (int c = 0; c < model->columnCount(); ++c) {
        for (const auto& [name, width] : widths) {
          if (name == model->FieldAt(c)) grid->setColumnWidth(c, width);
        }
      }
    }
    SyncGridToTable(grid, model);
    grid->setEnabled(model->rowCount() > 0);
  }
}

void TMainScreen::ApplyDisplayWidths(QTableView* grid, TXbTableModel* model) {
  // A display width counts characters; a column is never narrower than its title.
  const QFontMetrics cells = grid->fontMetrics();
  const QFontMetrics titles = grid->horizontalHeader()->fontMetrics();
  for (int c = 0; c < model->columnCount(); ++c) {
    const int chars = model->DisplayWidthAt(c);
    const int title = titles.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + 16;
    grid->setColumnWidth(c, std::max(chars * cells.horizontalAdvance(QLatin1Char('0')) + 10, title));
  }
}

void TMainScreen::SyncGridToTable(QTableView* grid, TXbTableModel* model) {
  const int row = model->RowOf(model->Table()->RecNo());
  const QModelIndex current = grid->selectionModel()->currentIndex();
  if (row < 0) {
    grid->selectionModel()->clearSelection();
    return;
  }
  if (current.row() == row) return;
  QSignalBlocker block(grid->selectionModel());
  const QModelIndex index = model->index(row, std::max(current.column(), 0));
  grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid->scrollTo(index);
  grid->viewport()->update();
}

void TMainScreen::GridRowChanged(QTableView* grid, TXbTableModel* model) {
  const int recno = model->RecNoAt(grid->selectionModel()->currentIndex().row());
  if (recno > 0 && recno != model->Table()->RecNo()) model->Table()->GoTo(recno);
  if (grid == RecFaxGrid) SetArchiveCaptions();
}

void TMainScreen::FaxDataSourceDataChange() {
  SetArchiveCaptions();
  if (IsFirstActivation) return;
  const bool enable = !OutgoingEmpty() && FaxTable.AsString("FAXCOVER").empty();
  AddCoverButton->setEnabled(enable);
  mnuAddCover->setEnabled(enable);
}

void TMainScreen::OutColumnMoved() {
  QHeaderView* header = FaxGrid->horizontalHeader();
  std::vector<std::pair<int, std::string>> visual;
  std::vector<std::pair<std::string, int>> widths;
  for (int c = 0; c < FaxModel->columnCount(); ++c) {
    visual.emplace_back(header->visualIndex(c), FaxModel->FieldAt(c));
    widths.emplace_back(FaxModel->FieldAt(c), FaxGrid->columnWidth(c));
  }
  std::sort(visual.begin(), visual.end());
  // Moving a column moves its field: the fields' order is what Out.gco keeps.
  std::vector<std::string> order;
  for (const auto& v : visual) order.push_back(v.second);
  FaxTable.SetFieldOrder(order);
  outFieldOrder_.clear();
  for (const TXbField& f : FaxTable.Fields()) outFieldOrder_.push_back(f.name);
  {
    QSignalBlocker block(header);
    for (int v = 0; v < header->count(); ++v) header->moveSection(header->visualIndex(v), v);
  }
  FaxModel->Reload();
  for (int c = 0; c < FaxModel->columnCount(); ++c) {
    for (const auto& [name, width] : widths) {
      if (name == FaxModel->FieldAt(c)) FaxGrid->setColumnWidth(c, width);
    }
  }
  SyncGridToTable(FaxGrid, FaxModel);
}

void TMainScreen::SaveColumnLayout() {
  if (!FaxTable.Active()) return;
  std::ofstream order(ColumnOrderFile(), std::ios::trunc);
  for (const TXbField& f : FaxTable.Fields()) {
    if (AsciiUpper(f.name) != "CALCFAXFILE") order << f.name << "\r\n";
  }
  std::ofstream widths(ColumnWidthFile(), std::ios::trunc);
  widths << FaxGrid->verticalHeader()->width() << "\r\n";
  for (int c = 0; c < FaxModel->columnCount(); ++c) widths << FaxGrid->columnWidth(c) << "\r\n";
}

void TMainScreen::LoadColumnLayout() {
  if (!FaxTable.Active()) return;
  std::ifstream order(ColumnOrderFile());
  if (order) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::string line;
    while (std::getline(order, line)) {
      const std::string name = AsciiUpper(Trim(line));
      // A name that is no field (any more), or one listed twice, is skipped.
      if (name.empty() || !FaxTable.FindField(name) || !seen.insert(name).second) continue;
      names.push_back(name);
    }
    if (!names.empty()) {
      FaxTable.SetFieldOrder(names);
      outFieldOrder_.clear();
      for (const TXbField& f : FaxTable.Fields()) outFieldOrder_.push_back(f.name);
      FaxModel->Reload();
      ApplyDisplayWidths(FaxGrid, FaxModel);
      SyncGridToTable(FaxGrid, FaxModel);
    }
  }
  std::ifstream widths(ColumnWidthFile());
  std::string line;
  // Line 1 is the row indicator column, then one line per grid column.
  for (int i = 0; std::getline(widths, line); ++i) {
    const std::string text = Trim(line);
    char* end = nullptr;
    const long width = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || width < 0 || width > 10000) continue;
    if (i > 0 && i - 1 < FaxModel->columnCount()) FaxGrid->setColumnWidth(i - 1, static_cast<int>(width));
  }
}

bool TMainScreen::FormCloseQuery() {
  if (IsReceivingFax && !AskYesNo(this, "You are recieving a fax. Close the program?", "ALERT!")) return false;
  if (InReceiveMode) {
    if (modemWatch_) modemWatch_->stop();
    if (StartingFaxForm) StartingFaxForm->hide();
    ShowStatus("Shutting down fax...");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      EndReceiveSession();
      QvComPort1->SetOpen(false);
    } catch (const std::exception&) {
    }
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::restoreOverrideCursor();
  }
  InReceiveMode = false;
  ReceiveButton->setText("&Receive");
  ReceiveButton->setToolTip("Start receiving faxes");
  ShowStatus({});
  SaveColumnLayout();
  FaxTable.OnDataChange = nullptr;
  FaxTable.Close();
  RecTable.Close();
  return true;
}

void TMainScreen::FormClose() {
  // After a fatal table failure the window never showed as the user left it:
  // its placement is not saved over the user's.
  if (!tablesFailed_) SavePlacement(this);
  // After a table failure the program never ran: the settings (perhaps never
  // read) are not written either.
  if (settingsLoaded_ && !tablesFailed_) SaveSettings();
  SetButtons();
}

void TMainScreen::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // Closing would close the tables under a running rebuild.
  if (tablesBusy_) {
    QApplication::beep();
    event->ignore();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  closing_ = true;
  FormClose();
  event->accept();
}

void TMainScreen::ShowStatus(const QString& text) {
  Status->setText(text);
  Status->setVisible(!text.isEmpty());
  if (!text.isEmpty()) QApplication::processEvents();
}

int TMainScreen::CurrentTab() const { return NoteBook->currentIndex(); }

void TMainScreen::SetCurrentTab(int tab) {
  if (TabSet1->currentIndex() != tab) {
    TabSet1->setCurrentIndex(tab);  // runs TabSet1Click
  } else {
    TabSet1Click(tab);
  }
}

void TMainScreen::TabSet1Click(int index) {
  NoteBook->setCurrentIndex(index);
  SetButtons();
}

bool TMainScreen::OutgoingEmpty() {
  return !FaxTable.Active() || FaxTable.IsEmpty() || FaxTable.RecNo() == 0 ||
         FaxXb.CurrentRecNo() == FaxXb.RecCount() + 1;
}

bool TMainScreen::IncomingEmpty() {
  return !RecTable.Active() || RecTable.IsEmpty() || RecTable.RecNo() == 0 ||
         RecXb.CurrentRecNo() == RecXb.RecCount() + 1;
}

}  // namespace qv
