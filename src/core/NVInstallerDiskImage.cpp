// Disk images and package kinds: attaching an image with the disk image
// tool, picking the item its top level holds for the package's kind,
// installing it, and detaching the image again.
#include <sys/stat.h>
#include <unistd.h>

#include "AttachOutput.h"
#include "NVInstaller.h"
#include "NVSystem.h"
#include "QXFileSystem.h"
#include "QXFormat.h"
#include "QXText.h"
#include "host/RootScripts.h"

namespace {

// Whether path is an entry of the image itself: a real file, folder or
// bundle, never a link, wherever the link leads (one into the image is
// installed as a link that dangles once the image is gone).
bool isRealEntry(const std::string& path) {
  // The lookup describes the entry itself, not what a link points to. A path that cannot be looked
  // up counts as no real entry, so callers need no separate check for existence.
  const auto status = qx_lstat(path);
  return status && !S_ISLNK(status->st_mode);
}

}  // namespace

// The name the package gives is tried first. Failing that, the top level is scanned in listing
// order and the first fitting entry wins. A null result means nothing fitted or the folder could
// not be listed.
std::optional<std::string> NVInstaller::top_item(const std::string& mountPoint,
                                                 const std::optional<std::string>& name,
                                                 const std::optional<std::string>& suffix) {
  if (name && !name->empty()) {
    const std::string named = mountPoint + "/" + *name;
    // A named item that is missing or a link is no failure: with the name "Tool.app" and only
    // "Other.app" on the image, the scan below returns "Other.app". A named item is not compared
    // with the suffix.
    if (isRealEntry(named)) return named;
  }
  // Byte order, as the Mac's file system lists names.
  const auto names = qx_folder_names(mountPoint);
  if (!names) return std::nullopt;
  for (const auto& entry : *names) {
    // Dot entries are the volume's housekeeping, such as .DS_Store or .Trashes, and must not be
    // taken for the folder to install.
    if (entry.starts_with(".") || !qx_is_utf8(entry)) continue;
    const std::string path = mountPoint + "/" + entry;
    if (!isRealEntry(path)) continue;
    // With the suffix ".app", the entries "Read Me.txt" and "Tool.app" give "Tool.app". Without a
    // suffix only a folder will do, and applications and packages are passed over although bundles
    // are folders too.
    if (suffix) {
      if (entry.ends_with(*suffix)) return path;
    } else if (qx_is_folder(path) && !entry.ends_with(".app") && !entry.ends_with(".pkg")) {
      return path;
    }
  }
  return std::nullopt;
}

// On success the caller owns the mount and must pass the returned path to detach. The error text
// is written only on failure.
std::optional<std::string> NVInstaller::attach(const std::string& dmg, const std::string& folder,
                                               std::string& error) {
  std::string output;
  // The image is mounted read-only at a random place below folder, so the path is known only from
  // the property list the tool prints.
  const int status = run({"/usr/bin/hdiutil", "attach", dmg, "-readonly", "-nobrowse", "-noverify",
                          "-noautoopen", "-mountrandom", folder, "-plist"},
                         &output);
  // Exit status 0 is not enough: output that yields no mount point also counts as a failure.
  auto mountPoint = status == 0 ? NVAttachedMountPoint(output) : std::nullopt;
  if (!mountPoint) error = QXFormat("the disk image did not open: %@", {last_line(output)});
  return mountPoint;
}

// A plain detach can fail while something still uses the volume, so a forced one follows. Its
// result is dropped, and a failed detach therefore does not change the outcome of the
// installation.
void NVInstaller::detach(const std::string& mountPoint) {
  if (run({"/usr/bin/hdiutil", "detach", mountPoint, "-quiet"}, nullptr) != 0)
    runBestEffort({"/usr/bin/hdiutil", "detach", mountPoint, "-quiet", "-force"});
}

// A null result means installed, and a string is the reason it was not; the install methods and
// put share this convention. A missing kind becomes an empty one and ends in the refusal at the
// bottom.
std::optional<std::string> NVInstaller::installFrom(const std::string& mountPoint,
                                                    const NVPackageRef& package,
                                                    const std::optional<std::string>& dest,
                                                    const std::optional<std::string>& old) {
  const std::string kind = package->kind().value_or("");
  if (kind == "pkg") return installPackage(mountPoint, package);
  if (kind == "app" || kind == "folder") {
    // The window always names where an application or folder goes.
    if (!dest || dest->empty()) return "no destination was given";
    if (kind == "app") return installApp(mountPoint, package, *dest, old);
    return installFolder(mountPoint, package, *dest, old);
  }
  return QXFormat(
      "this version of Norvane cannot install a package of the kind \"%@\": update it first",
      {kind});
}

std::optional<std::string> NVInstaller::installApp(const std::string& mountPoint,
                                                   const NVPackageRef& package,
                                                   const std::string& dest,
                                                   const std::optional<std::string>& old) {
  const auto item = top_item(mountPoint, package->appName(), ".app");
  if (!item) return "the disk image holds no application";
  // The identifier is compared before anything is copied, because top_item may have fallen back to
  // an application of another name. Without an identifier in the install record the check is left
  // out.
  const auto bundle = qxString(package->install(), "bundle");
  if (bundle && !bundle->empty() && NVBundleIdentifier(*item) != *bundle)
    return QXFormat("the application on the disk image is not %@", {*bundle});
  say(QXFormat("Installing %@", {package->title()}), package, -1);
  // Nothing is kept from the old copy. The true marks a bundle, so the version goes before the
  // extension in the Trash: "Tool.app" with old version 1.2 becomes "Tool 1.2.app".
  return put(*item, dest, {}, "root:admin", old, true, package);
}

std::optional<std::string> NVInstaller::installFolder(const std::string& mountPoint,
                                                      const NVPackageRef& package,
                                                      const std::string& dest,
                                                      const std::optional<std::string>& old) {
  const auto item = top_item(mountPoint, package->folderName(), std::nullopt);
  if (!item) return "the disk image holds no folder";
  say(QXFormat("Installing %@", {package->title()}), package, -1);
  // A folder placed by root is given to the user who runs the installer: user ID 501 gives
  // "501:admin". When put works as the user, this value is not used.
  const std::string owner = QXPrintf("%d:admin", static_cast<int>(getuid()));
  // The false keeps a dot in the folder's name from being read as an extension: "Tools 2.0" with
  // old version 1.9 goes to the Trash as "Tools 2.0 1.9".
  return put(*item, dest, package->keepPaths(), owner, old, false, package);
}

std::optional<std::string> NVInstaller::installPackage(const std::string& mountPoint,
                                                       const NVPackageRef& package) {
  const auto item = top_item(mountPoint, std::nullopt, ".pkg");
  if (!item) return "the disk image holds no Installer package";
  // Rights are asked for only once a package was found, so an image without one brings up no
  // password request. The call must precede runAsRoot, which fails without the rights stored here.
  if (auto refusal = authorize(package)) return refusal;
  say(QXFormat("Installing %@ with Tiger's Installer", {package->title()}), package, -1);
  std::string output;
  if (runAsRoot(host::PKG_SCRIPT, {*item}, &output) == 0) return std::nullopt;
  return QXFormat("the Installer stopped: %@", {last_line(output)});
}
