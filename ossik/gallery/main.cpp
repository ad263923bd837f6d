// ossik-gallery: the kit's interface pieces in one window, and two ways to
// render one piece to a file.
//
//   ossik-gallery                          the window
//   ossik-gallery --toolbar NAME OUT.png   one toolbar picture, 32 x 32
//   ossik-gallery --emojify TEXT OUT.png   TEXT with its emoji as pictures
#include <QApplication>
#include <QPainter>
#include <QTextDocument>
#include <cstdio>
#include <cstring>

#include "GalleryWindow.h"
#include "QXDefaults.h"
#include "QXEmoji.h"
#include "QXToolbarImage.h"

namespace {

int saved(const QImage& picture, const char* path) {
  if (picture.save(QString::fromLocal8Bit(path), "PNG")) return 0;
  std::fprintf(stderr, "ossik-gallery: could not write %s\n", path);
  return 1;
}

// text in the system font at 15 points on white, its emoji replaced by the
// pack's pictures.
QImage emojified(const QString& text) {
  QTextCharFormat attributes;
  attributes.setFontPointSize(15);
  const auto document = QXEmoji::shared().string(text, attributes);
  document->setDocumentMargin(6);
  const QSize size = document->size().toSize();
  QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  document->drawContents(&painter);
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--toolbar") == 0)
    return saved(QXToolbarImage(QString::fromLocal8Bit(argv[2])), argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--emojify") == 0)
    return saved(emojified(QString::fromLocal8Bit(argv[2])), argv[3]);
  if (argc != 1) {
    std::fprintf(stderr,
                 "usage: ossik-gallery [--toolbar NAME OUT.png | --emojify TEXT OUT.png]\n");
    return 2;
  }
  GalleryWindow window(QXDefaults::standard());
  window.show();
  return QApplication::exec();
}
