// The designer window: its controls, the drawing tools, zoom, grid, keys,
// the default font and the first activation.  The template file commands
// are in coverdesigner_files.cpp.
#include "app/designer/coverdesigner.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/designer/mrufilelist.h"
#include "app/designer/surfacehistory.h"
#include "app/designer/toolicons.h"
#include "app/help/helpwindow.h"
#include "app/placement/placement.h"
#include "app/settings/settings.h"
#include "cover/coverdialogs.h"
#include "cover/handle.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/qt/widgets.h"

namespace qv {

namespace {

constexpr const char* kFontSection = "CD Default Font";
constexpr const char* kRecentSection = "CDMRU";
// Where the page sits in the scroll box.
constexpr int kPageLeft = 21;
constexpr int kPageTop = 20;

struct ToolSpec {
  QToolButton* TCoverDesMainScreen::*button;
  const char* name;
  TLPanelState state;
  TDesignerIcon icon;
  const char* hint;  // \r is a line break
};

const ToolSpec kTools[] = {
    {&TCoverDesMainScreen::Pointerbutton, "Pointerbutton", psPointing, TDesignerIcon::Pointer,
     "Selection tool -  use this tool to select existing items\ron the cover sheet"},
    {&TCoverDesMainScreen::DrawLabelButton, "DrawLabelButton", psLabel, TDesignerIcon::Text,
     "Text tool - use this tool to place static text on the\rcover sheet template"},
    {&TCoverDesMainScreen::DrawSymbolButton, "DrawSymbolButton", psSymbolLabel, TDesignerIcon::Symbol,
     "Symbol tool - use this tool to place various symbols\ron the cover sheet  template"},
    {&TCoverDesMainScreen::DrawRectanglebutton, "DrawRectanglebutton", psRectangle, TDesignerIcon::Rectangle,
     "Rectangle tool  - use this tool to place rectangles of \rvarious sizes, either filled or transparent, on the "
     "cover \rsheet template"},
    {&TCoverDesMainScreen::DrawEllipseButton, "DrawEllipseButton", psEllipse, TDesignerIcon::Ellipse,
     "Ellipse tool - use this tool to place ellipses or circles \rof  various sizes, either filled or transparent, on "
     "the cover \rsheet template"},
    {&TCoverDesMainScreen::DrawRoundrectbutton, "DrawRoundrectbutton", psRoundRectangle, TDesignerIcon::RoundRect,
     "Round Rectangle tool - use this tool to place rectangles \r(with rounded corners) of  various sizes, either "
     "filled or \rtransparent, on the cover sheet template"},
    {&TCoverDesMainScreen::DrawLinebutton, "DrawLinebutton", psLine, TDesignerIcon::Line,
     "Line Tool  - use this tool to place lines of \rvarious lengths, either vertical, horizontal or \rangled, on the "
     "cover sheet template"},
    {&TCoverDesMainScreen::FieldBoxButton, "FieldBoxButton", psField, TDesignerIcon::Field,
     "Field Box tool - use this tool to place field text of \rvarious font styles and sizes, on the cover sheet "
     "template\r\rThe field text will be filled with the values you \rtype in when you create a fax cover from this "
     "template.\r"},
    {&TCoverDesMainScreen::DrawMessageButton, "DrawMessageButton", psMessage, TDesignerIcon::Message,
     "Message Box tool - use this tool to place a rectangular\rmessage area on the cover sheet template.\r\rThe "
     "message area will be filled with your message\rwhen you create a fax cover from this template."},
    {&TCoverDesMainScreen::DrawImportanceButton, "DrawImportanceButton", psImportance, TDesignerIcon::Importance,
     "Importance Box Tool - use this tool to create  importance\rcheckboxes on the cover sheet template (i.e. Urgent, "
     "For Review...)\r\rThe importance checkboxes will be filled with your importance \rselections when you create a "
     "fax cover from this template."},
};

QString Hint(const char* text) { return QString::fromLatin1(text).replace(QLatin1Char('\r'), QLatin1Char('\n')); }

QToolButton* ToolButton(QWidget* parent, const char* name, const QIcon& icon, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(icon);
  b->setIconSize(QSize(24, 24));
  b->setCheckable(true);
  b->setAutoRaise(true);
  // The keyboard stays with the page.
  b->setFocusPolicy(Qt::NoFocus);
  b->setToolTip(hint);
  return b;
}

std::filesystem::path SettingsFile() { return DataFile(kSettingsFileName); }

}  // namespace

TCoverDesMainScreen::TCoverDesMainScreen(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CoverDesMainScreen"));
  setWindowTitle(QStringLiteral("Cover Sheet Template Designer"));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  QFont formFont(QStringLiteral("Arial"));
  formFont.setPixelSize(11);
  setFont(formFont);
  resize(900, 720);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildMenus();
  layout->setMenuBar(MainMenu1);
  BuildToolBar();
  layout->addWidget(Panel2);

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setWidgetResizable(false);
  QPalette silver = ScrollBox1->palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  ScrollBox1->setPalette(silver);
  ScrollBox1->setBackgroundRole(QPalette::Window);
  PageBox_ = new QWidget();
  PageBox_->setObjectName(QStringLiteral("PageBox"));
  PageBox_->setPalette(silver);
  PageBox_->setAutoFillBackground(true);
  LabelPanel = new TFaxCoverPanel(PageBox_);
  LabelPanel->move(kPageLeft, kPageTop);
  LabelPanel->resize(768, 960);
  LabelPanel->SetPointing(true);
  LabelPanel->DrawOutline = true;
  LabelPanel->Printing = false;
  LabelPanel->SetShape(lsRectangle);
  LabelPanel->SetGridSize(gs4x4);
  LabelPanel->SetShowGrid(false);
  LabelPanel->SetSnapToGrid(false);
  LabelPanel->SetPanelState(psPointing);
  LabelPanel->DroppedObjectEvent = [this](QRect r) { LabelPanelDroppedObjectEvent(r); };
  ScrollBox1->setWidget(PageBox_);
  FitPageBox();
  layout->addWidget(ScrollBox1, 1);

  BuildBottomBar();
  layout->addWidget(Panel1);

  History = new TSurfaceHistory(LabelPanel, this);
  History->Restored = [this] { HistoryRestored(); };
  connect(History->Stack(), &QUndoStack::canUndoChanged, mnuUndo, &QAction::setEnabled);
  connect(History->Stack(), &QUndoStack::canRedoChanged, mnuRedo, &QAction::setEnabled);
  mnuUndo->setEnabled(false);
  mnuRedo->setEnabled(false);

  Loading = true;
  LoadPreferences();
  SetDefaultFontCaption();
  RecentFiles = new TMRUFileList(this);
  RecentFiles->FileMenu = FileMenu;
  RecentFiles->RemoveOnClick = true;
  RecentFiles->Maximum = 5;
  RecentFiles->AutoSaveName = QFile::decodeName(QByteArray::fromStdString(SettingsFile().string()));
  RecentFiles->AutoSaveKey = QString::fromLatin1(kRecentSection);
  RecentFiles->AutoSave = false;
  RecentFiles->OnMRUItemClick = [this](const QString& file) { RecentFileClick(file); };
  RecentFiles->Load();

  SetCoverDialogHelp(ShowHelpTopic);
  // Keys of the whole window pass here first (zoom and scrolling keys).
  qApp->installEventFilter(this);
}

TCoverDesMainScreen::~TCoverDesMainScreen() { qApp->removeEventFilter(this); }

void TCoverDesMainScreen::BuildMenus() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  FileMenu = MainMenu1->addMenu(QStringLiteral("&File"));
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  auto item = [this](QMenu* menu, const char* name, const char* caption, auto slot) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  mnuNew = item(FileMenu, "mnuNew", "&New", [this] { mnuNewClick(); });
  mnuOpen = item(FileMenu, "mnuOpen", "&Open", [this] { mnuOpenClick(); });
  mnuDelete = item(FileMenu, "mnuDelete", "&Delete", [this] { mnuDeleteClick(); });
  FileMenu->addSeparator();
  mnuSave = item(FileMenu, "mnuSave", "Save", [this] { mnuSaveClick(); });
  mnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  mnuSaveAs = item(FileMenu, "mnuSaveAs", "Save &As...", [this] { mnuSaveAsClick(); });
  mnuPreview = item(FileMenu, "mnuPreview", "Preview Saved Templates", [this] { mnuPreviewClick(); });
  FileMenu->addSeparator();
  mnuDefaultFont = item(FileMenu, "mnuDefaultFont", "&Default Font - ", [this] { mnuDefaultFontClick(); });
  FileMenu->addSeparator();
  mnuExit = item(FileMenu, "mnuExit", "E&xit", [this] { close(); });

