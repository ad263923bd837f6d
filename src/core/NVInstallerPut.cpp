// Putting copies in place: a staging copy beside the destination, kept items
// carried over from the old copy, the old copy moved away, then one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "NVInstaller.h"
#include "QXDescriptor.h"
#include "QXFileSystem.h"
#include "QXFormat.h"
#include "QXSteps.h"
#include "host/Administrators.h"
#include "host/MacPlaces.h"
#include "host/MacRoot.h"
#include "host/RootScripts.h"
#include "host/WriteAccess.h"

namespace {

constexpr int kMostTrashNames = 99;

// Why a kept item is refused: a link on its way could lead out of dest.
constexpr const char* kThroughLink = "it runs through a symbolic link";

std::string systemError(int error) { return std::strerror(error); }

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The caller's Trash, made when missing, opened without following a link:
// a Trash that is a link, no folder, or another user's is not used.
QXDescriptor ownTrash() {
  const std::string trash = host::trashFolder();
  mkdir(trash.c_str(), 0700);
  QXDescriptor folder(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder || fstat(folder.get(), &st) != 0 || st.st_uid != geteuid()) return QXDescriptor();
  return folder;
}

}  // namespace

// The names derived from dest: its folder D, its name N, and the staging and
// aside copies beside it.
struct NVInstaller::Placement {
  Placement(const std::string& source, const std::string& destination)
      : src(source),
        dest(destination),
        folder(parentOf(destination)),
        name(destination.substr(destination.rfind('/') + 1)),
        staging(folder + "/" + QXFormat(".%@.nv-new", {name})),
        aside(folder + "/" + QXFormat(".%@.nv-old", {name})) {}

  std::string src, dest, folder, name, staging, aside;
};

std::optional<std::string> NVInstaller::put(const std::string& src, const std::string& dest,
                                            const std::vector<std::string>& keep,
                                            const std::string& owner,
                                            const std::optional<std::string>& old, bool bundle,
                                            const NVPackageRef& package) {
  const Placement place(src, dest);
  // Kept items never lead out of dest, whoever made the list.
  std::vector<std::string> kept;
  for (const auto& item : keep)
    if (NVIsKeepPath(item)) kept.push_back(item);
  const bool asRoot =
      !host::userMayWrite(place.folder) || (qx_lexists(dest) && !host::userMayWrite(dest));
  if (asRoot) return putAsRoot(place, kept, owner, package);
  return putAsUser(place, kept, old, bundle);
}

std::optional<std::string> NVInstaller::putAsRoot(const Placement& place,
                                                  const std::vector<std::string>& keep,
                                                  const std::string& owner,
                                                  const NVPackageRef& package) {
  ++placementsAsRoot_;
  // The root script makes the per-run folder itself, private and under this
  // name with a random ending.
  const std::string perRun =
      host::privateTmpFolder() +
      QXPrintf("/Norvane %d-%d/", static_cast<int>(getpid()), placementsAsRoot_) + place.name;
  std::vector<std::string> args{place.src, place.dest, place.staging, perRun,
                                host::ownerOnHost(owner)};
  if (auto refusal = authorize(package)) return refusal;
  say(QXFormat("Installing %@", {package->title()}), package, -1);
  args.insert(args.end(), keep.begin(), keep.end());
  std::string output;
  if (runAsRoot(host::SWAP_SCRIPT, args, &output) == 0) return std::nullopt;
  return QXFormat("the copy failed: %@", {last_line(output)});
}

