// The window's controller on a fixture Mac, drawn by the Qt main window on
// the offscreen platform, with icons kept in a folder of the test's own.
#pragma once

#include <QMenuBar>
#include <memory>

#include "NVIcons.h"
#include "NVMainWindow.h"
#include "WindowFixture.h"

class QtWindowFixture : public WindowFixture {
 protected:
  QtWindowFixture() { make(); }
  ~QtWindowFixture() override { close(); }

  // Makes the Qt window and its controller, with the settings as they are.
  void make() {
    qt_ = std::make_unique<NVMainWindow>(defaults_, icons_, "packages.example.org", nullptr);
    window_ = std::make_unique<NVWindow>(*qt_, parts());
    qt_->attach(window_.get());
  }
  // Ends the controller, then the window, as the program does.
  void close() {
    if (window_ && (window_->busy() || window_->loading())) settle();
    window_.reset();
    qt_.reset();
  }

  TempDir iconFolder_;
  NVIcons icons_{iconFolder_.path()};
  std::unique_ptr<NVMainWindow> qt_;
};
