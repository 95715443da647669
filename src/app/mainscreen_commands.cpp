// The main window's menus and the commands built here: the enabling rule,
// archive captions, sort menus, showing archived faxes, hints, rebuilding the
// indexes, the about box and the tab switch.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include "app/mainscreen.h"
#include "app/designer/coverdesigner.h"
#include "app/help/helpwindow.h"
#include "app/modemtools/quickstart.h"
#include "app/phonebook/phonebook.h"
#include "app/preferences/configurationinfo.h"
#include "app/preferences/preferences.h"
#include "app/rebuildind.h"
#include "app/settings/settings.h"
#include "app/grid/tablemodel.h"
#include "platform/qt/dialogs.h"
#include "tables/faxtables.h"

namespace qv {

namespace {

constexpr const char* kArchiveHint =
    "Archive this fax [CTRL+A]\r(This makes the fax invisible, but does not\rdelete it. You can view archived faxes by\r"
    "toggling the File..Show Archived Faxes menu)";

}  // namespace

void TMainScreen::CreateMenus() {
  FileMenu = menuBar()->addMenu("&File");
  FileMenu->setObjectName("FileMenu");
  auto item = [](QMenu* menu, QAction** slot, const char* name, const char* caption, QKeySequence keys = {}) {
    *slot = menu->addAction(caption);
    (*slot)->setObjectName(name);
    if (!keys.isEmpty()) (*slot)->setShortcut(keys);
    return *slot;
  };
  // Menu items act through their buttons, so both always do the same.
  auto viaButton = [](QAction* action, QPushButton* button) {
    QObject::connect(action, &QAction::triggered, button, [button] {
      if (button->isEnabled()) button->click();
    });
  };
  viaButton(item(FileMenu, &mnuNewCover, "mnuNewCover", "&New Cover Sheet", QKeySequence("Ctrl+N")), Newbutton);
  viaButton(item(FileMenu, &mnuAddCover, "mnuAddCover", "Add C&over Sheet", QKeySequence("Ctrl+O")), AddCoverButton);
  viaButton(item(FileMenu, &mnuEdit, "mnuEdit", "&Edit", QKeySequence("Ctrl+E")), EditButton);
  viaButton(item(FileMenu, &mnuClone, "mnuClone", "&Clone", QKeySequence("Ctrl+C")), CloneButton);
  viaButton(item(FileMenu, &mnuDelete, "mnuDelete", "&Delete", QKeySequence("Ctrl+D")), DeleteButton);
  viaButton(item(FileMenu, &mnuArchive, "mnuArchive", "&Archive", QKeySequence("Ctrl+A")), Archivebutton);
  viaButton(item(FileMenu, &mnuForward, "mnuForward", "For&ward Received Fax"), ForwardButton);
  item(FileMenu, &mnuShowArchives, "mnuShowArchives", "S&how Archived Faxes")->setCheckable(true);
  connect(mnuShowArchives, &QAction::triggered, this, &TMainScreen::mnuShowArchivesClick);
  FileMenu->addSeparator();
  viaButton(item(FileMenu, &mnuSend, "mnuSend", "&Send Fax", QKeySequence("Ctrl+S")), SendButton);
  viaButton(item(FileMenu, &mnuReceive, "mnuReceive", "&Receive Fax", QKeySequence("Ctrl+R")), ReceiveButton);
  viaButton(item(FileMenu, &mnuViewPrint, "mnuViewPrint", "&View/Print Fax", QKeySequence("Ctrl+V")),
            ButtonviewPrint);
  FileMenu->addSeparator();
  item(FileMenu, &mnuPhoneBook, "mnuPhoneBook", "&Phone Book");
  item(FileMenu, &mnuCoverDesigner, "mnuCoverDesigner", "Cover Sheet &Template Designer");
  item(FileMenu, &mnuRebuildIndexes, "mnuRebuildIndexes", "Rebuild &Indexes");
  mnuRebuildIndexes->setToolTip("Do this every 2 weeks ");
  connect(mnuRebuildIndexes, &QAction::triggered, this, &TMainScreen::mnuRebuildIndexesClick);
  item(FileMenu, &mnuPreferences, "mnuPreferences", "P&references");
  connect(mnuPreferences, &QAction::triggered, this, [this] {
    ShowPreferences(this);
    SetButtons();
  });
  connect(mnuPhoneBook, &QAction::triggered, this, [this] { ShowPhoneBook(this); });
  connect(mnuCoverDesigner, &QAction::triggered, this, [this] { ShowCoverDesigner(this); });
  FileMenu->addSeparator();
  item(FileMenu, &mnuExit, "mnuExit", "E&xit", QKeySequence("Ctrl+X"));
  connect(mnuExit, &QAction::triggered, this, &QWidget::close);

  HelpMenu = menuBar()->addMenu("&Help");
  HelpMenu->setObjectName("HelpMenu");
  connect(HelpMenu->addAction("Quick Start Instructions!"), &QAction::triggered, this, [this] {
    TQuickStart quickStart(this);
    CentreForm(&quickStart);
    quickStart.exec();
  });
  auto helpItem = [this](const char* caption, int topic) {
    connect(HelpMenu->addAction(caption), &QAction::triggered, this, [this, topic] { ShowHelpTopic(this, topic); });
  };
  helpItem("&Contents", 1009);
  helpItem("&Troubleshooting Tips", 1032);
  // The program's own page is the help page it ships with.
  helpItem("Visit Our Internet Website", 1009);
  helpItem("Frequently Asked Questions (FAQ)", 911);
  connect(HelpMenu->addAction("Configuration Information"), &QAction::triggered, this, [this] {
    TConfigurationInfo report(this);
    CentreForm(&report);
    report.exec();
  });
  helpItem("Technical Support", 1025);
  item(HelpMenu, &mnuAbout, "mnuAbout", "&About");
  connect(mnuAbout, &QAction::triggered, this, &TMainScreen::mnuAboutClick);
  item(HelpMenu, &mnuShowHints, "mnuShowHints", "&Show Hints")->setCheckable(true);
  connect(mnuShowHints, &QAction::triggered, this, &TMainScreen::mnuShowHintsClick);

  FaxSortMenu = new QMenu(this);
  FaxSortMenu->setObjectName("FaxSortMenu");
  auto* faxGroup = new QActionGroup(FaxSortMenu);
  auto sortItem = [](QMenu* menu, QActionGroup* group, QAction** slot, const char* name, const char* caption) {
    *slot = menu->addAction(caption);
    (*slot)->setObjectName(name);
    (*slot)->setCheckable(true);
    group->addAction(*slot);
  };
  sortItem(FaxSortMenu, faxGroup, &sortDateSent, "sortDateSent", "&Date Sent");
  sortItem(FaxSortMenu, faxGroup, &sortSubject, "sortSubject", "&Subject");
  sortItem(FaxSortMenu, faxGroup, &sortRecipient, "sortRecipient", "&Recipient");
  sortDateSent->setChecked(true);
  connect(sortDateSent, &QAction::triggered, this, [this] { SelectOutOrder("DATESENT", sortDateSent); });
  connect(sortSubject, &QAction::triggered, this, [this] { SelectOutOrder("SUBJECT", sortSubject); });
  connect(sortRecipient, &QAction::triggered, this, [this] { SelectOutOrder("RECIPIENT", sortRecipient); });

  RecSortMenu = new QMenu(this);
  RecSortMenu->setObjectName("RecSortMenu");
  auto* recGroup = new QActionGroup(RecSortMenu);
  sortItem(RecSortMenu, recGroup, &sortDateReceived, "sortDateReceived", "Date Received");
  sortItem(RecSortMenu, recGroup, &sortFrom, "sortFrom", "From");
  sortDateReceived->setChecked(true);
  connect(sortDateReceived, &QAction::triggered, this, [this] { SelectRecOrder("DATETIME", sortDateReceived); });
  connect(sortFrom, &QAction::triggered, this, [this] { SelectRecOrder("FROM", sortFrom); });
}

void TMainScreen::SetButtons() {
  const bool outEmpty = OutgoingEmpty();
  const bool recEmpty = IncomingEmpty();
  OrderButton->setEnabled(true);
  if (CurrentTab() == 0) {
    CloneButton->show();
    ForwardButton->hide();
    ForwardButton->setEnabled(false);
    SendButton->setEnabled(!InReceiveMode && !outEmpty);
    Newbutton->setEnabled(true);
    for (QPushButton* b : {DeleteButton, EditButton, ButtonviewPrint, CloneButton, Archivebutton}) {
      b->setEnabled(!outEmpty);
    }
    AddCoverButton->setEnabled(!InReceiveMode && !outEmpty && FaxTable.AsString("FAXCOVER").empty());
  } else {
    CloneButton->hide();
    CloneButton->setEnabled(false);
    ForwardButton->show();
    ForwardButton->setEnabled(!recEmpty);
    SendButton->setEnabled(false);
    Newbutton->setEnabled(false);
    AddCoverButton->setEnabled(false);
    for (QPushButton* b : {EditButton, DeleteButton, ButtonviewPrint, Archivebutton}) b->setEnabled(!recEmpty);
  }
  mnuForward->setEnabled(ForwardButton->isEnabled());
  mnuNewCover->setEnabled(Newbutton->isEnabled());
  mnuAddCover->setEnabled(AddCoverButton->isEnabled());
  mnuViewPrint->setEnabled(ButtonviewPrint->isEnabled());
  mnuDelete->setEnabled(DeleteButton->isEnabled());
  mnuEdit->setEnabled(EditButton->isEnabled());
  mnuArchive->setEnabled(Archivebutton->isEnabled());
  mnuClone->setEnabled(CloneButton->isEnabled());
  mnuSend->setEnabled(SendButton->isEnabled());
  mnuRebuildIndexes->setEnabled(!InReceiveMode);
  mnuPreferences->setEnabled(!InReceiveMode);
  FileMenu->setEnabled(!InReceiveMode);
  SetArchiveCaptions();

  // Sort order upkeep: an empty list falls back to record order; a list
  // that has rows again gets its date order back.
  if (FaxTable.Active()) {
    if (outEmpty && FaxXb.IndexOrd() != 0) {
      FaxXb.SetOrder(0);
    } else if (!outEmpty && FaxXb.IndexOrd() == 0) {
      sortDateSent->trigger();
    }
  }
  if (RecTable.Active()) {
    if (recEmpty && RecXb.IndexOrd() != 0) {
      RecXb.SetOrder(0);
    } else if (!recEmpty && RecXb.IndexOrd() == 0) {
      sortDateReceived->setChecked(true);
      SelectRecOrder("DATETIME", sortDateReceived);
    }
  }
  FaxGrid->setEnabled(!outEmpty);
  RecFaxGrid->setEnabled(!recEmpty);
}

void TMainScreen::SetArchiveCaptions() {
  bool archived = false;
  if (CurrentTab() == 0) {
    archived = !OutgoingEmpty() && FaxTable.AsBoolean("ARCHIVED");
  } else {
    archived = !IncomingEmpty() && RecTable.AsBoolean("ARCHIVED");
  }
  if (archived) {
    Archivebutton->setText("Un&Archive");
    Archivebutton->setToolTip("Unarchive this fax [CTRL+A]");
  } else {
    Archivebutton->setText("&Archive");
    Archivebutton->setToolTip(kArchiveHint);
  }
  mnuArchive->setText(Archivebutton->text());
}

void TMainScreen::SelectOutOrder(const char* tag, QAction* item) {
  item->setChecked(true);
  if (!FaxTable.Active()) return;
  FaxXb.SetOrder(FaxXb.TagArea(tag));
  FaxTable.First();
  RefreshGrids();
}

void TMainScreen::SelectRecOrder(const char* tag, QAction* item) {
  if (IsReceivingFax) {
    QApplication::beep();
    return;
  }
  item->setChecked(true);
  if (!RecTable.Active()) return;
  RecXb.SetOrder(RecXb.TagArea(tag));
  RecTable.First();
  RefreshGrids();
}

void TMainScreen::OrderButtonClick() {
  QMenu* menu = CurrentTab() == 0 ? FaxSortMenu : RecSortMenu;
  menu->popup(OrderButton->mapToGlobal(OrderButton->rect().bottomLeft()));
}

void TMainScreen::mnuShowArchivesClick() {
  archiveFilter_ = mnuShowArchives->isChecked() ? "" : ".not. ARCHIVED";
  if (FaxTable.Active()) {
    FaxXb.Query(archiveFilter_);
    FaxTable.First();
  }
  if (RecTable.Active()) {
    RecXb.Query(archiveFilter_);
    RecTable.First();
  }
  RefreshGrids();
  SetButtons();
}

void TMainScreen::mnuShowHintsClick() {
  Settings().HintsOn = mnuShowHints->isChecked();
  SaveSettings();
}

bool TMainScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    if (!Settings().HintsOn) return true;
    // Hints keep their CR line breaks as written; they are shown with real
    // line breaks.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->toolTip().contains(QLatin1Char('\r'))) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), DisplayLineBreaks(widget->toolTip()), widget);
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress && (watched == FaxGrid || watched == RecFaxGrid)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
      SetCurrentTab(CurrentTab() == 0 ? 1 : 0);
      return true;
    }
    // Enter in the outgoing list edits the row, as a double click does.
    if (watched == FaxGrid && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      if (EditButton->isEnabled()) EditButton->click();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainScreen::mnuRebuildIndexesClick() {
  // The rebuild lets events run between its steps: nothing else may read or
  // change the tables meanwhile (grids painting, the activation's import,
  // closing the window).
  FaxGrid->setUpdatesEnabled(false);
  RecFaxGrid->setUpdatesEnabled(false);
  tablesBusy_ = true;
  {
    TRebuildInd dialog(FaxTable, FaxXb, RecTable, RecXb, PhoneTable, PhoneXb, this);
    CentreForm(&dialog);
    dialog.exec();
  }
  tablesBusy_ = false;
  RecFaxGrid->setUpdatesEnabled(true);
  if (FaxTable.Active()) {
    FaxXb.Query(archiveFilter_);
    FaxTable.First();
  }
  if (RecTable.Active()) {
    RecXb.Query(archiveFilter_);
    RecTable.First();
  }
  RefreshGrids();
  FaxGrid->setUpdatesEnabled(true);
  // Faxes the print-to-fax tool dropped during the rebuild.
  ImportPrinterDriverFaxes();
  SetButtons();
}

void TMainScreen::mnuAboutClick() {
  QDialog about(this);
  about.setObjectName("AboutBox");
  about.setWindowTitle("About Quovaline");
  auto* layout = new QVBoxLayout(&about);
  auto* title = new QLabel("Quovaline", &about);
  QFont font = title->font();
  font.setPointSize(font.pointSize() + 6);
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title);
  // The build's own word size: a 64-bit program calling itself "32-bit"
  // would tell the user something untrue.
  auto* bits = new QLabel(QString::number(sizeof(void*) * 8) + "-bit version", &about);
  bits->setObjectName("Bits");
  layout->addWidget(bits);
  auto* version = new QLabel(QString("Version ") + kProgramVersion, &about);
  version->setObjectName("Version");
  layout->addWidget(version);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
  connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  layout->addWidget(buttons);
  CentreForm(&about);
  about.exec();
}

void TMainScreen::CommandNotAvailable() { SetButtons(); }

}  // namespace qv
