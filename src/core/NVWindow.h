// The window's controller: the list of the site's packages, the ticks, the
// checks of the site, the install batches and the self-update, with every
// text the window shows. It draws nothing; it speaks to the screen through
// an NVWindowView (NVWindowView.h).
//
// The controller owns the list of package records (replaced as a whole by
// each successful check), the set of ticked identifiers (which outlives a
// new list), the selected row and the batch's fields. A check reads the
// index on the shared api queue and takes the answer on the main thread
// (indexRead); a batch hands packages to the installer and hears its two
// messages on the main thread. The flags loading and busy keep a check and
// a batch from overlapping. Everything runs on the main thread.
//
// What it uses of the world comes from its maker (NVWindowParts): the
// settings store, the installer, the examination, the clock, the running
// applications and the relaunch; the program passes the standard ones,
// tests their own. Debug builds assert at each public call that it comes
// from the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "NVInstaller.h"
#include "NVPackage.h"
#include "NVWindowView.h"

class NVSystem;
class QXDefaults;
class QXJob;

struct NVWindowParts {
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  QXDefaults* defaults = nullptr;  // "IndexURL" and "OfferedUpdates"
  NVInstaller* installer = nullptr;
  NVSystem* system = nullptr;
  Clock now;  // the time of a check and of the 6-hour rule
  // Random numbers, each drawn anew, that spread the site's checks out.
  std::function<uint32_t()> random;
  std::string bundleIdentifier;  // the running program's, finding its own package
  // The bundle identifiers of the running applications.
  std::function<std::vector<std::string>()> runningApplications;
  // Starts the program's new copy at path once this process has ended.
  std::function<void(const std::string& path)> relaunch;
  // The index address to read in place of the "IndexURL" setting.
  std::optional<std::string> indexURL;
  // The window's own rules: auto-ticking first-seen updates (and writing
  // "OfferedUpdates"), the self-update offer and the relaunch. Off for
  // norvane-install.
  bool windowRules = true;

  // The running program's: the standard settings, the shared installer and
  // system, the system clock, the host's running applications and relaunch.
  static NVWindowParts standard();
};

class NVWindow final : public NVInstallerDelegate {
 public:
  // Makes the controller, makes itself the installer's delegate and sets the
  // view's first texts ("Looking for packages…", an empty pane). view is not
  // owned and must outlive the controller.
  NVWindow(NVWindowView& view, NVWindowParts parts);
  ~NVWindow() override;
  NVWindow(const NVWindow&) = delete;
  NVWindow& operator=(const NVWindow&) = delete;

  // ---- the window shown, the application activated
  // Starts a check when none runs and no list was ever read.
  void show();
  // On each activation: a check when none was read, or the last list is
  // older than 6 hours and a random part of up to 30 minutes (drawn anew at
  // each list read, so that the Macs of a site do not check in step), unless
  // the last check ended no more than a minute ago; else lookAgain. Nothing
  // during a check or a batch.
  void refresh();

  // ---- checking the site
  // The "IndexURL" setting (or the maker's address), else the default address.
  std::string indexURL() const;
  // The host of indexURL, else the default site host.
  std::string site() const;
  // Starts a check on the api queue unless a check or a batch runs. It asks
  // the site only for what changed since the answers kept in the caches
  // folder (NVReadChangedIndex).
  void checkNow();
  // The check's end, on the main thread: the job's result (a QXArray, the
  // index's "packages") or its error.
  void indexRead(QXJob& job);
  // Examines the Mac, drops ticks that cannot be used, redraws everything.
  void lookAgain();

  // ---- ticking and requirements
  // The first package of the index with ident, or none.
  NVPackageRef package(const std::string& ident) const;
  NVPackageRef selected() const;
  // Everything package requires, directly or not, deepest first, each once.
  NVPackageList requirementsOf(const NVPackageRef& package) const;
  // The packages on the Mac whose requirements hold package, in list order.
  NVPackageList needing(const NVPackageRef& package) const;
  // Ticks package and its missing or out-of-date installable requirements.
  void tick(const NVPackageRef& package);
  // How many ticked packages can be installed.
  int tickedCount() const;
  void tickUpdates();
  void untickAll();
  // A click on package's check box (value: the box's new state), with the
  // programs it is used with and, when unticking a missing package, the
  // ticked packages that need it. Nothing during a batch or when the
  // package cannot be installed.
  void clickBox(const NVPackageRef& package, bool value);

  // ---- the table, the headline and the button
  int rowCount() const;
  // What row shows; a row outside the list gives empty cells.
  NVRowCells row(int row) const;
  // The user clicked row's check box.
  void setTicked(int row, bool value);
  // The user selected row (-1: none); the detail pane follows.
  void selectRow(int row);
  int selectedRow() const { return selectedRow_; }

