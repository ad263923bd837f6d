// The window's screen as its controller NVWindow sees it.
//
// NVWindow holds every rule and every text of the window; a view only draws
// what it is told and hands the user's actions back to the controller. Three
// views exist: the Qt view of the program, the text view of norvane-install
// and the recording view of the tests. Nothing here needs a toolkit.
//
// The controller pushes the texts and states (headline, subline, status
// line, bar, spinner, button, detail content, alerts) and asks the view to
// reload the table; the view pulls the table's rows from the controller
// (NVWindow::rowCount, NVWindow::row) whenever it draws them. The user's
// actions go back as calls on NVWindow: pressed, setTicked, selectRow,
// perform, and the quit and close questions.
//
// All calls, both ways, happen on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The styles of the detail pane's runs. Heading: bold system font 13, black.
// Body: system font 12, black. Small: system font 11, grey 85/255. Warning:
// bold system font 12, red. Digest: "Monaco" 10, grey 85/255. Link: system
// font 11, blue, underlined, opening its address when clicked.
enum class NVTextStyle { Heading, Body, Small, Warning, Digest, Link };

// One run of the detail pane: text in one style; a Link run carries its address.
struct NVTextRun {
  std::string text;
  NVTextStyle style = NVTextStyle::Body;
  std::string address;

  bool operator==(const NVTextRun&) const = default;
};
using NVStyledText = std::vector<NVTextRun>;

// What one table row shows, worked out afresh on each call of NVWindow::row.
struct NVRowCells {
  bool ticked = false;       // the "tick" column's check box
  bool tickEnabled = false;  // whether that box may be clicked
  std::string name;          // the Name cell's bold line
  std::string summary;       // the Name cell's grey line; empty for none
  std::string version;       // the "version" column
  std::string status;        // the "status" column
  std::string size;          // the "size" column
  // Blocked or unmet: the name and the text cells in grey 128, the icon at
  // half opacity.
  bool dimmed = false;
  // An installable update: "version" and "status" in the bold system font 11.
  bool emphasized = false;
  // The icon the row wants: the package's identifier (a key for caching),
  // its icon address (empty when the index gives none) and its kind
  // ("app", "pkg", "folder" or empty), for a fallback picture.
  std::string iconKey;
  std::string iconURL;
  std::string kind;
};

// The commands whose enabling and titles the controller decides; every other
// menu command is always enabled. The keys are the Mac's; host/KeyNames.h
// names them as this host types them.
enum class NVCommand {
  CheckNow,       // "Check Now", Command-R
  InstallTicked,  // "Install Ticked Items", Command-I
  TickUpdates,    // "Tick All Updates", Command-U
  UntickAll,      // "Untick All", Command-Shift-U
  OpenPackage,    // "Open"
  ShowInFinder,   // "Show in Finder"
  OpenWebPage,    // "Open Web Page"
  OpenNotes,      // "Release Notes" or "Read Me"
  Stop,           // "Stop", Command-.
  TryAgain,       // "Try Again": installs the selected package whose last install failed
};

// The controller's answer for a menu item: whether it is enabled, and the
// title it must show (empty: the item keeps the title it has).
struct NVMenuState {
  bool enabled = false;
  std::string title;

  bool operator==(const NVMenuState&) const = default;
};

// One entry of a row's context menu: a command with its title, or a separator.
struct NVMenuEntry {
  std::string title;  // empty for a separator
  NVCommand command = NVCommand::OpenWebPage;
  bool separator = false;

  bool operator==(const NVMenuEntry&) const = default;
};

// An alert sheet on the window.
struct NVAlert {
  std::string message;               // the bold message
  std::string informative;           // the text under it
  std::vector<std::string> buttons;  // the first is the default button
};

class NVWindowView {
 public:
  virtual ~NVWindowView() = default;

  // The bold line above the table and the grey line under it.
  virtual void setHeadline(const std::string& text) = 0;
  virtual void setSubline(const std::string& text) = 0;
  // The status line at the bottom (empty: nothing shown).
  virtual void setStatus(const std::string& text) = 0;

  // The batch's progress bar: shown or hidden, and its value from 0 to 1.
  virtual void setBarVisible(bool visible) = 0;
  virtual void setBarValue(double fraction) = 0;
  // The small spinner beside the headline: turning (shown) or stopped (hidden).
  virtual void setSpinning(bool spinning) = 0;

  // The install or stop button: its title, whether it can be pressed, and
  // whether Return presses it (the window's default button).
  virtual void setButton(const std::string& title, bool enabled, bool isDefault) = 0;

  // Every row may have changed: ask the controller for them again.
  virtual void reloadTable() = 0;
  // Select row alone (-1: no selection). The view calls back
  // NVWindow::selectRow only for selections the user makes.
  virtual void selectRow(int row) = 0;

  // Replaces the whole detail pane.
  virtual void setDetail(const NVStyledText& text) = 0;

  // Opens an alert sheet. answer, when given, is told the index of the
  // button that closed it (0 is the first); an empty answer awaits nothing.
  virtual void showAlert(const NVAlert& alert, std::function<void(size_t button)> answer) = 0;
  // Whether a sheet is open on the window now.
  virtual bool sheetOpen() const = 0;

  // The system beep.
  virtual void beep() = 0;
  // Opens an address in the web browser.
  virtual void openURL(const std::string& address) = 0;
  // Opens a file or folder (an application starts, a folder opens).
  virtual void openFile(const std::string& path) = 0;
  // Shows a file in its folder.
  virtual void revealFile(const std::string& path) = 0;

  // Ends the program: answers a pending quit request with yes, or asks the
  // application to terminate after delaySeconds.
  virtual void quit(double delaySeconds) = 0;
};
