// Install batches and the self-update: building a batch, the installer's
// two messages, the batch's end with its summary, the self-update offer,
// and the quit and close questions during a batch.
#include <algorithm>

#include "NVSystem.h"
#include "NVWindow.h"
#include "QXFormat.h"
#include "QXMain.h"
#include "QXUtil.h"
#include "host/MacRoot.h"

std::string NVJoined(const std::vector<std::string>& items) {
  if (items.empty()) return "";
  std::string text = items.front();
  // The bound leaves the last item for the "and" below: with three items only index 1 is added
  // here, giving "A, B" before " and C" follows.
  for (size_t i = 1; i + 1 < items.size(); ++i) text += ", " + items[i];
  if (items.size() > 1) text += " and " + items.back();
  return text;
}

namespace {

constexpr size_t kFirstButton = 0;

}  // namespace

void NVWindow::pressed() {
  if (busy_)
    stop();
  else
    installTicked();
}

void NVWindow::installTicked() {
  if (loading_ || busy_) return;
  installList(tickedPackages());
}

NVPackageList NVWindow::tickedPackages() const {
  NVPackageList chosen;
  // Walks the list rather than the ticks, which gives list order and passes over a ticked
  // identifier that the present list no longer holds.
  for (const NVPackageRef& candidate : packages_)
    if (ticked_.count(candidate->ident()) && candidate->canInstall()) chosen.push_back(candidate);
  return chosen;
}

NVPackageList NVWindow::batchFor(const NVPackageList& list) const {
  const std::set<NVPackageRef> listed(list.begin(), list.end());
  std::set<NVPackageRef> added;
  NVPackageList batch;
  // Keeps the first place a package is given, so one that is both a requirement and chosen later
  // in the list stays ahead of whatever needs it.
  const auto add = [&](const NVPackageRef& package) {
    if (added.insert(package).second) batch.push_back(package);
  };
  // One walk through the requirements of the whole list: a requirement met
  // again was added or left out the first time, whoever needs it.
  std::set<std::string> seen;
  for (const NVPackageRef& chosen : list) {
    NVPackageList required;
    // Marked before the walk, so a circle of requirements that leads back to this package does not
    // list it as its own requirement.
    seen.insert(chosen->ident());
    addRequirements(chosen, required, seen);
    // A requirement joins when it is absent from the Mac or is itself in the list; an older copy
    // that nobody listed is left as it is. If A needs B and B needs C, with both missing, a list
    // of A alone gives C, B, A.
    for (const NVPackageRef& requirement : required)
      if (requirement->canInstall() &&
          (listed.count(requirement) || requirement->state() == NVAbsent))
        add(requirement);
    add(chosen);
  }
  // Whatever is in added is also in batch, because only the lambda fills either; so the find below
  // cannot miss and the erase is valid.
  if (const NVPackageRef own = selfPackage(); own && added.count(own)) {
    batch.erase(std::find(batch.begin(), batch.end(), own));
    batch.push_back(own);
  }
  return batch;
}

// An existing copy is replaced where it stands, even outside Applications; only a package without
// one gets a path built from its name. No value comes back for a "pkg", or when the index gives no
// name to build from.
std::optional<std::string> NVWindow::destinationOf(const NVPackage& package) const {
  const std::optional<std::string> kind = package.kind();
  if (kind == "pkg") return std::nullopt;
  if (package.installedPath()) return package.installedPath();
  const std::optional<std::string> name = kind == "app" ? package.appName() : package.folderName();
  if (!name) return std::nullopt;
  return host::macPath("/Applications/" + *name);
}

