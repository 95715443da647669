// The cover design surface as a user drives it (QTest mouse and keys,
// offscreen): each drawing tool's object, drags on the eight grips and the
// body with and without snapping, locked objects, arrow keys, rubber band,
// alignment, the object clipboard, zoom and the symbol face.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "cover_fixture.h"
#include "handle_drag.h"
#include "cover/coverdialogs.h"
#include "cover/coverobjects.h"
#include "cover/coverpanel.h"
#include "cover/handle.h"
#include "cover/objectfiler.h"
#include "cover/symbolfont.h"
#include "platform/paths.h"

namespace qv {
namespace {

using test::App;

// Stepped clock for the designer: SetUp installs it as the tick source, so timing rules such as
// the quick-click limit and the one-second paste window depend only on what each test adds to it,
// not on wall time.
qint64 g_now = 1000;

// A shown surface with a stepped clock and a data home of its own.
class DesignerTest : public ::testing::Test {
 protected:
  // Order matters here: the application object comes first, then the temporary data home, then the
  // stepped clock, and the panel is created last. The panel is shown at 768 x 960 and exposed
  // before any QTest event is sent to it.
  void SetUp() override {
    App();
    ASSERT_TRUE(home_.isValid());
    SetDataHome(home_.path().toStdString());
    SetTGTickSource([] { return g_now; });
    panel_ = std::make_unique<TFaxCoverPanel>();
    panel_->resize(768, 960);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
  }
  // The panel is released before the tick source is reset to empty, so the next test starts with a
  // fresh surface and clock.
  void TearDown() override {
    panel_.reset();
    SetTGTickSource({});
  }

  // Creates a T with new, lets it finish loading and hands it to PlaceObject at `r`; the test
  // never deletes it. Processing events lets the surface settle before the caller checks geometry.
  template <typename T>
  T* Place(QRect r) {
    auto* o = new T();
    o->Loaded();
    panel_->PlaceObject(o, r);
    QCoreApplication::processEvents();
    return o;
  }

  // A press, a move through the midpoint, a move to the end and a release, so the surface sees a
  // drag rather than a click. `mods` go on both press and release, which is how the Shift toggle
  // band is made.
  void Band(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(panel_.get(), Qt::LeftButton, mods, from);
    QTest::mouseMove(panel_.get(), (from + to) / 2);
    QTest::mouseMove(panel_.get(), to);
    QTest::mouseRelease(panel_.get(), Qt::LeftButton, mods, to);
    QCoreApplication::processEvents();
  }

  void Click(QPoint p) {
    // Moving QTest's timestamp 1000 ms ahead keeps two clicks at the same place from counting as a
    // double click.
    QTest::lastMouseTimestamp += 1000;  // never a double click
    QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, p);
    QCoreApplication::processEvents();
  }

  // Drags one grip of the current selection handle by `delta`, in handle coordinates, timed on the
  // same stepped clock the surface reads.
  void HandleDrag(QPoint grip, QPoint delta) { test::HandleDrag(panel_->SelectionHandle(), grip, delta, g_now); }

  // Linear search of the surface menu by exact caption; returns the first match, or nullptr if
  // none matches.
  QAction* MenuItem(const QString& caption) {
    for (QAction* a : panel_->SurfaceMenu()->actions())
      if (a->text() == caption) return a;
    return nullptr;
  }

  QTemporaryDir home_;
  std::unique_ptr<TFaxCoverPanel> panel_;
};

// Answers the modal dialogs the tools open, from a repeating timer (no
// nested loop inside the timer's callback).
class DialogAnswerer {
 public:
  // Polls every 5 ms, because the dialog runs its own modal loop and the timer still fires inside
  // it. The default code 0xFC is the symbol that the symbol test selects.
  explicit DialogAnswerer(QString text, int code = 0xFC) : text_(std::move(text)), code_(code) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  // Object names of the modal dialogs Poll saw, in order; tests compare this list with the one
  // dialog they expect, or with an empty list.
  QStringList opened;

