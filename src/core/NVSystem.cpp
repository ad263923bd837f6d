#include "NVSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "QXBundle.h"
#include "QXFileSystem.h"
#include "QXFormat.h"
#include "QXNeverDestroyed.h"
#include "host/Gestalt.h"
#include "host/MacPlaces.h"
#include "host/MacRoot.h"

namespace {

std::string formatSystemVersion() {
  const host::GestaltVersion asked = host::gestaltSystemVersion();
  return std::to_string(asked.major.value_or(10)) + "." + std::to_string(asked.minor.value_or(4)) +
         "." + std::to_string(asked.bugfix.value_or(0));
}

std::string textOr(std::optional<std::string_view> text) { return std::string(text.value_or("")); }

// Another disk or a mounted image, a temporary folder, the Trash, or one of
// the installer's staging copies (their names begin with ".").
bool isOutOfPlace(const std::string& path) {
  const std::string last = path.substr(path.find_last_of('/') + 1);
  return host::isOnMountedVolume(path) || host::isInTemporaryFolder(path) ||
         host::isInTrash(path) || last.starts_with(".");
}

// A "binaries" element as a host path: a leading tilde stands for the home
// folder, any other absolute path is a Mac path under the Mac root; none
// for an element that is not a string or not absolute.
std::optional<std::string> programPath(const QXValue& element) {
  const auto text = element.string();
  if (!text) return std::nullopt;
  if (*text == "~" || text->starts_with("~/")) return host::homeFolder().append(text->substr(1));
  if (text->starts_with("/")) return host::macPath(*text);
  return std::nullopt;
}

// Only regular, executable files that lie, with links resolved, in the
// places where installed programs go are run.
std::optional<ResolvedProgram> runnableProgram(const std::string& path) {
  if (path.find("/../") != std::string::npos) return std::nullopt;
  auto file = resolveProgram(path);
  if (!file) return std::nullopt;
  const bool inPlace = host::isInUsrLocal(file->path) || host::isInLibraryFrameworks(file->path) ||
                       host::isInHomeLocal(file->path);
  if (!inPlace || !S_ISREG(file->status.st_mode) || access(file->path.c_str(), X_OK) != 0)
    return std::nullopt;
  return file;
}

}  // namespace

struct NVSystem::Finding {
  bool found = false;  // a copy is on this Mac
  std::optional<std::string> version;
  std::optional<std::string> path;
};

NVSystem::NVSystem()
    : records_(host::installRecordsFile()),
      system_(formatSystemVersion()),
      applications_(
          [this](const std::string& bundle) { return bundleInfo_.lookup(bundle).identifier; }) {}

NVSystem& NVSystem::shared() {
  static QXNeverDestroyed<NVSystem> instance;
  return *instance;
}

