// The example program's two ways of rendering to a file, run as a user would.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>

#include "QXToolbarImage.h"
#include "TempDir.h"

namespace {

// Runs the program with arguments and HOME at home; answers its exit status.
int runGallery(const QStringList& arguments, const std::string& home) {
  QProcess gallery;
  // The child inherits the whole system environment and has two variables set over it. insert
  // replaces a value that is already there, so the caller's own HOME never reaches the program.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(home));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  gallery.setProcessEnvironment(environment);
  gallery.start(OSSIK_GALLERY, arguments);
  // False covers both a program that never started and one still running after 60 seconds. Both
  // become -1, as does a crash below, because exitCode means something only after a normal exit.
  if (!gallery.waitForFinished(60000)) return -1;
  return gallery.exitStatus() == QProcess::NormalExit ? gallery.exitCode() : -1;
}

// A pixel counts only when it equals colour exactly, alpha included, so a blended edge pixel does
// not. A null picture has no rows and gives 0.
int countOf(const QImage& picture, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) count += picture.pixelColor(x, y) == colour;
  return count;
}

}  // namespace

TEST(Gallery, WritesEachToolbarPictureAsThirtyTwoSquare) {
  TempDir dir;
  for (const char* name : {"bell", "nothing"}) {
    const QString out = QString::fromStdString(dir / (std::string(name) + ".png"));
    ASSERT_EQ(runGallery({"--toolbar", name, out}, dir.path()), 0) << name;
    const QImage written(out);
    // QImage's == is false for pictures of different formats, and a PNG reader picks its own, so
    // both sides are brought to ARGB32 first.
    EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32),
              QXToolbarImage(name).convertToFormat(QImage::Format_ARGB32))
        << name;
  }
  // Nothing creates no/such below dir, so the file cannot be written and the status must tell of
  // it.
  EXPECT_NE(runGallery({"--toolbar", "bell", QString::fromStdString(dir / "no/such/folder.png")},
                       dir.path()),
            0);
}

TEST(Gallery, RendersTextWithTheEmojiPackOfTheUsersApplicationSupportFolder) {
  TempDir home;
  // One flat colour stays that colour when scaled, so the green pixels in the output measure the
  // drawn emoji's area.
  QImage green(8, 8, QImage::Format_ARGB32);
  green.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  green.save(&buffer, "PNG");
  const std::string folder = "Library/Application Support/Quorrel/Emoji/";
  home.write(folder + "emoji.pack", png.toStdString());
  // The line names the code point of the heart used below, then 0 and png.size(): the pack holds
  // that one PNG from its first byte to its last.
  home.write(folder + "emoji.idx", "1F49A 0 " + std::to_string(png.size()) + "\n");

  const QString out = QString::fromStdString(home / "out.png");
  ASSERT_EQ(runGallery({"--emojify", "green heart: \U0001F49A.", out}, home.path()), 0);
  // 15 points give a picture of floor(1.25 x 15) = 18 pixels a side.
  EXPECT_EQ(countOf(QImage(out), Qt::green), 18 * 18);

  // Only the index goes and the pack stays. The second run must still exit with 0, so a missing
  // index is no error.
  std::remove((home / (folder + "emoji.idx")).c_str());
  ASSERT_EQ(runGallery({"--emojify", "green heart: \U0001F49A.", out}, home.path()), 0);
  // out is the same file as before. Had the second run left it alone, the 324 green pixels of the
  // first would still be counted.
  EXPECT_EQ(countOf(QImage(out), Qt::green), 0);
}