 private:
  // Does nothing while no modal is visible. Otherwise it records the dialog, fills LabelText when
  // present and picks the SymbolList row whose UserRole equals code_. If several rows match, the
  // last one stays current. It then presses OkButton.
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    opened << modal->objectName();
    if (auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("LabelText"))) edit->setText(text_);
    if (auto* list = modal->findChild<QListWidget*>(QStringLiteral("SymbolList"))) {
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == code_) list->setCurrentRow(i);
    }
    modal->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
  }
  QString text_;
  int code_;
  QTimer timer_;
};

// Each tool draws from a 5 x 5 band at (300, 300). Fixed-size tools end up 50 x 15 whatever the
// band is. Text tools grow to fit their caption: the width is at least the caption's advance and
// the height at least one line of the font.
TEST_F(DesignerTest, DesignerToolsEachKindGetsItsDefaults) {
  struct Case {
    TLPanelState tool;
    const char* className;
    QString caption;     // empty for shapes and lines
    QString fontName;
    int fontSize;
    QSize size;          // fixed size, or empty when the object fits its text
    const char* dialog;  // the dialog that opens at once, if any
  };
  const QString importance = QStringLiteral(
      "[  ]Urgent     [  ]For Review     [  ]Please Comment     [  ]Please Reply     [  ]Please Recycle");
  const Case cases[] = {
      {psLabel, "qv::TFaxCoverLabel", QStringLiteral("Hello"), "Arial", 10, {}, "GetLabelText"},
      {psSymbolLabel, "qv::TFaxCoverSymbol", QString(QChar(0xFC)), "WingDings", 24, {}, "GetSymbol"},
      {psRectangle, "qv::TFaxCoverShapes", {}, {}, 0, {50, 15}, nullptr},
      {psEllipse, "qv::TFaxCoverShapes", {}, {}, 0, {50, 15}, nullptr},
      {psRoundRectangle, "qv::TFaxCoverShapes", {}, {}, 0, {50, 15}, nullptr},
      {psLine, "qv::TFaxCoverLine", {}, {}, 0, {50, 15}, nullptr},
      {psMessage, "qv::TFaxCoverMessage", QStringLiteral("[Fax Message]"), "Arial", 10, {50, 15}, nullptr},
      {psImportance, "qv::TFaxCoverImportance", importance, "Arial", 10, {}, nullptr},
      {psField, "qv::TFaxCoverField", QStringLiteral("[Date]"), "Arial", 10, {}, nullptr},
  };
  for (const Case& c : cases) {
    // The tool number is added to the class name because the three shape tools share one class.
    SCOPED_TRACE(c.className + QString::number(c.tool).toStdString());
    panel_->ClearObjects();
    panel_->SetPanelState(c.tool);
    // Built inside the loop, before the band, so its timer is running when a tool opens its
    // dialog; it is destroyed at the end of each case.
    DialogAnswerer answer(QStringLiteral("Hello"));
    Band({300, 300}, {305, 305});  // a 5 x 5 band
    ASSERT_EQ(panel_->Objects().size(), 1u);
    TGGraphicControl* o = panel_->Objects().front();
    EXPECT_STREQ(o->metaObject()->className(), c.className);
    EXPECT_EQ(o->BoundsRect().topLeft(), QPoint(300, 300));
    // Only the label and symbol tools open a dialog at once; every other case must record none.
    EXPECT_EQ(answer.opened, c.dialog ? QStringList{c.dialog} : QStringList{});
    if (auto* label = qobject_cast<TFaxCoverBaseLabel*>(o)) {
      EXPECT_EQ(label->Caption(), c.caption);
      EXPECT_EQ(label->Font().Name, c.fontName);
      EXPECT_EQ(label->Font().Size, c.fontSize);
      const QFontMetrics m(label->Font().ToQFont());
      if (c.size.isEmpty()) {
        EXPECT_GE(o->Width(), m.horizontalAdvance(c.caption));
        EXPECT_GE(o->Height(), m.height());
      }
    }
    if (!c.size.isEmpty()) {
      EXPECT_EQ(o->BoundsRect().size(), c.size);
    }
    if (c.tool == psLine) {
      EXPECT_EQ(static_cast<TFaxCoverLine*>(o)->LineStyle(), stVertical);
    }
  }
}

