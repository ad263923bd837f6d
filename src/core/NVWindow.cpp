// The controller's making, and checking the site: reading the index,
// taking the answer, the 6-hour rule and its spread, examining and the cache
// sweep.
#include "NVWindow.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "NVIconCache.h"
#include "NVIndexReader.h"
#include "NVKeptAnswers.h"
#include "NVSystem.h"
#include "QXBundle.h"
#include "QXDefaults.h"
#include "QXFileSystem.h"
#include "QXFormat.h"
#include "QXMain.h"
#include "QXURL.h"
#include "QXWork.h"
#include "host/Relaunch.h"
#include "host/RunningApplications.h"
#include "qxcrypto.h"

namespace {

constexpr auto kFreshFor = std::chrono::hours(6);
constexpr std::chrono::seconds kMostSpread = std::chrono::minutes(30);
// Measured from the end of the last check, whether it succeeded or failed.
constexpr auto kCheckedJustNow = std::chrono::minutes(1);
// Bounds the passes with which examine carries unmet reasons from package to package.
constexpr int kUnmetPasses = 8;

// What a check's job reads: the index address and the folder of kept answers.
struct IndexCheck {
  // Both are copies made in checkNow, so the worker needs neither the settings nor the window.
  std::string url;
  std::string keptFolder;
};

// The job's work, on a worker thread: reads nothing of the window.
std::any readIndex(QXJob& job) {
  const IndexCheck& check = *job.contextAs<IndexCheck>();  // checkNow gives every job one
  NVIndexAnswer answer = NVReadChangedIndex(check.url, check.keptFolder);
  // The empty result holds no list, so indexRead keeps the packages it has and takes only the
  // error.
  if (answer.failure) {
    job.setError(answer.error);
    return {};
  }
  return answer.packages;
}

}  // namespace

NVWindowParts NVWindowParts::standard() {
  NVWindowParts parts;
  parts.defaults = &QXDefaults::standard();
  parts.installer = &NVInstaller::shared();
  parts.system = &NVSystem::shared();
  parts.now = [] { return std::chrono::system_clock::now(); };
  parts.random = [] {
    uint32_t value = 0;  // without the system's randomness the checks are only not spread
    static_cast<void>(qx_random(&value, sizeof value));
    return value;
  };
  const QXBundle* bundle = QXBundle::main();
  parts.bundleIdentifier = bundle ? bundle->info("CFBundleIdentifier").value_or("") : "";
  parts.runningApplications = [] { return host::runningApplications(); };
  parts.relaunch = [](const std::string& path) { host::relaunchAfter(getpid(), path); };
  return parts;
}

NVWindow::NVWindow(NVWindowView& view, NVWindowParts parts)
    : view_(view), parts_(std::move(parts)), alive_(std::make_shared<Alive>(Alive{this})) {
  QX_ASSERT_MAIN_THREAD();
  parts_.installer->setDelegate(this);
  updateHead();
  updateButton();
  showDetail();
}

NVWindow::~NVWindow() {
  // A job's callback may still hold alive_; the null pointer tells it that the window is gone.
  alive_->window = nullptr;
  if (parts_.installer) parts_.installer->setDelegate(nullptr);
}

void NVWindow::show() {
  // indexRead sets checked_ only when a list was read, so showing the window after a failed first
  // check tries again.
  if (!loading_ && !checked_) checkNow();
}

void NVWindow::refresh() {
  if (loading_ || busy_) return;
  const auto now = parts_.now();
  // Within a minute of any check, or within freshFor_ of a successful one, only the Mac is
  // examined again and the site is not asked.
  if ((lastCheckEnded_ && now - *lastCheckEnded_ <= kCheckedJustNow) ||
      (checked_ && now - *checked_ <= freshFor_))
    lookAgain();
  else
    checkNow();
}

