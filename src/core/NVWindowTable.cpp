// The package table's rows, the headline with the line under it, and the
// install button.
#include <ctime>

#include "NVInstaller.h"
#include "NVWindow.h"
#include "QXFormat.h"
#include "QXMain.h"
#include "QXUtil.h"
#include "host/KeyNames.h"

namespace {

// Shared by row, for the bold cells, and updateHead, for its count, so the number in the headline
// matches the emphasized rows.
bool isInstallableUpdate(const NVPackage& package) {
  return package.state() == NVOlder && package.canInstall();
}

// "%H:%M" of when, in the local time zone.
std::string clockTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's struct, where localtime would use a buffer shared by the whole
  // process.
  localtime_r(&seconds, &local);
  // A time such as "09:05" takes five characters and the closing null, so eight are enough.
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

}  // namespace

int NVWindow::rowCount() const { return static_cast<int>(packages_.size()); }

// Reads the current ticks, busy state and status texts, so after changing one of these call
// reloadTable to have it show. A row out of range gives blank cells.
NVRowCells NVWindow::row(int row) const {
  NVRowCells cells;
  if (row < 0 || row >= rowCount()) return cells;
  const NVPackage& shown = *packages_[static_cast<size_t>(row)];
  // A tick kept for a package that cannot be installed shows as unticked. tickedCount applies the
  // same rule, so boxes and button agree.
  cells.ticked = ticked_.count(shown.ident()) && shown.canInstall();
  cells.tickEnabled = shown.canInstall() && !busy_;
  cells.name = shown.name();
  cells.summary = shown.summary().value_or("");
  cells.version = shown.version();
  cells.status = statusOf(shown);
  cells.size = NVSize(shown.size());
  cells.dimmed = shown.blocked() || shown.unmet();
  cells.emphasized = isInstallableUpdate(shown);
  cells.iconKey = shown.ident();
  cells.iconURL = shown.iconURL().value_or("");
  cells.kind = shown.kind().value_or("");
  return cells;
}

void NVWindow::selectRow(int row) {
  QX_ASSERT_MAIN_THREAD();
  // Every row outside the table becomes -1: with 3 rows, 0 to 2 are kept and 3 is not. showDetail
  // then runs in either case.
  selectedRow_ = row >= 0 && row < rowCount() ? row : -1;
  showDetail();
}

// The first match wins: a text from the running work, then blocked, then unmet, and only then the
// state. A blocked package thus reads "Not for this Mac" even when a version of it is installed.
std::string NVWindow::statusOf(const NVPackage& package) const {
  if (const auto entry = doing_.find(package.ident()); entry != doing_.end()) return entry->second;
  if (package.blocked()) return "Not for this Mac";
  if (package.unmet()) return "Cannot install";
  const char* installed = package.installedVersion() ? package.installedVersion()->c_str() : "";
  switch (package.state()) {
    case NVAbsent:
      return "Not installed";
    case NVCurrent:
      return "Up to date";
    case NVOlder:
      return QXPrintf("Update from %s", installed);
    case NVNewer:
      return QXPrintf("Newer here: %s", installed);
    default:
      return "Installed";
  }
}

void NVWindow::updateHead() {
  const std::string host = site();
  // While loading, an empty list shows this text even if an earlier error is still stored; the
  // failure text below needs loading_ to be false and loadError_ to be filled.
  if (packages_.empty() && (loading_ || loadError_.empty())) {
    view_.setHeadline("Looking for packages…");
    view_.setSubline(QXPrintf("Reading the list of packages on %s.", host.c_str()));
    return;
  }
  if (packages_.empty()) {
    view_.setHeadline(QXPrintf("%s could not be reached.", host.c_str()));
    view_.setSubline(QXPrintf("%s Check Now (%s) tries again.", QXSentence(loadError_).c_str(),
                              host::keyNames("r", false, '-').c_str()));
    return;
  }
  int updates = 0;
  int onMac = 0;
  for (const NVPackageRef& package : packages_) {
    if (isInstallableUpdate(*package)) ++updates;
    // Any state but NVAbsent counts as on this Mac, so a package waiting for an update raises both
    // counters.
    if (package->state() != NVAbsent) ++onMac;
  }
  if (updates == 1)
    view_.setHeadline("1 update is available.");
  else if (updates > 1)
    view_.setHeadline(QXPrintf("%d updates are available.", updates));
  else if (onMac > 0)
    view_.setHeadline("Everything here is up to date.");
  else
    view_.setHeadline(QXPrintf("Nothing from %s is on this Mac yet.", host.c_str()));
  std::string line = QXPrintf(
      "%d packages on %s, %d of them on this Mac. Tick a box to install or update a package.",
      rowCount(), host.c_str(), onMac);
  if (checked_) line += QXPrintf(" Checked at %s.", clockTime(*checked_).c_str());
  // Rows from an earlier check stay on show after a failed one, so the failure is added to the
  // line and does not replace it.
  if (!loadError_.empty()) line += " The last check failed: " + QXSentence(loadError_);
  view_.setSubline(line);
}

// Call this after a change to the ticks, busy_ or loading_. During a batch it sets only the button
// and leaves the bar and the status line alone.
void NVWindow::updateButton() {
  if (busy_) {
    // Once a stop is under way the button is disabled. The last argument keeps Return from
    // pressing Stop.
    view_.setButton("Stop", !parts_.installer->stopping(), false);
    return;
  }
  const int count = tickedCount();
  const std::string title = count == 0   ? std::string("Install")
                            : count == 1 ? std::string("Install 1 Item")
                                         : QXPrintf("Install %d Items", count);
  view_.setButton(title, count > 0 && !loading_, true);
  // No batch is running here, so the bar goes and the last result returns to the status line.
  view_.setBarVisible(false);
  setStatus(lastResult_);
}

void NVWindow::setStatus(const std::string& text) {
  statusText_ = text;
  view_.setStatus(text);
}
