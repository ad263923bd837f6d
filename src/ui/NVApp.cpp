/*
 * Runs the windowed program around one Qt event loop: NVAppMain prepares the process, queues
 * applicationDidFinishLaunching and tears everything down in order. Launch, reopening and the menu
 * command all meet in showPackages, the one place that makes the window and its controller. Menu
 * commands arrive as text in perform. A quit goes through terminate, which ends the loop or leaves
 * quitPending_ set for quitAfter to act on.
 */
#include "NVApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "NVIcons.h"
#include "NVIndexReader.h"
#include "NVMainWindow.h"
#include "NVProgramIcon.h"
#include "NVQtMainLoop.h"
#include "NVWindow.h"
#include "QXBundle.h"
#include "QXDefaults.h"
#include "QXHTTP.h"
#include "host/Log.h"

namespace {

// respondsTo searches this list and perform has a branch for each entry, so a new command needs
// both.
constexpr std::string_view applicationActions[] = {"orderFrontStandardAboutPanel:",
                                                   "hide:",
                                                   "unhideAllApplications:",
                                                   "terminate:",
                                                   "showPackages:",
                                                   "arrangeInFront:",
                                                   "openSite:"};

QString siteHost() { return QString::fromStdString(NVDefaultSiteHost()); }

}  // namespace

NVApp::NVApp(QApplication& application) : application_(application) {
  // Qt counts a minimized window as visible, so that case is tested apart. view_ is null before
  // the first showPackages, which also reads as no visible window. Reopening comes first, so the
  // refresh finds a controller.
  connect(&application_, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) return;
            applicationShouldHandleReopen(view_ && view_->isVisible() && !view_->isMinimized());
            applicationDidBecomeActive();
          });
  connect(&application_, &QCoreApplication::aboutToQuit, this, &NVApp::applicationWillTerminate);
}

// Defined here, where NVMainWindow and NVWindow are complete types, as the unique_ptr members need
// for deletion.
NVApp::~NVApp() = default;

void NVApp::applicationDidFinishLaunching() {
  // The trust anchors of every HTTPS request; a failure is logged and the
  // program goes on (its checks then fail).
  if (const std::optional<std::string> failure = NVLoadAnchors()) host::log("Norvane: " + *failure);
  QXHTTP::userAgent();
  showPackages();
}

void NVApp::applicationDidBecomeActive() {
  if (main_) main_->refresh();
}

bool NVApp::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (!hasVisibleWindows) showPackages();
  return true;
}

void NVApp::terminate() {
  // Without a controller there is nothing to wait for. After a refusal only the flag remains, and
  // the loop ends when the view's quitter calls quitAfter.
  if (!main_ || main_->mayQuit())
    QApplication::quit();
  else
    quitPending_ = true;
}

void NVApp::quitAfter(double delaySeconds) {
  // A pending quit skips the delay. Otherwise 1.5 seconds becomes a 1500 ms timer, and terminate
  // asks mayQuit again when it fires.
  if (quitPending_) return QApplication::quit();
  QTimer::singleShot(int(delaySeconds * 1000), this, &NVApp::terminate);
}

void NVApp::applicationWillTerminate() {
  if (view_) view_->saveFrame();
  QXHTTP::closeIdle();
}

void NVApp::showPackages() {
  if (!main_) {
    // The view comes first because the controller is built on a reference to it; attach then gives
    // the view its pointer back. main_ is the test for both, so later calls only show what exists.
    view_ =
        std::make_unique<NVMainWindow>(QXDefaults::standard(), NVIcons::shared(), siteHost(), this);
    view_->setQuitter([this](double delay) { quitAfter(delay); });
    main_ = std::make_unique<NVWindow>(*view_, NVWindowParts::standard());
    view_->attach(main_.get());
  }
  view_->showNormal();
  view_->raise();
  view_->activateWindow();
  main_->show();
}

void NVApp::openSite() { QDesktopServices::openUrl(QUrl("http://" + siteHost() + "/")); }

void NVApp::about() {
  const QXBundle* bundle = QXBundle::main();
  const std::string version =
      bundle ? bundle->info("CFBundleShortVersionString").value_or("") : std::string();
  QMessageBox box(view_.get());
  box.setWindowTitle("About Norvane");
  box.setTextFormat(Qt::PlainText);
  box.setText("Norvane " + QString::fromStdString(version));
  box.exec();
}

bool NVApp::respondsTo(std::string_view action) const {
  return std::find(std::begin(applicationActions), std::end(applicationActions), action) !=
         std::end(applicationActions);
}

bool NVApp::validate(std::string_view, QAction&) { return true; }

void NVApp::perform(std::string_view action) {
  if (action == "orderFrontStandardAboutPanel:") {
    about();
  } else if (action == "hide:") {
    // The nearest this host has to hiding an application: its windows go down.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible()) window->showMinimized();
  } else if (action == "unhideAllApplications:" || action == "arrangeInFront:") {
    // Hidden top-level widgets are left out, so that showNormal does not open them. Each window is
    // raised in turn, and the last in the list ends on top.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isMinimized() || window->isVisible()) window->showNormal(), window->raise();
  } else if (action == "terminate:") {
    terminate();
  } else if (action == "showPackages:") {
    showPackages();
  } else if (action == "openSite:") {
    openSite();
  }
}

int NVAppMain(int argc, char** argv) {
  // Without a display Qt would abort; the program says so and ends instead.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    // A QT_QPA_PLATFORM that is set skips this test, so a platform that needs no display can still
    // run.
    host::log("Norvane: the window needs a display; -list works without one");
    return 1;
  }
  // The window's sizes are a Mac's points, where a font of 11 points is 11
  // pixels high: fonts are measured at 72 dots per inch to match, and the
  // system font is 13 points, unless the user chose otherwise.
  if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "72");
  // Made after QT_FONT_DPI is set, since Qt takes it from the environment. At 72 dots per inch 13
  // points are 13 pixels; at 96 they would be about 17.
  QApplication application(argc, argv);
  QApplication::setApplicationName("Norvane");
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(NVProgramIcon(128))));
  QFont systemFont = QApplication::font();
  systemFont.setPointSizeF(13);
  QApplication::setFont(systemFont);
  static NVQtMainLoop loop;
  QXMain::install(loop);
  {
    // The block destroys app, and the widgets it owns, while application still exists, as Qt
    // requires of widgets.
    NVApp app(application);
    // The zero timer fires once exec runs, so the window is made inside a running loop.
    QTimer::singleShot(0, &app, [&app] { app.applicationDidFinishLaunching(); });
    application.exec();
    loop.close();
  }
  return 0;
}
