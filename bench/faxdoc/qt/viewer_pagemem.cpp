// Pages through every page of a fax in the viewer control, one Page Down at
// a time at the viewer window's opening zoom (half size), waiting for each
// page to be painted, and prints the process's peak resident memory:
// "peak_kb N".  Run by qv_bench_viewer.
#include <QApplication>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "faxdoc/qt/faxviewer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_viewer_pagemem FILE.APF\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  qv::TQvFaxViewer viewer;
  viewer.resize(1000, 700);
  viewer.show();
  if (viewer.qvwViewSetFile(QString::fromLocal8Bit(argv[1])) != 0) return 1;
  viewer.qvwViewSetScale(1, 2, 1, 2);
  for (int page = 1;; ++page) {
    while (!viewer.PageReady()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (viewer.qvwViewGetCurPage() == 0) return 1;
      QThread::usleep(100);
    }
    viewer.viewport()->repaint();
    if (page == viewer.TotalPages()) break;
    QTest::keyClick(&viewer, Qt::Key_PageDown);
  }
  // The high-water mark of this program's own memory (getrusage would
  // report a spawning parent's peak, which survives exec).
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long peakKb = -1;
  while (status && std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) peakKb = std::strtol(line + 6, nullptr, 10);
  if (status) std::fclose(status);
  if (peakKb < 0) return 1;
  std::printf("peak_kb %ld\n", peakKb);
  return 0;
}