  EditMenu = MainMenu1->addMenu(QStringLiteral("&Edit"));
  EditMenu->setObjectName(QStringLiteral("EditMenu"));
  mnuUndo = item(EditMenu, "mnuUndo", "&Undo", [this] { History->Undo(); });
  mnuUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  mnuRedo = item(EditMenu, "mnuRedo", "&Redo", [this] { History->Redo(); });
  mnuRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
}

void TCoverDesMainScreen::BuildToolBar() {
  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(38);
  auto* bar = new QHBoxLayout(Panel2);
  bar->setContentsMargins(6, 2, 6, 2);
  bar->setSpacing(2);
  ToolGroup = new QButtonGroup(this);
  ToolGroup->setExclusive(true);
  for (const ToolSpec& t : kTools) {
    QToolButton* b = ToolButton(Panel2, t.name, DesignerIcon(t.icon), Hint(t.hint));
    this->*t.button = b;
    ToolGroup->addButton(b, t.state);
    bar->addWidget(b);
  }
  Pointerbutton->setChecked(true);
  connect(ToolGroup, &QButtonGroup::idClicked, this, [this](int id) { ToolChosen(static_cast<TLPanelState>(id)); });
  bar->addSpacing(16);

  ZoomSpinner = new QWidget(Panel2);
  ZoomSpinner->setObjectName(QStringLiteral("ZoomSpinner"));
  auto* spin = new QVBoxLayout(ZoomSpinner);
  spin->setContentsMargins(0, 0, 0, 0);
  spin->setSpacing(0);
  ZoomUpButton = new QToolButton(ZoomSpinner);
  ZoomUpButton->setObjectName(QStringLiteral("ZoomUpButton"));
  ZoomUpButton->setArrowType(Qt::UpArrow);
  ZoomDownButton = new QToolButton(ZoomSpinner);
  ZoomDownButton->setObjectName(QStringLiteral("ZoomDownButton"));
  ZoomDownButton->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {ZoomUpButton, ZoomDownButton}) {
    b->setFixedSize(18, 15);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    spin->addWidget(b);
  }
  connect(ZoomUpButton, &QToolButton::clicked, this, [this] { ZoomStep(+1); });
  connect(ZoomDownButton, &QToolButton::clicked, this, [this] { ZoomStep(-1); });
  bar->addWidget(ZoomSpinner);
  ZoomCaption = new QLabel(QStringLiteral("100%"), Panel2);
  ZoomCaption->setObjectName(QStringLiteral("ZoomCaption"));
  QFont captionFont(QStringLiteral("Arial"));
  captionFont.setPixelSize(13);
  ZoomCaption->setFont(captionFont);
  ZoomCaption->setStyleSheet(QStringLiteral("color: navy;"));
  ZoomCaption->setMinimumWidth(40);
  bar->addWidget(ZoomCaption);
  bar->addSpacing(16);

  ShowGrid = ToolButton(Panel2, "ShowGrid", DesignerIcon(TDesignerIcon::Grid), QStringLiteral("Show grid toggle"));
  SnapToGrid =
      ToolButton(Panel2, "SnapToGrid", DesignerIcon(TDesignerIcon::Snap), QStringLiteral("Snap to Grid toggle"));
  connect(ShowGrid, &QToolButton::toggled, this, [this](bool on) { LabelPanel->SetShowGrid(on); });
  connect(SnapToGrid, &QToolButton::toggled, this, [this](bool on) { LabelPanel->SetSnapToGrid(on); });
  bar->addWidget(ShowGrid);
  bar->addWidget(SnapToGrid);
  bar->addStretch();
}

