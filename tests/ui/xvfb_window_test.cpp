// The program's window on a real X server (Xvfb), used as a person would:
// the bundle starts on a fixture site and Mac, the list shows, a row is
// chosen, Return starts the ticked update, the download runs and its failure
// ends in an alert. The window's title and size are checked from outside with
// xdotool; screenshots of each step are written, and copied into the folder
// NORVANE_SCREENSHOTS names when it is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "MacTree.h"
#include "NginxServer.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string bundle = NORVANE_TEST_BUNDLE_DIR;

// Sets an environment variable for the children started while it lives.
class Setting {
 public:
  Setting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Setting() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Xvfb on the first free display it finds (told through -displayfd).
class Xvfb {
 public:
  explicit Xvfb(const TempDir& dir) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("no pipe");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1100x800x24", "-nolisten", "tcp"},
        dir / "xvfb.log");
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty())
      throw std::runtime_error("Xvfb chose no display: " + readFile(dir / "xvfb.log"));
    display_ = ":" + number;
  }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string display_;
};

// What a command prints, with its status.
std::pair<int, std::string> output(const std::vector<std::string>& argv, const TempDir& dir) {
  const std::string file = dir / "command.out";
  fs::remove(file);
  const int status = runCommand(argv, file);
  return {status, readFile(file)};
}

// Asks again every tenth of a second until ready answers yes, for at most
// a minute (a loaded machine is slow; a stuck one fails).
bool waitFor(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return ready();
}

