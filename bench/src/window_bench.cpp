// The window against the listing on one index of 20,000 packages (--quick:
// 500) served over HTTPS by nginx on 127.0.0.1, in one process on a real X
// display: the time from asking for the index to the table painted with its
// rows, against "-list" of the same index (fetch, parse, examine, print) by a
// copy of the bundle that trusts the bench's certificates;
// the time to paint one screen of rows while scrolling; and the memory the
// window holds per package. Also, with a goal each: the window opened on a
// Mac where every one of the 20,000 packages is an update (open to idle,
// all ticked; goal 1 s), and norvane-install -dry-run of a chain of 5,000
// requirements (goal 0.5 s). Needs DISPLAY (bench/window starts Xvfb).
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "ChildProcess.h"
#include "NVIcons.h"
#include "NVMainWindow.h"
#include "NVQtMainLoop.h"
#include "NVSystem.h"
#include "NVTable.h"
#include "NVWindow.h"
#include "NginxServer.h"
#include "QXDefaults.h"
#include "QXHTTP.h"
#include "TempDir.h"
#include "TestCertificates.h"

namespace {

// Application i of the index at version 0.9 in root's Applications, so
// that the index's copy is an update.
void installOlder(const std::string& root, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string contents = root + "/Applications/App" + std::to_string(i) + ".app/Contents";
    std::filesystem::create_directories(contents);
    std::ofstream(contents + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>org.bench.app" << i << "</string>"
        << "<key>CFBundleShortVersionString</key><string>0.9</string></dict></plist>\n";
  }
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Paints of the table's viewport that showed rows, counted.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QTableView& table) : table_(table) {
    table.viewport()->installEventFilter(this);
  }
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && table_.model()->rowCount() > 0) painted = true;
    return false;
  }

 private:
  QTableView& table_;
};

// A window on url with its controller (with or without the window's own
// rules, such as ticking updates), shown, its table watched for paints.
struct BenchWindow {
  BenchWindow(QXDefaults& defaults, NVIcons& icons, const std::string& url, bool windowRules)
      : view(defaults, icons, "bench", nullptr),
        controller(view, partsFor(defaults, url, windowRules)),
        watch(*view.table()) {
    view.attach(&controller);
    view.show();
    QApplication::processEvents();
  }

  static NVWindowParts partsFor(QXDefaults& defaults, const std::string& url, bool windowRules) {
    NVWindowParts parts = NVWindowParts::standard();
    parts.defaults = &defaults;
    parts.indexURL = url;
    parts.windowRules = windowRules;
    return parts;
  }

  NVMainWindow view;
  NVWindow controller;
  PaintWatch watch;
};

