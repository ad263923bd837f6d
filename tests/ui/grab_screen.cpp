// grab_screen FILE.png [X Y WIDTH HEIGHT]: writes a picture of the screen of
// the X display that DISPLAY names, or of that part of it, for the window's
// checks and the demo's screenshot.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    std::fputs("usage: grab_screen FILE.png [X Y WIDTH HEIGHT]\n", stderr);
    return 2;
  }
  int part[4] = {0, 0, -1, -1};
  for (int i = 0; argc == 6 && i < 4; ++i) part[i] = std::atoi(argv[2 + i]);
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication application(argc, argv);
  const QPixmap screen =
      QGuiApplication::primaryScreen()->grabWindow(0, part[0], part[1], part[2], part[3]);
  if (screen.isNull() || !screen.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "grab_screen: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
