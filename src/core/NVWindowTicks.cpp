// Ticking and requirements: the lookups by identifier, the transitive
// requirements, the packages that need one, and the tick operations.
#include <algorithm>

#include "NVPrograms.h"
#include "NVWindow.h"
#include "QXMain.h"

// Replaces the list and its index together, since lookups by identifier must match the rows. For a
// duplicate identifier try_emplace keeps the first package. Ticks are held by identifier and
// outlive the old list.
void NVWindow::setPackages(NVPackageList packages) {
  packages_ = std::move(packages);
  byIdent_.clear();
  for (const NVPackageRef& package : packages_) byIdent_.try_emplace(package->ident(), package);
}

NVPackageRef NVWindow::package(const std::string& ident) const {
  const auto found = byIdent_.find(ident);
  return found == byIdent_.end() ? nullptr : found->second;
}

NVPackageRef NVWindow::selected() const {
  // The range is tested on each call because the list can be replaced by a shorter one after the
  // selection was made.
  if (selectedRow_ < 0 || selectedRow_ >= rowCount()) return nullptr;
  return packages_[static_cast<size_t>(selectedRow_)];
}

NVPackageRef NVWindow::selfPackage() const {
  if (parts_.bundleIdentifier.empty()) return nullptr;
  for (const NVPackageRef& candidate : packages_) {
    const auto bundle = qxString(candidate->install(), "bundle");
    if (bundle && *bundle == parts_.bundleIdentifier) return candidate;
  }
  return nullptr;
}

// Depth first, each package added after its own requirements: if A requires B and B requires C,
// into gets C, then B. Identifiers not in the list are skipped.
void NVWindow::addRequirements(const NVPackageRef& of, NVPackageList& into,
                               std::set<std::string>& seen) const {
  for (const std::string& ident : of->requiredIds()) {
    const NVPackageRef required = package(ident);
    if (!required || seen.count(required->ident())) continue;
    // Marked before the descent, so requirements that form a circle end the recursion.
    seen.insert(required->ident());
    addRequirements(required, into, seen);
    into.push_back(required);
  }
}

NVPackageList NVWindow::requirementsOf(const NVPackageRef& of) const {
  NVPackageList requirements;
  // Starting with the package itself keeps it out of its own requirements when a circle leads back
  // to it.
  std::set<std::string> seen{of->ident()};
  addRequirements(of, requirements, seen);
  return requirements;
}

namespace {

bool holds(const NVPackageList& list, const NVPackageRef& package) {
  return std::find(list.begin(), list.end(), package) != list.end();
}

}  // namespace

// Indirect needers count too, because requirementsOf is transitive. It is worked out anew for each
// candidate on the Mac.
NVPackageList NVWindow::needing(const NVPackageRef& of) const {
  NVPackageList needers;
  for (const NVPackageRef& candidate : packages_)
    if (candidate != of && candidate->state() != NVAbsent && holds(requirementsOf(candidate), of))
      needers.push_back(candidate);
  return needers;
}

std::set<NVPackageRef> NVWindow::neededOnTheMac() const {
  std::set<NVPackageRef> needed;
  for (const NVPackageRef& candidate : packages_)
    if (candidate->state() != NVAbsent && !candidate->requiredIds().empty())
      for (const NVPackageRef& required : requirementsOf(candidate)) needed.insert(required);
  return needed;
}

// Adds the package without testing canInstall, so callers test it first. Requirements are added
// only when absent or older. The view is not refreshed; callers do that once, after their last
// tick.
void NVWindow::tick(const NVPackageRef& package) {
  ticked_.insert(package->ident());
  for (const NVPackageRef& required : requirementsOf(package))
    if (required->canInstall() && (required->state() == NVAbsent || required->state() == NVOlder))
      ticked_.insert(required->ident());
}

int NVWindow::tickedCount() const {
  int count = 0;
  // Identifiers that have left the list, or can no longer be installed, may linger in ticked_ but
  // are not counted.
  for (const std::string& ident : ticked_)
    if (const NVPackageRef found = package(ident); found && found->canInstall()) ++count;
  return count;
}

void NVWindow::tickUpdates() {
  for (const NVPackageRef& candidate : packages_)
    if (candidate->state() == NVOlder && candidate->canInstall()) tick(candidate);
  view_.reloadTable();
  updateButton();
}

void NVWindow::untickAll() {
  ticked_.clear();
  view_.reloadTable();
  updateButton();
}

void NVWindow::clickBox(const NVPackageRef& clicked, bool value) {
  QX_ASSERT_MAIN_THREAD();
  if (busy_ || !clicked->canInstall()) return;
  if (value) {
    tick(clicked);
    // The package's programs are ticked along with it, but only absent ones; an older one already
    // installed is left as it is.
    for (const std::string& ident : NVProgramsOf(*clicked)) {
      const NVPackageRef program = package(ident);
      if (program && program->state() == NVAbsent && program->canInstall()) tick(program);
    }
  } else {
    ticked_.erase(clicked->ident());
    // Without an absent package its needers lack a requirement, so their ticks go too. If it is
    // already installed, they can keep theirs.
    if (clicked->state() == NVAbsent)
      for (const NVPackageRef& candidate : packages_)
        if (holds(requirementsOf(candidate), clicked)) ticked_.erase(candidate->ident());
  }
  view_.reloadTable();
  updateButton();
}

void NVWindow::setTicked(int row, bool value) {
  if (row < 0 || row >= rowCount()) return;
  clickBox(packages_[static_cast<size_t>(row)], value);
}