std::string NVWindow::indexURL() const {
  // An address given in the parts wins over the "IndexURL" setting; an empty setting counts as
  // missing.
  if (parts_.indexURL) return *parts_.indexURL;
  const std::optional<std::string> setting = parts_.defaults->string("IndexURL");
  return setting && !setting->empty() ? *setting : NVDefaultIndexURL();
}

std::string NVWindow::site() const {
  const std::optional<QXURL> address = QXURL::parse(indexURL());
  return address && !address->host.empty() ? address->host : NVDefaultSiteHost();
}

void NVWindow::checkNow() {
  QX_ASSERT_MAIN_THREAD();
  if (loading_ || busy_) return;
  // Set before the job is queued and cleared in indexRead: while it is set, checkNow and refresh
  // return at once, so two checks do not overlap.
  loading_ = true;
  view_.setSpinning(true);
  updateHead();
  updateButton();
  const std::shared_ptr<Alive> alive = alive_;
  const IndexCheck check{indexURL(), NVKeptAnswers::folderIn(parts_.system->cachesFolder())};
  // The callback captures alive and not this, because the window may be destroyed before the job
  // ends.
  QXWork::api().add(QXCallJob::call(alive, readIndex, check, alive, [alive](QXJob& job) {
    if (alive->window) alive->window->indexRead(job);
  }));
}

void NVWindow::indexRead(QXJob& job) {
  QX_ASSERT_MAIN_THREAD();
  const QXList* entries = job.resultAs<QXList>();
  // The choice is remembered by ident, since a new list may hold the package as another record in
  // another row.
  const NVPackageRef chosen = selected();
  const std::string chosenIdent = chosen ? chosen->ident() : "";
  loading_ = false;
  view_.setSpinning(false);
  loadError_ = job.error().value_or("");
  lastCheckEnded_ = parts_.now();
  if (entries && *entries) {
    setPackages(NVPackagesOf(*entries));
    checked_ = lastCheckEnded_;
    // The remainder is 0 to 1800 seconds, so an answer counts as fresh for between 6 and 6.5
    // hours, drawn anew after each successful check.
    freshFor_ = kFreshFor + std::chrono::seconds(parts_.random() % (kMostSpread.count() + 1));
    // Must come before autoTick, which chooses by the state and the blocking reasons set here.
    examine();
    if (parts_.windowRules) autoTick();
    if (!busy_) sweepCaches();
  }
  lookAgain();
  reselect(chosenIdent);
  showDetail();
  offerSelfUpdate();
}

void NVWindow::autoTick() {
  std::vector<std::string> offered =
      parts_.defaults->strings("OfferedUpdates").value_or(std::vector<std::string>{});
  const std::set<std::string> offeredBefore(offered.begin(), offered.end());
  const std::set<NVPackageRef> needed = neededOnTheMac();
  for (const NVPackageRef& package : packages_) {
    if (package->state() != NVOlder || !package->canInstall()) continue;
    // The key holds the version too: having offered "editor 2.1" does not stop "editor 2.2" from
    // being offered.
    const std::string key = QXPrintf("%s %s", package->ident().c_str(), package->version().c_str());
    const bool known = offeredBefore.count(key) > 0;
    // An update offered before is not ticked again, so a tick the user removed stays removed,
    // unless neededOnTheMac names the package.
    if (known && !needed.count(package)) continue;
    tick(package);
    if (!known) offered.push_back(key);
  }
  // Unsaved, the updates are only offered once more on the next run.
  static_cast<void>(parts_.defaults->setStrings("OfferedUpdates", offered));
}

void NVWindow::reselect(const std::string& ident) {
  int row = -1;
  for (size_t i = 0; i < packages_.size() && !ident.empty(); ++i)
    if (packages_[i]->ident() == ident) row = static_cast<int>(i);
  // Without a match the present row stays, else the first is taken, or -1 for an empty list.
  // indexRead calls lookAgain first, which has already dropped a row beyond the end.
  if (row < 0) row = selectedRow_ >= 0 ? selectedRow_ : (packages_.empty() ? -1 : 0);
  if (row != selectedRow_) {
    selectedRow_ = row;
    view_.selectRow(row);
  }
}