void TCoverDesMainScreen::BuildBottomBar() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(47);
  auto* bar = new QHBoxLayout(Panel1);
  bar->setContentsMargins(8, 8, 8, 8);
  Helpbutton = NamedButton(Panel1, "Helpbutton", "Help");
  Helpbutton->setToolTip(QStringLiteral("Click for Windows help"));
  Assistbutton = NamedButton(Panel1, "Assistbutton", "Quick tips");
  Assistbutton->setToolTip(QStringLiteral("Show Quick Tips"));
  SaveButton = NamedButton(Panel1, "SaveButton", "&Save");
  SaveButton->setToolTip(QStringLiteral("Click to save changes"));
  CancelButton = NamedButton(Panel1, "CancelButton", "&Cancel");
  CancelButton->setToolTip(QStringLiteral("Click to cancel changes"));
  CloseButton = NamedButton(Panel1, "CloseButton", "E&xit");
  CloseButton->setToolTip(QStringLiteral("Click to exit"));
  for (QPushButton* b : {Helpbutton, Assistbutton, SaveButton, CancelButton, CloseButton}) b->setAutoDefault(false);
  SaveButton->setDefault(true);
  SaveButton->hide();
  bar->addWidget(Helpbutton);
  bar->addWidget(Assistbutton);
  bar->addStretch();
  bar->addWidget(SaveButton);
  bar->addWidget(CancelButton);
  bar->addWidget(CloseButton);
  connect(Helpbutton, &QPushButton::clicked, this, [this] { RunHelp(); });
  // The quick tips are part of the designer's help page.
  connect(Assistbutton, &QPushButton::clicked, this, [this] { RunHelp(); });
  connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { close(); });
}