std::string png(const QColor& colour, const QString& letter) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRect(2, 2, 60, 60), 14, 14);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(40);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, letter);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class XvfbWindow : public ::testing::Test {
 protected:
  XvfbWindow()
      : nginx_(NginxOptions{std::nullopt, "location /slow/ { limit_rate 400k; }"}),
        xvfb_(dir_),
        display_("DISPLAY", xvfb_.display()),
        platform_("QT_QPA_PLATFORM", "xcb") {}

  // Serves an index of packages with icons, one of them an update whose
  // download is slow and whose digest is wrong, and puts older or current
  // copies on the Mac.
  void serveSite() {
    const std::string big(3 * 1024 * 1024, 'x');
    nginx_.put("slow/Writer-2.1.dmg", big);
    const std::pair<const char*, QColor> icons[] = {{"writer", QColor(40, 110, 200)},
                                                    {"painter", QColor(210, 90, 40)},
                                                    {"fonts", QColor(120, 80, 170)},
                                                    {"kit", QColor(60, 150, 80)}};
    for (const auto& [id, colour] : icons)
      nginx_.put(std::string("icons/") + id + ".png", png(colour, QString(QChar(id[0]).toUpper())));
    const std::string base = nginx_.url("");
    const auto download = [&](const std::string& name, size_t size) {
      return R"("download":{"url":")" + base + "/slow/" + name + R"(","name":")" + name +
             R"(","size":)" + std::to_string(size) + R"(,"sha256":")" + std::string(64, 'a') +
             R"("})";
    };
    nginx_.put("packages.json", R"({"packages":[
      {"id":"writer","name":"Writer","version":"2.1","summary":"A word processor",
       "icon":")" + base + R"(/icons/writer.png?v=1","page":"https://writer.example/",
       "install":{"kind":"app","app":"Writer.app","bundle":"org.test.writer"},)" +
                                    download("Writer-2.1.dmg", big.size()) + R"(},
      {"id":"painter","name":"Painter","version":"3.0","summary":"Paints <pictures> & more",
       "icon":")" + base + R"(/icons/painter.png","date":"2026-11-02",
       "install":{"kind":"app","app":"Painter.app","bundle":"org.test.painter"},)" +
                                    download("Painter-3.0.dmg", 1210368) + R"(},
      {"id":"fonts","name":"Demo Fonts","version":"1.1","summary":"Fonts for the other packages",
       "description":"Twelve faces for titles and text.","date":"2026-10-20",
       "icon":")" + base + R"(/icons/fonts.png","requires":["kit"],
       "page":"https://fonts.example/","notes":"https://fonts.example/notes",
       "readme":"file:///etc/passwd",
       "install":{"kind":"folder","folder":"Demo Fonts","keep":["Saved"]},)" +
                                    download("Fonts-1.1.dmg", 524288) + R"(},
      {"id":"kit","name":"Kit","version":"1.0","summary":"Shared parts",
       "icon":")" + base + R"(/icons/kit.png",
       "install":{"kind":"pkg"},)" + download("Kit-1.0.dmg", 90000) +
                                    R"(}]})");
    MacTree::app(mac_.mac("/Applications/Writer.app"), "org.test.writer", "2.0");
    MacTree::app(mac_.mac("/Applications/Painter.app"), "org.test.painter", "3.0");
    MacTree::writePlist(mac_.home() + "/Library/Preferences/org.example.norvane.plist",
                        {{"IndexURL", nginx_.url("/packages.json")}});
  }

  // Starts the program of bundleFolder, its output kept in program.log.
  void start(const std::string& bundleFolder = bundle) {
    program_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{bundleFolder + "/Contents/MacOS/Norvane"}, dir_ / "program.log");
  }

  // The visible windows titled "Norvane".
  std::vector<std::string> windows() {
    const auto [status, ids] =
        output({"xdotool", "search", "--onlyvisible", "--name", "^Norvane$"}, dir_);
    std::vector<std::string> list;
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);)
      if (!id.empty()) list.push_back(id);
    return list;
  }

  // "x y width height" of window id.
  QRect geometry(const std::string& id) {
    const std::string text = output({"xdotool", "getwindowgeometry", "--shell", id}, dir_).second;
    QRect frame;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find('=');
      if (at == std::string::npos) continue;
      const int value = std::atoi(line.c_str() + at + 1);
      const std::string key = line.substr(0, at);
      if (key == "X") frame.moveLeft(value);
      if (key == "Y") frame.moveTop(value);
      if (key == "WIDTH") frame.setWidth(value);
      if (key == "HEIGHT") frame.setHeight(value);
    }
    return frame;
  }

  // The picture of region, as PNG bytes, also written to name under the test's folder.
  std::string grab(const QRect& region, const std::string& name = "grab.png") {
    const std::string path = dir_ / name;
    runCommand({NORVANE_GRAB_SCREEN, path, std::to_string(region.x()), std::to_string(region.y()),
                std::to_string(region.width()), std::to_string(region.height())});
    return readFile(path);
  }

  // Waits until three grabs of region in a row are the same: nothing moves
  // (the spinner has stopped, the progress bar is gone).
  bool settled(const QRect& region) {
    std::string last;
    int same = 0;
    return waitFor([&] {
      const std::string now = grab(region);
      same = (!now.empty() && now == last) ? same + 1 : 0;
      last = now;
      return same >= 2;
    });
  }

  // Keeps a screenshot: in the test's folder and in NORVANE_SCREENSHOTS.
  void keep(const QRect& region, const std::string& name) {
    grab(region, name);
    if (const char* folder = std::getenv("NORVANE_SCREENSHOTS"))
      fs::copy_file(dir_ / name, fs::path(folder) / name, fs::copy_options::overwrite_existing);
  }

  // How many pixels of the picture png are exactly colour.
  static int pixelsOf(const std::string& png, const QColor& colour) {
    const QImage picture = QImage::fromData(QByteArray::fromStdString(png));
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) count += picture.pixelColor(x, y) == colour;
    return count;
  }

  void key(const std::string& id, const std::string& keys) {
    runCommand({"xdotool", "windowfocus", "--sync", id});
    runCommand({"xdotool", "key", "--clearmodifiers", keys});
  }

  TempDir dir_;
  MacTree mac_;
  NginxServer nginx_;
  Xvfb xvfb_;
  Setting display_;
  Setting platform_;
  std::unique_ptr<ChildProcess> program_;
};

}  // namespace