void NVWindow::installList(const NVPackageList& list) {
  QX_ASSERT_MAIN_THREAD();
  const NVPackageList batch = batchFor(list);
  if (batch.empty()) return;
  // The flag, the full count and the cleared lists must all stand before the first install call:
  // installerFinished counts batchLeft_ down and ends the batch at zero, so counting up inside the
  // loop could end it early.
  busy_ = true;
  currentBytes_ = batchDone_ = batchBytes_ = 0;
  batchLeft_ = static_cast<int32_t>(batch.size());
  failures_.clear();
  installedNames_.clear();
  reopen_.clear();
  relaunchPath_.clear();
  doing_.clear();
  for (const NVPackageRef& member : batch) {
    batchBytes_ += member->size();
    doing_[member->ident()] = "Waiting";
    parts_.installer->install(member, destinationOf(*member));
  }
  view_.setBarValue(0);
  view_.setBarVisible(true);
  setStatus("Starting…");
  view_.reloadTable();
  updateButton();
}

void NVWindow::stop() {
  if (!busy_) return;
  // This only asks. busy_ stays set until the installer has reported the last package and
  // batchEnded runs, so no new batch can be started from the button meanwhile.
  parts_.installer->stop();
  setStatus("Stopping…");
  updateButton();
}

void NVWindow::installerSays(NVInstaller&, const NVPackageRef& package, const std::string& text,
                             int64_t bytes) {
  QX_ASSERT_MAIN_THREAD();
  setStatus(text + "…");
  std::string& entry = doing_[package->ident()];
  // A negative count means that the message carries no download progress, so the bar stays where
  // it was.
  if (bytes < 0) {
    entry = "Installing…";
  } else {
    currentBytes_ = bytes;
    // The bar measures the whole batch: with 300 bytes in all, 100 of them finished and 50 of this
    // package read, it stands at 0.5. A batch of unknown size, zero in total, leaves it alone.
    if (batchBytes_ > 0)
      view_.setBarValue(std::clamp(
          static_cast<double>(batchDone_ + bytes) / static_cast<double>(batchBytes_), 0.0, 1.0));
    const int64_t size = package->size();
    // The test for a size of zero or less also keeps the division below from dividing by zero. 50
    // bytes of 200 show as 25%.
    entry = bytes >= size || size <= 0
                ? std::string("Installing…")
                : QXPrintf("Downloading %lld%%", static_cast<long long>(bytes * 100 / size));
  }
  view_.reloadTable();
}

void NVWindow::installerFinished(NVInstaller&, const NVPackageRef& package,
                                 const std::optional<std::string>& path,
                                 const std::optional<std::string>& error) {
  QX_ASSERT_MAIN_THREAD();
  // Counted whatever the outcome, so the bar also moves past packages that failed or were stopped.
  batchDone_ += package->size();
  --batchLeft_;
  if (batchBytes_ > 0)
    view_.setBarValue(
        std::clamp(static_cast<double>(batchDone_) / static_cast<double>(batchBytes_), 0.0, 1.0));
  // The installer reports a stop through the error text. It is no failure: the row's text goes,
  // the tick stays for another try, and neither failure list is touched.
  if (error == "stopped") {
    doing_.erase(package->ident());
  } else if (error) {
    doing_[package->ident()] = "Failed";
    failures_.push_back(package->name() + ": " + QXSentence(*error));
    lastFailures_[package->ident()] = QXSentence(*error);
  } else {
    // Recorded before the count is tested, so that the examination at the batch's end already
    // finds this install. Only success takes the tick away.
    parts_.system->record(*package, path);
    installedNames_.push_back(package->title());
    doing_[package->ident()] = "Installed";
    lastFailures_.erase(package->ident());
    ticked_.erase(package->ident());
    noteRunning(*package, path);
  }
  view_.reloadTable();
  // Last, because batchEnded reads the names, failures and reopen list filled above.
  if (batchLeft_ == 0) batchEnded();
}

void NVWindow::noteRunning(const NVPackage& package, const std::optional<std::string>& path) {
  const auto bundle = qxString(package.install(), "bundle");
  if (!bundle || bundle->empty()) return;
  // This program is never put on the reopen list; it is relaunched instead. An install that
  // reports no path leaves relaunchPath_ empty, which batchEnded takes as no relaunch.
  if (*bundle == parts_.bundleIdentifier) {
    relaunchPath_ = path.value_or("");
    return;
  }
  if (!parts_.runningApplications) return;
  const std::vector<std::string> running = parts_.runningApplications();
  const std::string name = package.name();
  if (std::find(running.begin(), running.end(), *bundle) != running.end() &&
      std::find(reopen_.begin(), reopen_.end(), name) == reopen_.end())
    reopen_.push_back(name);
}