// The folder is made with its parents: a Mac home always has "Library/Caches",
// a home folder on this host need not.
std::string NVSystem::cachesFolder() const {
  std::string folder = host::cachesFolder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

void NVSystem::record(const NVPackage& package, const std::optional<std::string>& path) {
  records_.store(package.ident(), package.version(), package.sha256(), path);
}

void NVSystem::readReceipts() { receipts_.refresh(); }

std::optional<std::string> NVSystem::versionOf(const std::string& path) {
  return asked_.versionOf(path);
}

struct NVSystem::FoundApp {
  std::string path;
  BundleInfo info;
};

// With a bundle identifier to match, an Info.plist that gives it shows that
// the candidate exists too.
std::optional<BundleInfo> NVSystem::appCandidate(const std::string& path,
                                                 const std::string& bundle) {
  if (isOutOfPlace(path) || (examining_ && applications_.lacks(path))) return std::nullopt;
  if (bundle.empty()) {
    if (!qx_exists(path)) return std::nullopt;
    return bundleInfo_.lookup(path);
  }
  BundleInfo info = bundleInfo_.lookup(path);
  if (info.identifier != bundle) return std::nullopt;
  return info;
}

std::optional<std::string> NVSystem::knownApplication(const std::string& bundle) {
  if (!examining_) applications_.refresh();
  return applications_.find(bundle);
}

std::optional<NVSystem::FoundApp> NVSystem::locateApp(const NVPackage& package) {
  const std::string bundle = textOr(qxString(package.install(), "bundle"));
  std::vector<std::string> candidates;
  if (auto recorded = recordedPath(package)) candidates.push_back(*recorded);
  const QXBundle* running = QXBundle::main();
  if (!bundle.empty() && running && running->info("CFBundleIdentifier") == bundle)
    candidates.push_back(running->folder());
  if (const auto app = package.appName()) {
    if (!examining_) applicationsFolders_ = host::applicationsFolders();
    for (const std::string& folder : applicationsFolders_)
      candidates.push_back(folder + "/" + *app);
  }
  for (auto& candidate : candidates)
    if (auto info = appCandidate(candidate, bundle)) return FoundApp{std::move(candidate), *info};
  // Launch Services is asked last, and only when nothing before it passed.
  if (bundle.empty()) return std::nullopt;
  auto known = knownApplication(bundle);
  if (!known) return std::nullopt;
  if (auto info = appCandidate(*known, bundle)) return FoundApp{std::move(*known), *info};
  return std::nullopt;
}

// A record may name a copy only where copies go: whoever could write the
// records file must not choose where an install puts its copy.
std::optional<std::string> NVSystem::recordedPath(const NVPackage& package) const {
  auto recorded = records_.text(package.ident(), "path");
  if (!recorded || !host::isWhereCopiesGo(*recorded)) return std::nullopt;
  return recorded;
}

std::optional<std::string> NVSystem::findApp(const NVPackage& package) {
  auto found = locateApp(package);
  if (!found) return std::nullopt;
  return std::move(found->path);
}

std::optional<std::string> NVSystem::findFolder(const NVPackage& package) const {
  if (auto recorded = recordedPath(package); recorded && qx_is_folder(*recorded)) return recorded;
  const auto folder = package.folderName();
  if (!folder) return std::nullopt;
  std::string installed = host::applicationsFolder() + "/" + *folder;
  if (qx_is_folder(installed)) return installed;
  return std::nullopt;
}

NVSystem::Finding NVSystem::examineApp(const NVPackage& package) {
  auto found = locateApp(package);
  if (!found) return {};
  return {true, std::move(found->info.version), std::move(found->path)};
}

// The receipt first; otherwise the first listed program that may be run,
// which then gives the version or none (the ones after it are not tried).
NVSystem::Finding NVSystem::examinePkg(const NVPackage& package) {
  const QXDict install = package.install();
  if (const auto receipt = qxString(install, "receipt"))
    if (auto version = receipts_.version(std::string(*receipt)))
      return {true, version, std::nullopt};
  const QXList binaries = qxArray(install, "binaries");
  if (!binaries) return {};
  for (const QXValue& element : *binaries) {
    const auto path = programPath(element);
    const auto file = path ? runnableProgram(*path) : std::nullopt;
    if (file) return {true, asked_.versionOf(*path, *file), path};
  }
  return {};
}

// Only a folder that the program's own record places gives a version.
NVSystem::Finding NVSystem::examineFolder(const NVPackage& package) const {
  const auto path = findFolder(package);
  if (!path) return {};
  if (recordedPath(package) != path) return {true, std::nullopt, path};
  return {true, records_.text(package.ident(), "version"), path};
}

void NVSystem::examine(const NVPackageList& packages) {
  readReceipts();
  applications_.refresh();
  applicationsFolders_ = host::applicationsFolders();
  examining_ = true;
  for (const auto& package : packages) {
    const std::string kind = package->kind().value_or("");
    Finding finding;
    if (kind == "app") finding = examineApp(*package);
    if (kind == "pkg") finding = examinePkg(*package);
    if (kind == "folder") finding = examineFolder(*package);

    NVState state = NVAbsent;
    if (finding.found && !finding.version) state = NVUnknown;
    if (finding.found && finding.version) {
      const int order = NVCompareVersions(*finding.version, package->version());
      state = order < 0 ? NVOlder : order > 0 ? NVNewer : NVCurrent;
      if (state == NVCurrent && kind == "folder") {
        const auto recordedDigest = records_.text(package->ident(), "sha256");
        if (recordedDigest && recordedDigest != package->sha256()) state = NVOlder;
      }
    }
    package->setState(state, finding.version, finding.path);
    package->setBlocked(blocks(*package));
  }
  examining_ = false;
}

std::optional<std::string> NVSystem::blocks(const NVPackage& package) const {
  const QXDict needs = package.needs();
  const std::string minimum = textOr(qxString(needs, "min"));
  if (!minimum.empty() && NVCompareVersions(system_, minimum) < 0)
    return QXFormat("It needs Mac OS X %@; this Mac has %@.", {minimum, system_});
  const QXList archs = qxArray(needs, "archs");
  if (!archs || archs->empty()) return std::nullopt;
  for (const QXValue& arch : *archs)
    if (const auto name = arch.string(); name && *name == NVArchitecture) return std::nullopt;
  return QXFormat("It needs %@ Mac.", {"a PowerPC"});
}

std::optional<std::string> NVBundleVersion(const std::string& path) {
  return readBundleInfo(path).version;
}

std::optional<std::string> NVBundleIdentifier(const std::string& path) {
  return readBundleInfo(path).identifier;
}