// Handle coordinates: (1, 1) is the top-left grip, (104, 64) the bottom-right, and 52 or 32 the
// middle of a side. With the top-left grip, (10, 6) moves the origin to (210, 206) and shrinks the
// rectangle to 90 x 54.
TEST_F(DesignerTest, DesignerHandleGripsBodySnappingAndKeys) {
  // One object at (200, 200) 100 x 60: its handle is (198, 198) 105 x 65.
  struct Case {
    const char* what;
    int grid;          // 1 = no snapping
    QPoint grip;       // handle coordinates of the press, or (-1,-1) for keys
    QPoint delta;
    int key;
    Qt::KeyboardModifiers mods;
    QRect expected;
  };
  const Case cases[] = {
      {"body", 1, {50, 30}, {10, 6}, 0, {}, {210, 206, 100, 60}},
      {"top-left", 1, {1, 1}, {10, 6}, 0, {}, {210, 206, 90, 54}},
      {"top-right", 1, {104, 1}, {10, 6}, 0, {}, {200, 206, 109, 54}},
      {"bottom-left", 1, {1, 64}, {10, 6}, 0, {}, {210, 200, 90, 65}},
      {"bottom-right", 1, {104, 64}, {10, 6}, 0, {}, {200, 200, 109, 65}},
      {"top", 1, {52, 1}, {10, 6}, 0, {}, {200, 206, 100, 54}},
      {"left", 1, {1, 32}, {10, 6}, 0, {}, {210, 200, 90, 60}},
      {"bottom", 1, {52, 64}, {10, 6}, 0, {}, {200, 200, 100, 65}},
      {"right", 1, {104, 32}, {10, 6}, 0, {}, {200, 200, 109, 60}},
      {"body grid 4", 4, {50, 30}, {13, 7}, 0, {}, {210, 206, 100, 60}},
      {"body grid 8", 8, {50, 30}, {13, 7}, 0, {}, {210, 202, 100, 60}},
      {"bottom-right grid 8", 8, {104, 64}, {13, 7}, 0, {}, {200, 200, 106, 66}},
      {"shrink below 5", 1, {104, 64}, {-150, -150}, 0, {}, {200, 200, 0, 0}},
      {"key right", 1, {-1, -1}, {}, Qt::Key_Right, {}, {201, 200, 100, 60}},
      {"key left", 1, {-1, -1}, {}, Qt::Key_Left, {}, {199, 200, 100, 60}},
      {"key up", 1, {-1, -1}, {}, Qt::Key_Up, {}, {200, 199, 100, 60}},
      {"key down", 1, {-1, -1}, {}, Qt::Key_Down, {}, {200, 201, 100, 60}},
      {"shift right", 1, {-1, -1}, {}, Qt::Key_Right, Qt::ShiftModifier, {200, 200, 101, 60}},
      {"shift left", 1, {-1, -1}, {}, Qt::Key_Left, Qt::ShiftModifier, {200, 200, 99, 60}},
      {"shift up", 1, {-1, -1}, {}, Qt::Key_Up, Qt::ShiftModifier, {200, 200, 100, 59}},
      {"shift down", 1, {-1, -1}, {}, Qt::Key_Down, Qt::ShiftModifier, {200, 200, 100, 61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel_->ClearObjects();
    // A grid of 1 or 4 selects the 4 x 4 grid, and 8 selects 8 x 8; snapping is off only for 1, so
    // the grid size does not matter there.
    panel_->SetGridSize(c.grid == 8 ? gs8x8 : gs4x4);
    panel_->SetSnapToGrid(c.grid > 1);
    auto* o = Place<TFaxCoverShapes>({200, 200, 100, 60});
    // A click inside the object selects it; the handle must then wrap exactly this one object
    // before any drag.
    Click({250, 230});
    TGHandle* h = panel_->SelectionHandle();
    ASSERT_EQ(h->SelectedCount(), 1);
    ASSERT_EQ(h->geometry(), QRect(198, 198, 105, 65));
    // A plain arrow key moves the object by one pixel. Shift with an arrow moves only the right or
    // bottom edge by one pixel.
    if (c.key) {
      QTest::keyClick(h, static_cast<Qt::Key>(c.key), c.mods);
    } else {
      HandleDrag(c.grip, c.delta);
    }
    QRect expected = c.expected;
    // Shrinking stops at a handle of 5 x 5: the object keeps 5 - 105 + 100.
    if (expected.width() == 0) expected = QRect(200, 200, 5 - 105 + 100, 5 - 65 + 60);
    EXPECT_EQ(o->BoundsRect(), expected);
  }
}

TEST_F(DesignerTest, DesignerHandleMultiSelectionLockedQuickClickAndNarrowShiftLeft) {
  auto* a = Place<TFaxCoverShapes>({100, 100, 50, 20});
  auto* b = Place<TFaxCoverShapes>({170, 130, 40, 30});
  auto* c = Place<TFaxCoverLine>({120, 200, 60, 15});
  // The lock is set before the band, so the locked object is still selected (three selected) but
  // must not follow the drag.
  b->SetLocked(true);
  Band({90, 90}, {300, 300});
  TGHandle* h = panel_->SelectionHandle();
  ASSERT_EQ(h->SelectedCount(), 3);
  // Several objects: only the body moves, the locked one stays.
  HandleDrag({60, 60}, {10, 6});
  EXPECT_EQ(a->BoundsRect(), QRect(110, 106, 50, 20));
  EXPECT_EQ(b->BoundsRect(), QRect(170, 130, 40, 30));
  EXPECT_EQ(c->BoundsRect(), QRect(130, 206, 60, 15));
  // A quick click (under 150 ms) never moves anything even if the mouse twitched.
  QTest::mousePress(h, Qt::LeftButton, {}, {40, 40});
  // The clock advances 20 + 50 = 70 ticks from press to release, under the 150 ms limit, so the 7
  // x 5 pixel twitch is ignored.
  g_now += 20;
  QTest::mouseMove(h, {41, 41});
  QTest::mouseMove(h, {47, 45});
  g_now += 50;
  QTest::mouseRelease(h, Qt::LeftButton, {}, {47, 45});
  EXPECT_EQ(a->BoundsRect(), QRect(110, 106, 50, 20));
  // Shift+Left on a 9-pixel-wide object moves it instead of shrinking it.
  panel_->ClearObjects();
  auto* narrow = Place<TFaxCoverShapes>({300, 300, 20, 20});
  // Placed at 20 x 20 and then narrowed to 9 pixels; the events are processed so the selection
  // follows the new bounds.
  narrow->SetBounds(300, 300, 9, 20);
  QCoreApplication::processEvents();
  Click({304, 310});
  QCoreApplication::processEvents();
  // h is the handle pointer taken before ClearObjects and is used again here.
  QTest::keyClick(h, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(narrow->BoundsRect(), QRect(299, 300, 9, 20));
}

// Alignment takes the extreme edge of the selection. Right: the right edges are 150, 230 and 160,
// so the lefts become 180, 150 and 190. Centering uses the 768 x 960 surface: (960 - 25) / 2 =
// 467.5 gives 468.
TEST_F(DesignerTest, CoverSurfaceRubberBandAlignmentAndClipboard) {
  const QRect start[] = {{100, 100, 50, 20}, {150, 140, 80, 30}, {120, 200, 40, 25}};
  struct Case {
    const char* entry;
    QRect expected[3];
  };
  const Case cases[] = {
      {"Align Left", {{100, 100, 50, 20}, {100, 140, 80, 30}, {100, 200, 40, 25}}},
      {"Align Right", {{180, 100, 50, 20}, {150, 140, 80, 30}, {190, 200, 40, 25}}},
      {"Align Tops", {{100, 100, 50, 20}, {150, 100, 80, 30}, {120, 100, 40, 25}}},
      {"Align Bottoms", {{100, 205, 50, 20}, {150, 195, 80, 30}, {120, 200, 40, 25}}},
      {"Center Horizontally", {{359, 100, 50, 20}, {344, 140, 80, 30}, {364, 200, 40, 25}}},
      {"Center Vertically", {{100, 470, 50, 20}, {150, 465, 80, 30}, {120, 468, 40, 25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    panel_->ClearObjects();
    std::vector<TGGraphicControl*> objs;
    // Every case starts again from `start`, because ClearObjects empties the surface before the
    // three objects are placed again.
    for (const QRect& r : start) objs.push_back(Place<TFaxCoverMessage>(r));
    // The band from (95, 95) to (260, 260) encloses all three start rectangles: the largest right
    // edge is 230 and the largest bottom 225.
    Band({95, 95}, {260, 260});
    ASSERT_EQ(panel_->SelectionHandle()->SelectedCount(), 3);
    MenuItem(QString::fromLatin1(c.entry))->trigger();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(objs[i]->BoundsRect(), c.expected[i]) << i;
  }

  // A band that touches only the first object with Shift toggles it out.
  Band({95, 465}, {110, 475}, Qt::ShiftModifier);
  EXPECT_EQ(panel_->SelectionHandle()->SelectedCount(), 2);

  // Copy and paste: equal objects 15 pixels right and down; a second paste
  // within a second is the same key press.
  panel_->ClearObjects();
  auto* text = Place<TFaxCoverField>({100, 100, 90, 20});
  text->SetCoverFieldType(cfRecipientFax);
  auto* shape = Place<TFaxCoverShapes>({200, 150, 60, 40});
  shape->SetShape(stEllipse);
  shape->SetPenWidth(3);
  Band({95, 95}, {300, 300});
  TGHandle* h = panel_->SelectionHandle();
  ASSERT_EQ(h->SelectedCount(), 2);
  QTest::keyClick(h, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(h, Qt::Key_V, Qt::ControlModifier);
  g_now += 500;
  QTest::keyClick(h, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(panel_->Objects().size(), 4u);
  g_now += 1000;
  QTest::keyClick(h, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(panel_->Objects().size(), 6u);
  for (size_t n = 2; n < 6; ++n) {
    TGGraphicControl* copy = panel_->Objects()[n];
    {
      // Field copies are checked against `text` and every other copy against the ellipse `shape`.
      TGGraphicControl* original = qobject_cast<TFaxCoverField*>(copy) ? static_cast<TGGraphicControl*>(text) : shape;
      EXPECT_EQ(copy->BoundsRect(), original->BoundsRect().translated(15, 15));
      // Equal in every stored property but the position.
      copy->SetBounds(original->Left(), original->Top(), copy->Width(), copy->Height());
      copy->setObjectName(original->objectName());
      EXPECT_EQ(TGLabelObjectFiler::StreamObjects({copy}), TGLabelObjectFiler::StreamObjects({original}));
    }
  }
}

// Answers the text dialog with Cancel.
class DialogCanceller {
 public:
  // Presses CancelButton on whatever modal is active every 5 ms.
  DialogCanceller() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget())
        modal->findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

TEST_F(DesignerTest, DesignerObjectMenuCloneStretchAndCancelledText) {
  // Looks through QAction children of the menu first, then through the actions added to it, so an
  // entry is found whichever way the menu holds it.
  auto action = [](TGGraphicControl* o, const QString& caption) -> QAction* {
    for (QAction* a : o->PropertyMenu()->findChildren<QAction*>())
      if (a->text() == caption) return a;
    for (QAction* a : o->PropertyMenu()->actions())
      if (a->text() == caption) return a;
    return nullptr;
  };
  // A clone lands 25 pixels below its source and takes over the selection.
  auto* shape = Place<TFaxCoverShapes>({100, 100, 60, 40});
  shape->SetShapeFilltype(sftFilledBlack);
  Click({120, 120});
  ASSERT_NE(action(shape, QStringLiteral("Clone")), nullptr);
  action(shape, QStringLiteral("Clone"))->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(panel_->Objects().size(), 2u);
  auto* copy = qobject_cast<TFaxCoverShapes*>(panel_->Objects().back());
  ASSERT_NE(copy, nullptr);
  // The clone's top is 100 + 25 = 125; left and size are unchanged, and the fill type is carried
  // over.
  EXPECT_EQ(copy->BoundsRect(), QRect(100, 125, 60, 40));
  EXPECT_EQ(copy->ShapeFilltype(), sftFilledBlack);
  EXPECT_EQ(panel_->SelectionHandle()->Selection(), std::vector<TGGraphicControl*>{copy});

  // A new line is vertical; stretched, it spans the whole surface height.
  panel_->SetPanelState(psLine);
  // A 4 x 40 band; stretching keeps the left and the 50-pixel width and spans the 960-pixel
  // surface height.
  Band({400, 300}, {404, 340});
  panel_->SetPanelState(psPointing);
  auto* line = qobject_cast<TFaxCoverLine*>(panel_->Objects().back());
  ASSERT_NE(line, nullptr);
  action(line, QStringLiteral("Stretch To Edges"))->trigger();
  EXPECT_EQ(line->BoundsRect(), QRect(400, 0, 50, 960));

  // Cancelling the text dialog of a new text object keeps "<text>".
  panel_->SetPanelState(psLabel);
  // Created before the band, so Cancel is pressed on the label's text dialog. The label keeps
  // "<text>" and the band's 200 x 30 rectangle.
  DialogCanceller cancel;
  Band({100, 500}, {300, 530});
  auto* label = qobject_cast<TFaxCoverLabel*>(panel_->Objects().back());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Caption(), QStringLiteral("<text>"));
  EXPECT_EQ(label->BoundsRect(), QRect(100, 500, 200, 30));
}

// Ink (dark pixels) of `img` smoothed to `size`.
QImage InkAt(const QImage& img, QSize size) {
  return img.convertToFormat(QImage::Format_Grayscale8).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Share of ink pixels in one image with no ink within a pixel in the other.
double Mismatch(const QImage& a, const QImage& b) {
  auto ink = [](const QImage& img, int x, int y) {
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 200;
  };
  auto near = [&](const QImage& img, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (ink(img, x + dx, y + dy)) return true;
    return false;
  };
  long inkCount = 0, bad = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (ink(a, x, y)) { ++inkCount; if (!near(b, x, y)) ++bad; }
      if (ink(b, x, y)) { ++inkCount; if (!near(a, x, y)) ++bad; }
    }
  return inkCount ? static_cast<double>(bad) / inkCount : 1.0;
}

TEST_F(DesignerTest, DesignerZoomDrawsTheSamePageScaled) {
  panel_->SetShape(lsRectangle);
  Place<TFaxCoverShapes>({40, 40, 200, 100})->SetPenWidth(4);
  auto* round = Place<TFaxCoverShapes>({300, 60, 160, 120});
  round->SetShape(stRoundRect);
  round->SetShapeFilltype(sftFilledBlack);
  auto* ellipse = Place<TFaxCoverShapes>({100, 300, 240, 160});
  ellipse->SetShape(stEllipse);
  ellipse->SetPenWidth(2);
  auto* line = Place<TFaxCoverLine>({500, 100, 20, 600});
  line->SetLineStyle(stVertical);
  line->SetPenWidth(2);
  auto* text = Place<TFaxCoverLabel>({60, 600, 400, 60});
  TGFont big;
  big.Size = 28;
  text->SetFont(big);
  text->SetCaption(QStringLiteral("Cover page"));
  QCoreApplication::processEvents();

  // Grabbed at 100 %, 50 % and 200 %. The widget size follows the scale, and at 2.0 BoundsRect
  // reports doubled coordinates: (300, 60) 160 x 120 becomes (600, 120) 320 x 240.
  const QImage full = panel_->grab().toImage();
  panel_->SetScale(0.5f);
  QCoreApplication::processEvents();
  const QImage half = panel_->grab().toImage();
  panel_->SetScale(2.0f);
  QCoreApplication::processEvents();
  const QImage twice = panel_->grab().toImage();
  ASSERT_EQ(half.size(), QSize(384, 480));
  ASSERT_EQ(twice.size(), QSize(1536, 1920));
  EXPECT_EQ(round->BoundsRect(), QRect(600, 120, 320, 240));
  EXPECT_LT(Mismatch(InkAt(twice, full.size()), InkAt(full, full.size())), 0.05);
  // The half-scale render is compared at its own small size with a looser limit (0.10 against
  // 0.05), since it has fewer pixels to draw edges with.
  EXPECT_LT(Mismatch(InkAt(full, half.size()), InkAt(half, half.size())), 0.10);
  // Back at 100 % every object is where it started.
  panel_->SetScale(1.0f);
  EXPECT_EQ(round->BoundsRect(), QRect(300, 60, 160, 120));
}

// The designer's zoom steps there and back (and a move made while zoomed)
// leave the page's size and every object's place at 100 % as they were.
TEST_F(DesignerTest, DesignerZoomingInAndOutLeavesPageAndObjectsWhereTheyWere) {
  const QRect places[] = {{101, 57, 33, 21}, {7, 903, 251, 43}, {517, 333, 17, 119}};
  std::vector<TGGraphicControl*> objs;
  for (const QRect& r : places) objs.push_back(Place<TFaxCoverShapes>(r));
  float zoom = 1.0f;
  // Each step adds 0.1 in long double and then rounds to float. The zoom therefore drifts from
  // exact tenths, and the test checks that the drift never moves the page or the objects.
  auto step = [&](long double by) {
    zoom = static_cast<float>(static_cast<long double>(zoom) + by);
    panel_->SetScale(zoom);
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5; ++i) step(0.1L);
    for (int i = 0; i < 10; ++i) step(-0.1L);
    for (int i = 0; i < 5; ++i) step(0.1L);
  }
  // Set exactly, since the stepped zoom need not land on 1.0f.
  panel_->SetScale(1.0f);
  EXPECT_EQ(panel_->size(), QSize(768, 960));
  for (size_t i = 0; i < objs.size(); ++i) EXPECT_EQ(objs[i]->BoundsRect(), places[i]) << i;
  // Moved by 14 pixels at 140 %, an object is 10 pixels further at 100 %.
  panel_->SetScale(1.4f);
  // 14 pixels at 140 % are 14 / 1.4 = 10 pixels at 100 %, which the last check expects after a
  // detour through 70 %.
  objs[0]->SetLeft(objs[0]->Left() + 14);
  panel_->SetScale(0.7f);
  panel_->SetScale(1.0f);
  EXPECT_EQ(objs[0]->BoundsRect(), places[0].translated(10, 0));
}

// Drawing, pasting and cloning on a zoomed surface: the object lands where
// the band (or the copy) is at that zoom, and at 100 % where it belongs.
TEST_F(DesignerTest, DesignerObjectsDrawnPastedAndClonedWhileZoomedLandWhereShown) {
  // At 1.5 the band (60, 90) to (210, 165) gives 150 x 75 on screen, which is 40, 60, 100 x 50 at
  // 100 %. A paste lands 15 shown pixels off, which is 10 at 100 %. A clone's top of 115 becomes
  // 115 / 1.5 = 76.67, rounded to 77.
  panel_->SetScale(1.5f);
  panel_->SetPanelState(psRectangle);
  Band({60, 90}, {210, 165});
  ASSERT_EQ(panel_->Objects().size(), 1u);
  TGGraphicControl* drawn = panel_->Objects().front();
  EXPECT_EQ(drawn->BoundsRect(), QRect(60, 90, 150, 75));
  panel_->SetPanelState(psPointing);
  Click({100, 120});
  TGHandle* h = panel_->SelectionHandle();
  ASSERT_EQ(h->SelectedCount(), 1);
  QTest::keyClick(h, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(h, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(panel_->Objects().size(), 2u);
  TGGraphicControl* pasted = panel_->Objects()[1];
  EXPECT_EQ(pasted->BoundsRect(), QRect(75, 105, 150, 75));
  drawn->Clone();
  ASSERT_EQ(panel_->Objects().size(), 3u);
  TGGraphicControl* cloned = panel_->Objects()[2];
  EXPECT_EQ(cloned->BoundsRect(), QRect(60, 115, 150, 75));
  panel_->SetScale(1.0f);
  EXPECT_EQ(drawn->BoundsRect(), QRect(40, 60, 100, 50));
  EXPECT_EQ(pasted->BoundsRect(), QRect(50, 70, 100, 50));
  EXPECT_EQ(cloned->BoundsRect(), QRect(40, 77, 100, 50));
}

TEST_F(DesignerTest, CoverSymbolStoresCodeAndNameAndPaintsARealGlyph) {
  // The symbol face must be loaded first; otherwise GlyphExists and the selector have no face to
  // check.
  ASSERT_TRUE(LoadSymbolFont()) << "the Wingdings-compatible face is missing (fonts-wine)";
  panel_->SetPanelState(psSymbolLabel);
  // Empty text, because the symbol tool opens only GetSymbol, whose row the answerer picks by code
  // 0xFC.
  DialogAnswerer answer({}, 0xFC);
  Band({100, 100}, {105, 105});
  ASSERT_EQ(panel_->Objects().size(), 1u);
  auto* symbol = qobject_cast<TFaxCoverSymbol*>(panel_->Objects().front());
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->Caption(), QString(QChar(0xFC)));
  EXPECT_EQ(symbol->Font().Name, QStringLiteral("WingDings"));
  const QByteArray stream = TGLabelObjectFiler::StreamObjects({symbol});
  // The stream must hold the caption's code and the font name as raw bytes.
  EXPECT_TRUE(stream.contains(QByteArray("\x06\x01\xFC", 3)));        // Caption
  EXPECT_TRUE(stream.contains(QByteArray("\x06\x09WingDings", 11)));  // Font.Name

  // The selector offers only glyphs the face has, and the chosen one is real:
  // it differs from what a code the face lacks draws.
  TGetSymbol selector;
  TGFont f;
  f.Name = QStringLiteral("WingDings");
  f.Size = 24;
  selector.SetSymbolFont(f);
  auto* list = selector.findChild<QListWidget*>(QStringLiteral("SymbolList"));
  // The selector is bounded on both sides, and every entry's code must pass GlyphExists for the
  // face.
  ASSERT_GT(list->count(), 10);
  EXPECT_LT(list->count(), 224);
  for (int i = 0; i < list->count(); ++i) EXPECT_TRUE(GlyphExists(f.ToQFont(), list->item(i)->data(Qt::UserRole).toInt()));
  // Draws one code centred in a white 60 x 60 image, so glyphs can be compared as whole images.
  auto glyph = [&](int code) {
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(f.ToQFont());
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 60, 60), Qt::AlignCenter, QString(QChar(code)));
    return img;
  };
  // 'A' must be missing from the face, so its drawing stands for a code the face lacks; 0xFC must
  // differ from it and from a blank space.
  ASSERT_FALSE(GlyphExists(f.ToQFont(), 'A'));
  EXPECT_NE(glyph(0xFC), glyph('A'));
  EXPECT_NE(glyph(0xFC), glyph(' '));
  // On the page the symbol leaves ink inside its bounds.
  const QImage page = panel_->grab().toImage();
  // Counts pixels darker than 128 inside the symbol's bounds on the grabbed surface; more than 20
  // means a glyph was actually drawn.
  int ink = 0;
  for (int y = symbol->Top(); y < symbol->Top() + symbol->Height(); ++y)
    for (int x = symbol->Left(); x < symbol->Left() + symbol->Width(); ++x) ink += qGray(page.pixel(x, y)) < 128;
  EXPECT_GT(ink, 20);
}

}  // namespace
}  // namespace qv