// Up to three sentences, each adding its own leading space when text precedes it. A stopped batch
// with one failure and no install reads "Stopped: nothing was installed. 1 could not be
// installed."
std::string NVWindow::summary(bool wasStopping) const {
  std::string text;
  if (!installedNames_.empty()) text = QXPrintf("Installed %s.", NVJoined(installedNames_).c_str());
  if (wasStopping) text += text.empty() ? "Stopped: nothing was installed." : " Stopped.";
  if (!failures_.empty())
    text += QXPrintf("%s%d could not be installed.", text.empty() ? "" : " ",
                     static_cast<int>(failures_.size()));
  return text;
}

void NVWindow::batchEnded() {
  // Read before endBatch, so the summary speaks of the batch that is ending.
  const bool wasStopping = parts_.installer->stopping();
  busy_ = false;
  parts_.installer->endBatch();
  // Failed rows keep their text after the batch; the other entries described only its progress.
  std::erase_if(doing_, [](const auto& entry) { return entry.second != "Failed"; });
  lastResult_ = summary(wasStopping);
  lookAgain();
  // Set after lookAgain, whose redraw would otherwise have the last word on the status line.
  if (!reopen_.empty()) {
    const bool one = reopen_.size() == 1;
    setStatus(QXPrintf("%s %s %s open: quit and open %s again to use the new version.",
                       lastResult_.c_str(), NVJoined(reopen_).c_str(), one ? "is" : "are",
                       one ? "it" : "them"));
  }
  if (!failures_.empty()) {
    std::string lines;
    for (const std::string& failure : failures_) lines += (lines.empty() ? "" : "\n\n") + failure;
    view_.showAlert({failures_.size() == 1 ? "A package could not be installed."
                                           : "Some packages could not be installed.",
                     lines,
                     {"OK"}},
                    nullptr);
  }
  // A quit asked for during the batch wins over the relaunch, so the program does not come back
  // after the user has ended it.
  if (quitAfter_) {
    view_.quit(0);
  } else if (!relaunchPath_.empty() && parts_.windowRules && parts_.relaunch) {
    setStatus("Norvane is updated, and opens again…");
    // The new copy starts only once this process has ended, so the quit must follow.
    parts_.relaunch(relaunchPath_);
    view_.quit(0.5);
  }
}

void NVWindow::offerSelfUpdate() {
  const NVPackageRef own = selfPackage();
  if (!parts_.windowRules || !own || own->state() != NVOlder || !own->canInstall() || busy_ ||
      offeredSelf_ || view_.sheetOpen())
    return;
  // Set before the alert goes up, so a later check does not offer the update again.
  offeredSelf_ = true;
  const std::weak_ptr<Alive> alive = alive_;
  view_.showAlert(
      {QXPrintf("Norvane %s is available.", own->version().c_str()),
       QXPrintf("This is version %s. Norvane updates itself first and opens again, and the new "
                "version installs the rest.",
                own->installedVersion().value_or("").c_str()),
       {"Update Now", "Later"}},
      [alive](size_t button) {
        if (const std::shared_ptr<Alive> window = alive.lock(); window && window->window)
          window->window->selfUpdateAnswered(button);
      });
}

void NVWindow::selfUpdateAnswered(size_t button) {
  if (button != kFirstButton) return;
  // Looked up anew, since the list may have been replaced while the alert was open. Passing
  // through installList also brings in missing requirements.
  if (const NVPackageRef own = selfPackage()) installList({own});
}

bool NVWindow::mayQuit() {
  if (!busy_) return true;
  // Set before stop, so batchEnded finds it however soon the batch ends.
  quitAfter_ = true;
  stop();
  return false;
}

bool NVWindow::windowShouldClose() {
  if (!busy_) return true;
  view_.beep();
  return false;
}