void TCoverDesMainScreen::RunHelp() { ShowHelpTopic(this, kCoverDesignerHelpTopic); }

void TCoverDesMainScreen::FitPageBox() {
  PageBox_->resize(kPageLeft + LabelPanel->width() + kPageLeft, kPageTop + LabelPanel->height() + kPageTop);
}

// ---- first activation, closing, keys ----

void TCoverDesMainScreen::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (activated_) return;
  activated_ = true;
  RestorePlacement(this);
  // The rest may open a template and tell the user about it: after the
  // window is up.
  QMetaObject::invokeMethod(this, &TCoverDesMainScreen::FormActivate, Qt::QueuedConnection);
}

void TCoverDesMainScreen::FormActivate() {
  LabelPanel->LabelChangedEvent = [this] { LabelPanelChangeEvent(); };
  SaveButton->hide();
  if (!RecentFiles->Items().isEmpty() && QFile::exists(RecentFiles->Items().first()))
    OpenLabelFile(RecentFiles->Items().first());
  SetChangesMade(false);
  SetButtons();
  History->Reset();
  Loading = false;
}

void TCoverDesMainScreen::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    closing_ = true;
    const bool go = CheckSaveNeeded();
    closing_ = false;
    if (!go) {
      event->ignore();
      return;
    }
  }
  SavePreferences();
  SavePlacement(this);
  event->accept();
  QDialog::done(QDialog::Rejected);
}

void TCoverDesMainScreen::reject() { close(); }

void TCoverDesMainScreen::keyPressEvent(QKeyEvent* event) {
  // Escape is the Cancel button's key, and only while it shows.
  if (event->key() == Qt::Key_Escape) {
    if (CancelButton->isVisible()) CancelButton->click();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  // A key the control with the focus did not take is the page's.
  LabelPanel->SurfaceKey(event);
}

bool TCoverDesMainScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::KeyPress) {
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    switch (key->key()) {
      case Qt::Key_PageUp: bar->setValue(bar->value() - bar->singleStep()); return true;
      case Qt::Key_PageDown: bar->setValue(bar->value() + bar->singleStep()); return true;
      case Qt::Key_Home: bar->setValue(bar->minimum()); return true;
      case Qt::Key_End: bar->setValue(bar->maximum()); return true;
      default: return false;
    }
  }
  if (key->isAutoRepeat() || !(key->modifiers() & Qt::KeypadModifier)) return false;
  if (key->key() == Qt::Key_Plus) {
    ZoomStep(+1);
    return true;
  }
  if (key->key() == Qt::Key_Minus) {
    ZoomStep(-1);
    return true;
  }
  return false;
}

// ---- surface, tools, zoom ----

void TCoverDesMainScreen::LabelPanelChangeEvent() {
  if (Loading || History->Restoring()) return;
  SetChangesMade(true);
  History->Changed();
}

void TCoverDesMainScreen::LabelPanelDroppedObjectEvent(QRect) {
  LabelPanel->SetPanelState(psPointing);
  Pointerbutton->setChecked(true);
}

void TCoverDesMainScreen::ToolChosen(TLPanelState state) { LabelPanel->SetPanelState(state); }

void TCoverDesMainScreen::HistoryRestored() { SetChangesMade(!History->AtSavedState()); }

float TCoverDesMainScreen::Zoom() const { return LabelPanel->Scale(); }