void NVWindow::lookAgain() {
  // The loop walks a copy, because erasing from ticked_ while walking it would invalidate the
  // iterator in use.
  const std::set<std::string> ticks = ticked_;
  examine();
  for (const std::string& ident : ticks) {
    const NVPackageRef found = package(ident);
    if (!found || !found->canInstall()) ticked_.erase(ident);
  }
  if (selectedRow_ >= rowCount()) {
    selectedRow_ = -1;
    view_.selectRow(-1);
  }
  view_.reloadTable();
  updateHead();
  updateButton();
  showDetail();
}

void NVWindow::examine() {
  // Sets the blocking reasons that the passes below read. The unmet reasons are then reset for
  // every package, so none survives from an earlier examination.
  parts_.system->examine(packages_);
  // A package without a download can never install: it is greyed with the
  // reason, as one whose requirement cannot be met, and so is what needs it.
  for (const NVPackageRef& package : packages_)
    package->setUnmet(package->hasDownload() ? std::nullopt
                                             : std::optional<std::string>("It has no download."));
  // Reasons travel backwards along "requires". With A needing B, B needing C and C without a
  // download, listed in that order, the first pass marks B, the second A, and the third finds
  // nothing and ends the loop. Packages that only need each other get no reason.
  for (int pass = 0; pass < kUnmetPasses; ++pass) {
    bool found = false;
    for (const NVPackageRef& package : packages_) {
      if (package->unmet()) continue;
      for (const std::string& ident : package->requiredIds()) {
        const NVPackageRef required = this->package(ident);
        std::optional<std::string> reason;
        if (!required)
          reason = QXPrintf("It needs %s, which %s does not list.", ident.c_str(), site().c_str());
        else if (required->blocked())
          reason = QXPrintf("It needs %s, which this Mac cannot run.", required->name().c_str());
        else if (required->unmet())
          reason = QXPrintf("It needs %s, which cannot be installed.", required->name().c_str());
        // The first requirement that fails gives the reason; later ones are not looked at.
        if (!reason) continue;
        package->setUnmet(std::move(reason));
        found = true;
        break;
      }
    }
    if (!found) break;
  }
}

void NVWindow::sweepCaches() {
  const std::string folder = parts_.system->cachesFolder();
  std::set<std::string> keep;
  for (const NVPackageRef& package : packages_)
    if (const std::optional<std::string> name = package->fileName()) {
      keep.insert(*name);
      // The partial download of a package still listed is kept along with the finished file.
      keep.insert(*name + ".part");
    }
  for (const std::string& name : qx_folder_names(folder).value_or(std::vector<std::string>{})) {
    // Only names ending in ".dmg" or ".part" are removed; whatever else lies in the caches folder
    // stays.
    if (keep.count(name) || !(name.ends_with(".dmg") || name.ends_with(".part"))) continue;
    // A failed removal is passed over; the file is met again at the next sweep.
    std::error_code ignored;
    std::filesystem::remove_all(folder + "/" + name, ignored);
  }
  sweepIcons();
}

void NVWindow::sweepIcons() {
  const std::string folder = NVIconCache::folderIn(parts_.system->cachesFolder());
  std::set<std::string> keep;
  for (const NVPackageRef& package : packages_)
    if (const std::optional<std::string> url = package->iconURL())
      keep.insert(NVIconCache::fileName(package->ident(), *url));
  // Removes the ".png" files whose names no listed package gives now; an unreadable folder counts
  // as empty.
  for (const std::string& name : qx_folder_names(folder).value_or(std::vector<std::string>{}))
    if (!keep.count(name) && name.ends_with(".png")) ::unlink((folder + "/" + name).c_str());
}
