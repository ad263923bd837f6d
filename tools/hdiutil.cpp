// Stand-in for the Mac's disk image tool. "attach" unpacks an image into a
// new random folder that stands for the mounted volume, read-only for
// everyone else as a mounted image is (mode 555, no write bit for group or
// others anywhere inside); "detach" removes such a folder again, and nothing
// else.
#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ArchiveExtract.h"
#include "AttachPlist.h"
#include "ClosedToOthers.h"
#include "ImageFormat.h"
#include "MountMarker.h"
#include "QXFileSystem.h"
#include "RemoveTree.h"
#include "ResolvedPath.h"
#include "UdifImage.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr mode_t kReadOnlyFolder = 0555;

int usage() {
  std::fputs(
      "Usage: hdiutil attach IMAGE [-readonly] [-nobrowse] [-noverify] [-noautoopen] "
      "-mountrandom DIR -plist\n"
      "       hdiutil detach MOUNTPOINT [-quiet] [-force]\n",
      stderr);
  return kUsageStatus;
}

int failed(const char* verb, const std::string& reason) {
  std::fprintf(stderr, "hdiutil: %s failed - %s\n", verb, reason.c_str());
  return 1;
}

std::optional<std::string> unpackIso(const std::string& image, const std::string& folder) {
  const ArchiveReader reader(archive_read_new());
  archive_read_support_format_iso9660(reader.get());
  if (archive_read_open_filename(reader.get(), image.c_str(), 1 << 20) != ARCHIVE_OK)
    return archiveReason(reader.get());
  ExtractRules rules;
  rules.asImage = true;
  // The mount point is root's alone when attach runs as root; on a path that
  // no one else can change, nothing but the image's entries changes its tree.
  rules.privateFolder = geteuid() == 0 && qx_root_alone_controls(folder).has_value();
  rules.leftOut = [](const std::string& name, const std::string& kind) {
    std::fprintf(stderr, "hdiutil: left out the %s %s\n", kind.c_str(), name.c_str());
  };
  return extractArchive(reader.get(), folder, rules);
}

std::optional<std::string> unpack(ImageFormat format, const std::string& image,
                                  const std::string& folder) {
  if (format == ImageFormat::Udif) return unpackUdif(image, folder);
  return unpackIso(image, folder);
}

// Makes the mount point under folder, fills it and prints the property list.
int attach(const std::string& image, const std::string& folder) {
  ImageFormat format = ImageFormat::Unrecognised;
  if (auto error = readImageFormat(image, format)) return failed("attach", *error);
  if (format == ImageFormat::Unrecognised) return failed("attach", "image not recognized");
  const auto real = qx_real_path(folder);
  if (!real) return failed("attach", folder + ": " + std::strerror(errno));
  std::string mountPoint = (*real == "/" ? "" : *real) + "/dmg.XXXXXX";
  if (!mkdtemp(mountPoint.data())) return failed("attach", std::strerror(errno));
  auto error = writeMountMarker(mountPoint);
  // mkdtemp made the mount point this process's alone until it is closed.
  if (!error) error = unpack(format, image, mountPoint);
  if (!error) error = closeToOthers(mountPoint);
  struct stat st {};
  if (!error &&
      (chmod(mountPoint.c_str(), kReadOnlyFolder) != 0 || stat(mountPoint.c_str(), &st) != 0))
    error = mountPoint + ": " + std::strerror(errno);
  if (error) {
    // The attach has failed already; its reason is the one to report.
    static_cast<void>(removeTree(mountPoint));
    unlink(mountMarkerPath(mountPoint).c_str());
    return failed("attach", *error);
  }
  std::fputs(attachPlist(format, mountPoint, st.st_ino).c_str(), stdout);
  return 0;
}

int detach(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return failed("detach", std::strerror(errno));
  const auto mountPoint = attachedMount(path);
  if (!mountPoint) return failed("detach", "not a mounted disk image");
  if (auto error = removeTree(*mountPoint)) return failed("detach", *error);
  unlink(mountMarkerPath(*mountPoint).c_str());
  return 0;
}

int attachCommand(const std::vector<std::string>& args) {
  static const std::set<std::string> ignored = {"-readonly", "-nobrowse", "-noverify",
                                                "-noautoopen"};
  std::string image;
  std::string folder;
  bool plist = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-mountrandom" && i + 1 < args.size() && folder.empty())
      folder = args[++i];
    else if (args[i] == "-plist")
      plist = true;
    else if (ignored.contains(args[i]))
      continue;
    else if (args[i].starts_with("-") || !image.empty())
      return usage();
    else
      image = args[i];
  }
  if (image.empty() || folder.empty() || !plist) return usage();
  return attach(image, folder);
}

int detachCommand(const std::vector<std::string>& args) {
  std::string mountPoint;
  for (const auto& arg : args) {
    if (arg == "-quiet" || arg == "-force") continue;
    if (arg.starts_with("-") || !mountPoint.empty()) return usage();
    mountPoint = arg;
  }
  if (mountPoint.empty()) return usage();
  return detach(mountPoint);
}

}  // namespace

int main(int argc, char** argv) {
  useUtf8FileNames();
  if (argc < 2) return usage();
  const std::string verb = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (verb == "attach") return attachCommand(args);
  if (verb == "detach") return detachCommand(args);
  return usage();
}