  // ---- install batches and self-update
  // The button's action: stop during a batch, else installTicked.
  void pressed();
  void installTicked();
  // The ticked packages that can be installed, in list order.
  NVPackageList tickedPackages() const;
  // The batch that installList would start for list: the missing
  // requirements first, each package once, this program's own last.
  NVPackageList batchFor(const NVPackageList& list) const;
  void installList(const NVPackageList& list);
  void stop();
  void installerSays(NVInstaller& installer, const NVPackageRef& package, const std::string& text,
                     int64_t bytes) override;
  void installerFinished(NVInstaller& installer, const NVPackageRef& package,
                         const std::optional<std::string>& path,
                         const std::optional<std::string>& error) override;
  // Asked before the program quits: no during a batch, which is then
  // stopped and ends the program when it has ended.
  bool mayQuit();
  // Asked before the window closes: no (with a beep) during a batch.
  bool windowShouldClose();

  // ---- menus
  // The context menu of row; empty outside the list.
  std::vector<NVMenuEntry> menuForRow(int row) const;
  NVMenuState validate(NVCommand command) const;
  // Runs the command's action.
  void perform(NVCommand command);

  // ---- state, read-only
  const NVPackageList& packages() const { return packages_; }
  const std::set<std::string>& ticked() const { return ticked_; }
  const std::map<std::string, std::string>& doing() const { return doing_; }
  const std::string& loadError() const { return loadError_; }
  const std::string& lastResult() const { return lastResult_; }
  const std::optional<std::chrono::system_clock::time_point>& checked() const { return checked_; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool offeredSelf() const { return offeredSelf_; }
  int64_t batchBytes() const { return batchBytes_; }
  int64_t batchDone() const { return batchDone_; }
  int32_t batchLeft() const { return batchLeft_; }
  const std::vector<std::string>& installedNames() const { return installedNames_; }
  const std::vector<std::string>& failures() const { return failures_; }
  // Why the last install of each package that failed since the window opened
  // failed, as a sentence, by identifier; an install that works removes it.
  const std::map<std::string, std::string>& lastFailures() const { return lastFailures_; }
  const std::vector<std::string>& reopen() const { return reopen_; }
  const std::string& relaunchPath() const { return relaunchPath_; }
  // The status line's text as last set.
  const std::string& statusText() const { return statusText_; }

 private:
  // What a check's job and an alert's answer hold: the window, cleared when
  // it goes, so a late answer finds nobody.
  struct Alive {
    NVWindow* window;
  };

  // ---- the steps behind the public calls
  // States, installed copies, blocked and unmet reasons of every package.
  void examine();
  // Removes the cache folder's ".dmg" and ".part" files no package uses,
  // then the icons (sweepIcons).
  void sweepCaches();
  // Removes the icon folder's pictures that no package names any more: old
  // marks, and packages gone from the index.
  void sweepIcons();
  NVPackageRef selfPackage() const;
  std::string statusOf(const NVPackage& package) const;
  void updateHead();
  void updateButton();
  void showDetail();
  // The pane's runs for package (none: the text for no selection).
  NVStyledText detailFor(const NVPackageRef& package) const;
  std::string nameOf(const std::string& ident) const;
  void batchEnded();
  void offerSelfUpdate();
  // The self-update alert's answer: button 0 is "Update Now".
  void selfUpdateAnswered(size_t button);
  void openPackage();
  void showInFinder();
  void openWebPage();
  void openNotes();
  void tryAgain();
  void setStatus(const std::string& text);
  // Adds package's requirements not in seen to into, deepest first, and to seen.
  void addRequirements(const NVPackageRef& package, NVPackageList& into,
                       std::set<std::string>& seen) const;
  // The packages that a package on the Mac requires (what needing answers
  // something for), found in one pass.
  std::set<NVPackageRef> neededOnTheMac() const;
  // Takes the index's packages and indexes them by identifier.
  void setPackages(NVPackageList packages);
  void autoTick();
  void reselect(const std::string& ident);
  std::optional<std::string> destinationOf(const NVPackage& package) const;
  std::string summary(bool wasStopping) const;
  // Notes where this program went, or that an updated application runs.
  void noteRunning(const NVPackage& package, const std::optional<std::string>& path);

  NVWindowView& view_;
  NVWindowParts parts_;
  std::shared_ptr<Alive> alive_;  // a check's job holds it; the window outlives it

  NVPackageList packages_;
  std::unordered_map<std::string, NVPackageRef> byIdent_;  // the first of each identifier
  std::set<std::string> ticked_;
  std::map<std::string, std::string> doing_;
  int selectedRow_ = -1;
  std::string loadError_;
  std::string lastResult_;
  std::string statusText_;
  std::optional<std::chrono::system_clock::time_point> checked_;
  std::optional<std::chrono::system_clock::time_point> lastCheckEnded_;  // read or failed
  std::chrono::seconds freshFor_{0};  // how long the list read at checked_ counts as fresh
  bool loading_ = false;
  bool busy_ = false;
  bool offeredSelf_ = false;
  bool quitAfter_ = false;
  int64_t batchBytes_ = 0;
  int64_t batchDone_ = 0;
  int64_t currentBytes_ = 0;
  int32_t batchLeft_ = 0;
  std::vector<std::string> installedNames_;
  std::vector<std::string> failures_;
  std::map<std::string, std::string> lastFailures_;
  std::vector<std::string> reopen_;
  std::string relaunchPath_;
};

// The list as words: "", "A", "A and B", "A, B and C".
std::string NVJoined(const std::vector<std::string>& items);
