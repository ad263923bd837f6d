// The application shell: the start, the one window, activation, reopening,
// quitting and the application's own menu commands.
//
// At launch the trust anchors are loaded from the bundle's "cacert.pem" (a
// failure is logged and the program goes on), the User-Agent text is made on
// the main thread, and the window is made and shown, which starts the first
// check. The window and its controller are made once and kept to the end.
// A quit during an install batch waits: the batch is stopped and the program
// quits when it has ended. At the end the idle HTTP connections are closed.
#pragma once

#include <QObject>
#include <memory>

#include "NVMenuBar.h"

class NVMainWindow;
class NVWindow;
class QApplication;

class NVApp : public QObject, public NVResponder {
  Q_OBJECT
 public:
  explicit NVApp(QApplication& application);
  ~NVApp() override;

  // Anchors, User-Agent, then the window.
  void applicationDidFinishLaunching();
  // Every activation: the controller's refresh.
  void applicationDidBecomeActive();
  // Activated with no visible window: the window comes back. Answers yes.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  // A request to quit: at once when no batch runs, else when it has ended.
  void terminate();
  // The end: the idle connections are closed.
  void applicationWillTerminate();
  // Makes the window and its controller on the first call; shows the window.
  void showPackages();
  // Opens "http://" + the site host + "/" in the web browser.
  void openSite();

  NVMainWindow* window() const { return view_.get(); }
  NVWindow* controller() const { return main_.get(); }
  bool quitPending() const { return quitPending_; }

  // NVResponder
  bool respondsTo(std::string_view action) const override;
  bool validate(std::string_view action, QAction& item) override;
  void perform(std::string_view action) override;

 private:
  void quitAfter(double delaySeconds);
  void about();

  QApplication& application_;
  std::unique_ptr<NVMainWindow> view_;
  std::unique_ptr<NVWindow> main_;  // made after the view, gone before it
  bool quitPending_ = false;
};

// The windowed program: runs the Qt application until it quits and answers
// 0; answers 1 at once, with a log line, when there is no display to use.
int NVAppMain(int argc, char** argv);
