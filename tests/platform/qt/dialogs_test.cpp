// Placing dialogs before they show: a dialog keeps the size it was given,
// one without gets its layout's size, and none lands past the screen's edge
// when the main window is smaller than it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/qt/dialogs.h"
#include "../../common/qtapp.h"

namespace qv {
namespace {

using test::App;

// A dialog whose layout asks for about 300 x 200 pixels.
std::unique_ptr<QDialog> MakeDialog() {
  auto dialog = std::make_unique<QDialog>();
  auto* layout = new QVBoxLayout(dialog.get());
  auto* label = new QLabel("contents");
  label->setMinimumSize(300, 200);
  layout->addWidget(label);
  return dialog;
}

TEST(CentreFormTest, SizeGivenOrFromLayoutAndKeptOnScreen) {
  App();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget main;
  main.setGeometry(area.left() + 40, area.top() + 10, 500, 120);
  SetMainForm(&main);

  auto sized = MakeDialog();
  sized->resize(700, 500);
  CentreForm(sized.get());
  EXPECT_EQ(sized->size(), QSize(700, 500)) << "a size of its own is kept";

  auto small = MakeDialog();
  small->resize(100, 50);
  CentreForm(small.get());
  EXPECT_GE(small->width(), 300) << "grown to what the layout needs";
  EXPECT_GE(small->height(), 200);

  auto unsized = MakeDialog();
  CentreForm(unsized.get());
  EXPECT_GE(unsized->width(), 300);
  EXPECT_LT(unsized->width(), 600) << "the layout's size, not a default";

  // Centred over the short main window, the tall dialog would start above
  // the screen's top.
  for (QDialog* d : {sized.get(), small.get(), unsized.get()}) {
    const QRect frame = d->frameGeometry();
    EXPECT_GE(frame.top(), area.top());
    EXPECT_GE(frame.left(), area.left());
  }
  // One that fits is centred over the main window.
  EXPECT_EQ(unsized->frameGeometry().center().x(), main.frameGeometry().center().x());
  SetMainForm(nullptr);
}

}  // namespace
}  // namespace qv
