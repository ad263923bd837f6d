/*
 * Finds an application bundle and answers questions about its Info.plist and resources. The string
 * values are read once at construction, while resource looks at the disk on each call.
 */
#include "QXBundle.h"

#include <unistd.h>

#include "QXFileSystem.h"
#include "QXPlist.h"

namespace {

// The string values of the dictionary in the Info.plist at path.
std::map<std::string, std::string, std::less<>> readStringValues(const std::string& path) {
  std::map<std::string, std::string, std::less<>> values;
  const qxplist::Plist root = qxplist::readDictionary(path);
  qxplist::forEachItem(root.get(), [&values](const std::string& key, void* value) {
    // emplace keeps the first value if a key comes twice.
    if (auto text = qxplist::stringOf(value)) values.emplace(key, std::move(*text));
  });
  return values;
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> runningBundleFolder() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the count n.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const std::string macos = parentOf(std::string(buf, static_cast<size_t>(n)));
  const std::string contents = parentOf(macos);
  // For /opt/X.app/Contents/MacOS/x, macos is /opt/X.app/Contents/MacOS and contents is
  // /opt/X.app/Contents, which makes the bundle's folder /opt/X.app.
  if (!macos.ends_with("/Contents/MacOS") || !qx_is_file(contents + "/Info.plist"))
    return std::nullopt;
  return parentOf(contents);
}

}  // namespace

QXBundle::QXBundle(std::string folder)
    : folder_(std::move(folder)), info_(readStringValues(infoPlistOf(folder_))) {}

const QXBundle* QXBundle::main() {
  // A static local is initialised once even with several threads calling, and finding no bundle is
  // remembered too.
  static const std::optional<QXBundle> running = [] {
    const auto folder = runningBundleFolder();
    return folder ? std::optional<QXBundle>(QXBundle(*folder)) : std::nullopt;
  }();
  return running ? &*running : nullptr;
}

std::string QXBundle::infoPlistOf(std::string_view folder) {
  return std::string(folder) + "/Contents/Info.plist";
}

std::optional<std::string> QXBundle::info(std::string_view key) const {
  // std::less<> in the map's type allows a lookup by string_view without building a string.
  const auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> QXBundle::resource(std::string_view name) const {
  std::string path = folder_ + "/Contents/Resources/" + std::string(name);
  if (!qx_is_file(path)) return std::nullopt;
  return path;
}
