// The two small dialogs of the cover objects: the text of a text object and
// the symbol selector, which lists only glyphs the symbol face really has.
#pragma once

#include <QDialog>
#include <functional>

#include "cover/graphiccontrol.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qv {

// Shows the help of a topic number for the dialogs' Help buttons; the
// program hands in its help window (none: the buttons do nothing).
void SetCoverDialogHelp(std::function<void(QWidget* parent, int topic)> show);

class TGetLabelText : public QDialog {
  Q_OBJECT
 public:
  explicit TGetLabelText(QWidget* parent = nullptr);
  void SetText(const QString& text);
  QString Text() const;

 private:
  QLineEdit* LabelText_;
};

class TGetSymbol : public QDialog {
  Q_OBJECT
 public:
  explicit TGetSymbol(QWidget* parent = nullptr);
  void SetSymbolFont(const TGFont& font);
  TGFont SymbolFont() const { return Font_; }
  // The character code 32..255 chosen in the list.
  void SetSelectedCode(int code);
  int SelectedCode() const;
  // Columns the list shows for a font size.
  static int ColumnsForSize(int size);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FillList();
  void RefreshFontButton();
  void ChooseFont();

  TGFont Font_;
  QListWidget* SymbolList_;
  QLabel* SelectedChar_;
  QPushButton* FontButton_;
};

}  // namespace qv
