// qvscreengrab FILE.png [DELAY_MS [X Y W H]]: waits, then saves the screen of
// the current display as a PNG, or only the rectangle X Y W H of it (say a
// window's geometry as xdotool reports it).  Used to take the README's
// screenshots of the program running under Xvfb, where no other screenshot
// tool may exist.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2 || (argc > 3 && argc != 7)) {
    std::fprintf(stderr, "usage: qvscreengrab FILE.png [DELAY_MS [X Y W H]]\n");
    return 2;
  }
  if (argc > 2) QThread::msleep(static_cast<unsigned long>(std::strtoul(argv[2], nullptr, 10)));
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "qvscreengrab: no screen\n");
    return 1;
  }
  int x = 0, y = 0, w = -1, h = -1;  // -1: to the screen's edge
  if (argc == 7) {
    x = std::atoi(argv[3]);
    y = std::atoi(argv[4]);
    w = std::atoi(argv[5]);
    h = std::atoi(argv[6]);
    if (x < 0 || y < 0 || w <= 0 || h <= 0) {
      std::fprintf(stderr, "qvscreengrab: the rectangle needs X, Y >= 0 and W, H > 0\n");
      return 2;
    }
  }
  if (!screen->grabWindow(0, x, y, w, h).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "qvscreengrab: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
