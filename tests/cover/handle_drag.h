// A mouse drag on a cover surface's selection handle, for the surface tests
// and the designer window tests.
#pragma once

#include <QCoreApplication>
#include <QPoint>
#include <QTest>

#include "cover/handle.h"

namespace qv::test {

// A left drag on the handle: hover at `grip` (handle coordinates) so that
// the grip is chosen, press there, move and release `delta` further on,
// past the quick-click time of the tests' stepped clock `now`.
inline void HandleDrag(TGHandle* h, QPoint grip, QPoint delta, qint64& now) {
  QTest::lastMouseTimestamp += 1000;  // never a double click
  QTest::mouseMove(h, grip - QPoint(1, 1));
  QTest::mouseMove(h, grip);
  QTest::mousePress(h, Qt::LeftButton, {}, grip);
  now += 20;
  QTest::mouseMove(h, grip + delta / 2);
  QTest::mouseMove(h, grip + delta);
  now += 200;
  QTest::mouseRelease(h, Qt::LeftButton, {}, grip + delta);
  QCoreApplication::processEvents();
}

}  // namespace qv::test
