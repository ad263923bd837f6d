// A window controller on a fixture Mac for one test: its own settings file,
// examination, installer, clock, running applications and relaunch, drawn
// by a RecordingView. Index entries are JSON texts; load hands them to the
// controller as a finished check would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MacTree.h"
#include "NVInstaller.h"
#include "NVSystem.h"
#include "NVWindow.h"
#include "QXDefaults.h"
#include "RecordingView.h"
#include "TempDir.h"

// Index entries. An application "ID.app" with bundle "org.test.ID" and a
// download of size bytes at version; more is added to the object as it is
// (",\"requires\":[\"B\"]").
std::string appEntry(const std::string& id, const std::string& version,
                     const std::string& more = "", long long size = 1000);
// The JSON array of the entries, as a list.
QXList entries(const std::vector<std::string>& items);

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture();
  ~WindowFixture() override;

  // The controller, made on first use with parts().
  NVWindow& window();
  NVWindowParts parts();

  // Hands the controller a check that read items, or one that failed with error.
  void load(const std::vector<std::string>& items);
  void loadList(const QXList& list);
  void fail(const std::string& error);
  // Installs application ID at version in the Mac's Applications.
  std::string installed(const std::string& id, const std::string& version) const;
  // The row of the package ident.
  int rowOf(const std::string& ident);
  // The ticked identifiers as one text, "A B C" in name order.
  std::string tickedText();
  // Runs posted calls until the window's batch and check have ended.
  void settle();

  MacTree mac_;
  TempDir prefs_;
  QXDefaults defaults_;
  NVSystem system_;
  NVInstaller installer_;
  RecordingView view_;
  std::chrono::system_clock::time_point now_;
  uint32_t random_ = 0;  // every random number the controller draws
  std::string bundleIdentifier_ = "org.test.Norvane";
  std::vector<std::string> running_;
  std::vector<std::string> relaunched_;
  std::unique_ptr<NVWindow> window_;
};
