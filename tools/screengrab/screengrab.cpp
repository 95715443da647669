// qvscreengrab FILE.png [DELAY_MS]: waits, then saves the whole screen of the
// current display as a PNG.  Used to take the README's screenshots of the
// program running under Xvfb, where no other screenshot tool may exist.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: qvscreengrab FILE.png [DELAY_MS]\n");
    return 2;
  }
  if (argc > 2) QThread::msleep(static_cast<unsigned long>(std::strtoul(argv[2], nullptr, 10)));
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "qvscreengrab: no screen\n");
    return 1;
  }
  if (!screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "qvscreengrab: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
