// The text dialog and the symbol selector.
#include "cover/coverdialogs.h"

#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "cover/symbolfont.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/widgets.h"

namespace qv {

namespace {

std::function<void(QWidget*, int)>& DialogHelp() {
  static std::function<void(QWidget*, int)> show;
  return show;
}

void ConnectHelp(QDialog* dialog, QPushButton* button, int topic) {
  button->setProperty("helpContext", topic);
  QObject::connect(button, &QPushButton::clicked, dialog, [dialog, topic] {
    if (DialogHelp()) DialogHelp()(dialog, topic);
  });
}

}  // namespace

void SetCoverDialogHelp(std::function<void(QWidget*, int)> show) { DialogHelp() = std::move(show); }

TGetLabelText::TGetLabelText(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GetLabelText"));
  setWindowTitle(QStringLiteral("Text"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Enter Text"), this));
  LabelText_ = NamedEdit(this, "LabelText");
  layout->addWidget(LabelText_);
  auto* buttons = new QHBoxLayout();
  QPushButton* ok = NamedButton(this, "OkButton", "Ok");
  QPushButton* cancel = NamedButton(this, "CancelButton", "Cancel");
  QPushButton* help = NamedButton(this, "HelpButton", "Help");
  ok->setDefault(true);
  ConnectHelp(this, help, 40004);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  layout->addLayout(buttons);
  CentreForm(this);
}

void TGetLabelText::SetText(const QString& text) {
  LabelText_->setText(text);
  // Typing replaces the text, as it does in an edit box that gets the focus.
  LabelText_->selectAll();
}
QString TGetLabelText::Text() const { return LabelText_->text(); }

TGetSymbol::TGetSymbol(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GetSymbol"));
  setWindowTitle(QStringLiteral("Symbol Selector"));
  auto* layout = new QVBoxLayout(this);
  SymbolList_ = new QListWidget(this);
  SymbolList_->setObjectName(QStringLiteral("SymbolList"));
  SymbolList_->setViewMode(QListView::IconMode);
  SymbolList_->setMovement(QListView::Static);
  SymbolList_->setResizeMode(QListView::Adjust);
  SymbolList_->setUniformItemSizes(true);
  layout->addWidget(SymbolList_);
  SelectedChar_ = new QLabel(this);
  SelectedChar_->setObjectName(QStringLiteral("SelectedChar"));
  SelectedChar_->hide();
  FontButton_ = NamedButton(this, "FontButton", "");
  layout->addWidget(FontButton_);
  connect(FontButton_, &QPushButton::clicked, this, [this] { ChooseFont(); });
  auto* buttons = new QHBoxLayout();
  QPushButton* ok = NamedButton(this, "OkButton", "Ok");
  QPushButton* cancel = NamedButton(this, "CancelButton", "Cancel");
  QPushButton* help = NamedButton(this, "HelpButton", "Help");
  ConnectHelp(this, help, 40005);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(SymbolList_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  layout->addLayout(buttons);
  Font_.Name = QString::fromLatin1(kSymbolFontName);
  Font_.Size = 20;
  resize(560, 480);
  FillList();
}

int TGetSymbol::ColumnsForSize(int size) {
  if (size >= 6 && size <= 10) return 14;
  if (size >= 11 && size <= 20) return 10;
  if (size >= 21 && size <= 30) return 8;
  if (size >= 31 && size <= 40) return 6;
  if (size >= 41 && size <= 50) return 4;
  if (size >= 51 && size <= 60) return 3;
  if (size >= 61 && size <= 72) return 2;
  return 1;
}

void TGetSymbol::FillList() {
  // Only the codes the face has a glyph for are offered; each item keeps its
  // character code.
  const int keep = SymbolList_->currentItem() ? SelectedCode() : -1;
  SymbolList_->clear();
  QFont listFont = Font_.ToQFont();
  listFont.setPixelSize(27);
  SymbolList_->setFont(listFont);
  for (int code = 32; code <= 255; ++code) {
    if (!GlyphExists(listFont, code)) continue;
    auto* item = new QListWidgetItem(QString(QChar(code)), SymbolList_);
    item->setData(Qt::UserRole, code);
    item->setTextAlignment(Qt::AlignCenter);
    item->setSizeHint(QSize(36, 30));
  }
  if (keep >= 0) SetSelectedCode(keep);
  RefreshFontButton();
}

void TGetSymbol::SetSymbolFont(const TGFont& font) {
  Font_ = font;
  SelectedChar_->setFont(font.ToQFont());
  FillList();
}

void TGetSymbol::SetSelectedCode(int code) {
  // A code the face lacks selects the first glyph it has.
  for (int i = 0; i < SymbolList_->count(); ++i) {
    if (SymbolList_->item(i)->data(Qt::UserRole).toInt() == code) {
      SymbolList_->setCurrentRow(i);
      return;
    }
  }
  if (SymbolList_->count() > 0) SymbolList_->setCurrentRow(SymbolList_->item(0)->text() == QLatin1String(" ") && SymbolList_->count() > 1 ? 1 : 0);
}

int TGetSymbol::SelectedCode() const {
  const QListWidgetItem* item = SymbolList_->currentItem();
  return item ? item->data(Qt::UserRole).toInt() : 32;
}

void TGetSymbol::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  const int columns = ColumnsForSize(Font_.Size);
  SymbolList_->setGridSize(QSize(std::max(30, SymbolList_->viewport()->width() / columns), 30));
  RefreshFontButton();
}

void TGetSymbol::RefreshFontButton() {
  QString caption = QStringLiteral("%1, %2pt ").arg(Font_.Name).arg(Font_.Size);
  if (Font_.Italic) caption += QStringLiteral("Italic ");
  else if (Font_.Bold) caption += QStringLiteral("Bold ");
  FontButton_->setText(caption);
}

void TGetSymbol::ChooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, Font_.ToQFont(), this, QStringLiteral("Font"), QFontDialog::ScalableFonts);
  if (!ok) return;
  TGFont f = Font_;
  // The symbol face keeps the name templates store for it.
  if (chosen.family() != ResolveFontFamily(Font_.Name)) f.Name = chosen.family();
  if (chosen.pointSize() > 0) f.Size = chosen.pointSize();
  f.Bold = chosen.bold();
  f.Italic = chosen.italic();
  SetSymbolFont(f);
}

}  // namespace qv