TEST_F(XvfbWindow, AUserSeesTheListChoosesAPackageAndInstallsTheTickedUpdate) {
  serveSite();
  start();
  ASSERT_TRUE(waitFor([&] { return !windows().empty(); })) << readFile(dir_ / "program.log");
  const std::string id = windows().front();
  EXPECT_EQ(output({"xdotool", "getwindowname", id}, dir_).second, "Norvane\n");
  const QRect frame = geometry(id);
  EXPECT_EQ(frame.width(), 760);
  EXPECT_GT(frame.height(), 620) << "the content area and the menu bar above it";
  EXPECT_LE(frame.height(), 620 + 40);

  ASSERT_TRUE(
      waitFor([&] { return nginx_.accessLog().find("/packages.json") != std::string::npos; }));
  ASSERT_TRUE(settled(frame));
  keep(frame, "window-list.png");
  const std::string list = grab(frame);

  // The third row (Demo Fonts): requirements, links, and a read-me whose
  // address is not a web address.
  const int menuBar = frame.height() - 620;
  runCommand({"xdotool", "mousemove", std::to_string(frame.x() + 300),
              std::to_string(frame.y() + menuBar + 72 + 22 + 2 * 40 + 20), "click", "1"});
  ASSERT_TRUE(waitFor([&] { return grab(frame) != list; }));
  ASSERT_TRUE(settled(frame));
  keep(frame, "window-detail.png");

  // Return presses the default button: the auto-ticked update of Writer starts.
  const std::string detail = grab(frame);
  EXPECT_GT(pixelsOf(detail, Qt::blue), 0) << "the links, last in the pane, are in sight";
  key(id, "Return");
  ASSERT_TRUE(waitFor([&] { return grab(frame) != detail; })) << "the batch did not start";
  std::this_thread::sleep_for(1500ms);  // some of the slow download, for the picture
  keep(frame, "window-batch.png");

  // The digest is wrong: the batch ends in an alert sheet over the window.
  ASSERT_TRUE(waitFor([&] { return windows().size() >= 2; })) << readFile(dir_ / "program.log");
  ASSERT_TRUE(settled(frame));
  keep(frame, "window-failure.png");
  EXPECT_TRUE(program_->running());

  // The alert gone, Writer's pane still says why its install failed, in red.
  const std::string alert = grab(frame);
  for (const std::string& sheet : windows())
    if (sheet != id) key(sheet, "Return");
  ASSERT_TRUE(waitFor([&] { return windows().size() == 1; }));
  runCommand({"xdotool", "mousemove", std::to_string(frame.x() + 300),
              std::to_string(frame.y() + menuBar + 72 + 22 + 20), "click", "1"});
  ASSERT_TRUE(waitFor([&] { return grab(frame) != alert; }));
  ASSERT_TRUE(settled(frame));
  keep(frame, "window-failed-reason.png");
  EXPECT_GT(pixelsOf(grab(frame), QColor(192, 0, 0)), 0) << "the last install's reason";
  EXPECT_NE(nginx_.accessLog().find("200 GET /slow/Writer-2.1.dmg"), std::string::npos)
      << nginx_.accessLog();
}

TEST_F(XvfbWindow, WithoutTrustAnchorsTheProgramLogsItAndShowsAFailedCheck) {
  const std::string copy = dir_ / "Norvane.app";
  fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove(copy + "/Contents/Resources/cacert.pem");
  MacTree::writePlist(
      mac_.home() + "/Library/Preferences/org.example.norvane.plist",
      {{"IndexURL", "https://127.0.0.1:" + std::to_string(nginx_.port()) + "/p.json"}});
  start(copy);
  ASSERT_TRUE(waitFor([&] { return !windows().empty(); })) << readFile(dir_ / "program.log");
  ASSERT_TRUE(waitFor([&] {
    return readFile(dir_ / "program.log").find("Norvane: no cacert.pem in the bundle\n") !=
           std::string::npos;
  })) << readFile(dir_ / "program.log");
  ASSERT_TRUE(settled(geometry(windows().front())));
  EXPECT_TRUE(program_->running());
}
