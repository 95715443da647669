// Fuzz target: the object stream reader (template designer files and the
// object clipboard).  Whatever it reads must write back, read again into the
// same stream, and paint.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdlib>

#include "cover/coverpanel.h"
#include "cover/graphiccontrol.h"
#include "cover/objectfiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "qv_fuzz_coverstream";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  qv::TFaxCoverPanel panel;
  panel.resize(768, 960);
  std::vector<qv::TGGraphicControl*> made;
  qv::TGLabelObjectFiler::ReadStream(bytes, &panel, {15, 15}, &made);
  const QByteArray written = qv::TGLabelObjectFiler::StreamObjects(panel.Objects());
  qv::TFaxCoverPanel again;
  again.resize(768, 960);
  if (!qv::TGLabelObjectFiler::ReadStream(written, &again, {0, 0})) __builtin_trap();
  if (qv::TGLabelObjectFiler::StreamObjects(again.Objects()).size() != written.size()) __builtin_trap();
  QImage page(192, 240, QImage::Format_RGB32);
  QPainter p(&page);
  p.scale(0.25, 0.25);
  panel.PaintPage(p, false);
  return 0;
}