std::optional<std::string> NVInstaller::putAsUser(const Placement& place,
                                                  const std::vector<std::string>& keep,
                                                  const std::optional<std::string>& old,
                                                  bool bundle) {
  putSteps_ = 0;
  step();
  runBestEffort({"/bin/rm", "-rf", place.staging});
  recoverAsideCopy(place);
  step();
  std::string output;
  if (run({"/usr/bin/ditto", place.src, place.staging}, &output) != 0) {
    runBestEffort({"/bin/rm", "-rf", place.staging});
    return QXFormat("the copy failed: %@", {last_line(output)});
  }
  if (auto failure = copyKeptItems(place, keep)) return failure;
  std::string movedTo;
  if (qx_lexists(place.dest))
    if (auto failure = moveOldCopy(place, old, bundle, movedTo)) return failure;
  step();
  if (::rename(place.staging.c_str(), place.dest.c_str()) != 0) {
    const std::string failure =
        QXPrintf("the new copy could not be put in place: %s", systemError(errno).c_str());
    if (!movedTo.empty()) ::rename(movedTo.c_str(), place.dest.c_str());
    runBestEffort({"/bin/rm", "-rf", place.staging});
    return failure;
  }
  step();
  if (movedTo.ends_with(".nv-old")) runBestEffort({"/bin/rm", "-rf", movedTo});
  step();
  return std::nullopt;
}

// An aside copy left by a placement that was cut off: the old copy itself
// when it never reached dest, put back so that its kept items carry over;
// else a copy whose removal was cut off.
void NVInstaller::recoverAsideCopy(const Placement& place) {
  if (!qx_lexists(place.aside)) return;
  step();
  if (!qx_lexists(place.dest))
    ::rename(place.aside.c_str(), place.dest.c_str());
  else
    runBestEffort({"/bin/rm", "-rf", place.aside});
}

std::optional<std::string> NVInstaller::copyKeptItems(const Placement& place,
                                                      const std::vector<std::string>& keep) {
  for (const auto& item : keep) {
    const std::string from = place.dest + "/" + item;
    const std::string to = place.staging + "/" + item;
    // Step by step, following no link, in the old copy and in the new one.
    const QXStepsEnd inOld = qx_walk_steps(place.dest, item).end;
    if (inOld == QXStepsEnd::missing) continue;
    if (inOld == QXStepsEnd::link || qx_walk_steps(place.staging, item).end == QXStepsEnd::link) {
      runBestEffort({"/bin/rm", "-rf", place.staging});
      return QXFormat("%@ could not be copied into the new folder, so nothing was changed: %@",
                      {item, kThroughLink});
    }
    step();
    runBestEffort({"/bin/mkdir", "-p", parentOf(to)});
    step();
    std::string output;
    if (run({"/usr/bin/ditto", from, to}, &output) != 0) {
      runBestEffort({"/bin/rm", "-rf", place.staging});
      return QXFormat("%@ could not be copied into the new folder, so nothing was changed: %@",
                      {item, last_line(output)});
    }
  }
  return std::nullopt;
}

// Moves dest into the Trash under the first free name, else to the aside
// copy; movedTo receives where it went.
std::optional<std::string> NVInstaller::moveOldCopy(const Placement& place,
                                                    const std::optional<std::string>& old,
                                                    bool bundle, std::string& movedTo) {
  step();
  const QXDescriptor trash = ownTrash();
  const size_t dot = bundle ? place.name.rfind('.') : std::string::npos;
  const bool extended = dot != std::string::npos && dot > 0;
  const std::string base = extended ? place.name.substr(0, dot) : place.name;
  const std::string extension = extended ? place.name.substr(dot) : "";
  for (int i = 1; trash && i <= kMostTrashNames; ++i) {
    std::string name = base;
    if (old) name += " " + *old;
    if (i > 1) name += " " + std::to_string(i);
    name += extension;
    // A version that is no plain file name would lead out of the Trash.
    if (!NVIsPlainFileName(name)) break;
    struct stat taken {};
    if (fstatat(trash.get(), name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    step();
    if (::renameat(AT_FDCWD, place.dest.c_str(), trash.get(), name.c_str()) == 0) {
      movedTo = host::trashFolder() + "/" + name;
      return std::nullopt;
    }
    break;
  }
  step();
  runBestEffort({"/bin/rm", "-rf", place.aside});
  step();
  if (::rename(place.dest.c_str(), place.aside.c_str()) == 0) {
    movedTo = place.aside;
    return std::nullopt;
  }
  const int error = errno;
  runBestEffort({"/bin/rm", "-rf", place.staging});
  return QXPrintf("the old copy could not be moved: %s", systemError(error).c_str());
}

void NVInstaller::step() {
  if (putObserver_) putObserver_(++putSteps_);
}