// Milliseconds from opening the window, with its own rules (updates ticked),
// until the check has ended and the table is painted with its rows; sets
// *ticked to the number of ticked packages.
double openToIdle(QXDefaults& defaults, NVIcons& icons, const std::string& url, size_t* ticked) {
  BenchWindow window(defaults, icons, url, true);
  QElapsedTimer timer;
  timer.start();
  window.controller.show();
  while (!window.watch.painted || window.controller.loading())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();
  *ticked = window.controller.ticked().size();
  return double(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds from asking for the index to the table painted with its rows.
double showList(QXDefaults& defaults, NVIcons& icons, const std::string& url, long* heldKiB,
                std::vector<double>* scrollPaints) {
  const long before = residentKiB();
  BenchWindow window(defaults, icons, url, false);
  NVMainWindow& view = window.view;
  QElapsedTimer timer;
  timer.start();
  window.controller.show();
  while (!window.watch.painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double elapsed = double(timer.nsecsElapsed()) / 1e6;
  if (heldKiB) *heldKiB = residentKiB() - before;
  if (scrollPaints) {
    QScrollBar* bar = view.table()->verticalScrollBar();
    const int page = view.table()->viewport()->height();
    for (int step = 1; step <= 60 && page <= bar->maximum(); ++step) {
      bar->setValue(
          int((long(step) * 7919 * page) % (bar->maximum() + 1)));  // rows not drawn before
      QElapsedTimer paint;
      paint.start();
      view.table()->viewport()->repaint();
      scrollPaints->push_back(double(paint.nsecsElapsed()) / 1e6);
    }
  }
  return elapsed;
}

}  // namespace

// A copy of the bundle at folder whose cacert.pem also trusts the bench's
// authority; answers its program.
std::string trustingBundle(const std::string& folder, const TempDir& into) {
  const std::string copy = into / "Norvane.app";
  std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
  std::ofstream(copy + "/Contents/Resources/cacert.pem", std::ios::app)
      << readFile(TestCertificates::shared().anchors());
  return copy + "/Contents/MacOS/Norvane";
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: window_bench BUNDLE [--quick]\n", stderr);
    return 2;
  }
  const bool quick = argc > 2 && std::string(argv[2]) == "--quick";
  const int count = quick ? 500 : 20000;
  const int chain = quick ? 200 : 5000;
  const int runs = quick ? 2 : 5;
  if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "72");
  QApplication application(argc, argv);
  static NVQtMainLoop loop;
  QXMain::install(loop);

  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("NORVANE_ROOT", home.path().c_str(), 1);
  std::string error;
  if (!QXHTTP::setUpWithAnchors(TestCertificates::shared().anchors(), &error)) {
    std::fprintf(stderr, "window_bench: %s\n", error.c_str());
    return 1;
  }
  const NginxServer nginx({TestCertificates::shared().rsa(), ""});
  nginx.put("packages.json", benchIndex(count, nginx.url("")));
  const std::string url = nginx.url("/packages.json");
  QXDefaults defaults(home / "settings.plist");
  NVIcons icons(home / "Icons");
  const std::string program = trustingBundle(argv[1], home);

  std::vector<double> ours, list, scroll;
  long heldKiB = 0;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    if (runCommand({program, "-list", url}) != 0) return 1;
    list.push_back(double(timer.nsecsElapsed()) / 1e6);
    // Memory on the first run, before earlier windows' freed memory is reused.
    ours.push_back(showList(defaults, icons, url, run == 0 ? &heldKiB : nullptr,
                            run == runs - 1 ? &scroll : nullptr));
  }
  const double oursMs = median(ours), listMs = median(list);
  std::printf(
      "window: %d packages; one screen of rows painted while scrolling in %.2f ms "
      "(median of %zu, worst %.2f ms); %.0f bytes held per package\n",
      count, median(scroll), scroll.size(), *std::max_element(scroll.begin(), scroll.end()),
      double(heldKiB) * 1024 / count);

  nginx.put("chain.json", benchIndex(chain, nginx.url(""), true));
  const std::string install =
      std::filesystem::path(program).replace_filename("norvane-install").string();
  std::vector<double> chainRuns;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    if (runCommand({install, "-index", nginx.url("/chain.json"), "-dry-run", "pkg0"},
                   home / "chain.txt") != 0)
      return 1;
    chainRuns.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::printf(
      "install-chain: norvane-install -dry-run of a %d-link chain in %.0f ms (goal 500 ms)\n",
      chain, median(chainRuns));

  installOlder(home.path(), count);
  std::vector<double> updates;
  size_t ticked = 0;
  for (int run = 0; run < runs; ++run) {
    QXDefaults fresh(home / ("updates" + std::to_string(run) + ".plist"));
    updates.push_back(openToIdle(fresh, icons, url, &ticked));
  }
  std::printf(
      "window-updates: %zu of %d packages updates, ticked, open to idle in %.0f ms "
      "(goal 1000 ms)\n",
      ticked, count, median(updates));
  std::printf("window: ours %.0f ms, list %.0f ms, ratio %.2f\n", oursMs, listMs, oursMs / listMs);
  return 0;
}