void TCoverDesMainScreen::SetZoom(float zoom) {
  LabelPanel->SetScale(zoom);
  FitPageBox();
}

void TCoverDesMainScreen::ZoomStep(int direction) {
  LabelPanel->SelectionHandle()->ClearSelection();
  // The zoom is a 32-bit float stepped by 0.1 in extended precision, so that
  // from 100 % the steps stop at 150 % (1.4 + 0.1 is 1.5000001) and at 50 %
  // (0.6 - 0.1 is 0.4999999).
  const float zoom = Zoom();
  float next = zoom;
  if (direction > 0 && !(zoom > 1.5f)) next = static_cast<float>(static_cast<long double>(zoom) + 0.1L);
  if (direction < 0 && zoom >= 0.5f) next = static_cast<float>(static_cast<long double>(zoom) - 0.1L);
  SetZoom(next);
  ZoomCaption->setText(QStringLiteral("%1%").arg(std::lround(static_cast<long double>(Zoom()) * 100)));
}

// ---- state shown ----

void TCoverDesMainScreen::SetChangesMade(bool changed) {
  ChangesMade = changed;
  CancelButton->setVisible(changed);
  SaveButton->setVisible(changed);
  SaveButton->setText(TemplateFileName.isEmpty() ? QStringLiteral("&Save As") : QStringLiteral("&Save"));
  mnuSave->setEnabled(!TemplateFileName.isEmpty());
}

void TCoverDesMainScreen::SetButtons() {
  mnuSave->setEnabled(!TemplateFileName.isEmpty());
  setWindowTitle(TemplateDescription.isEmpty()
                     ? QStringLiteral("Cover Sheet Template Designer")
                     : QStringLiteral("Cover Sheet Template Designer - ") + TemplateDescription);
}

// ---- default font ----

void TCoverDesMainScreen::SetDefaultFontCaption() {
  const TGFont& f = LabelPanel->Font;
  QString caption = QStringLiteral("Default Font: ") + f.Name + QStringLiteral(", ") + QString::number(f.Size) +
                    QStringLiteral(" pt ");
  if (f.Bold) caption += QStringLiteral(", bold");
  if (f.Italic) caption += QStringLiteral(", italic");
  mnuDefaultFont->setText(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void TCoverDesMainScreen::LoadPreferences() {
  const IniFile ini(SettingsFile());
  TGFont f;
  f.Name = QString::fromStdString(ini.ReadString(kFontSection, "Name", "Arial"));
  if (f.Name.trimmed().isEmpty()) f.Name = QStringLiteral("Arial");
  f.Size = ini.ReadInteger(kFontSection, "Size", 10);
  // A size no font dialog offers is a damaged entry.
  if (f.Size < 1 || f.Size > 1638) f.Size = 10;
  f.Bold = ini.ReadBool(kFontSection, "Bold", false);
  f.Italic = ini.ReadBool(kFontSection, "Italic", false);
  f.Underline = ini.ReadBool(kFontSection, "Underline", false);
  LabelPanel->Font = f;
}

void TCoverDesMainScreen::SavePreferences() {
  IniFile ini(SettingsFile());
  const TGFont& f = LabelPanel->Font;
  ini.WriteString(kFontSection, "Name", f.Name.toStdString());
  ini.WriteInteger(kFontSection, "Size", f.Size);
  ini.WriteBool(kFontSection, "Bold", f.Bold);
  ini.WriteBool(kFontSection, "Italic", f.Italic);
  ini.WriteBool(kFontSection, "Underline", f.Underline);
  ini.Save();
}

void TCoverDesMainScreen::mnuDefaultFontClick() {
  TGFont f = LabelPanel->Font;
  bool ok = false;
  if (ChooseFont) {
    ok = ChooseFont(&f);
  } else {
    QFont start(f.Name);
    start.setPointSize(f.Size);
    start.setBold(f.Bold);
    start.setItalic(f.Italic);
    start.setUnderline(f.Underline);
    const QFont chosen = QFontDialog::getFont(&ok, start, this);
    if (ok) f = TGFont::Chosen(chosen, f);
  }
  if (!ok) return;
  LabelPanel->Font = f;
  SetDefaultFontCaption();
  SavePreferences();
}

void ShowCoverDesigner(QWidget* parent) {
  TCoverDesMainScreen designer(parent);
  designer.exec();
}

}  // namespace qv
