/*
 * Walks the numeric entries of /proc, follows each one's exe link, cuts the bundle folder out of
 * that path and reads the bundle's identifier. A process that fails a step is skipped, so one
 * ending during the walk does not stop it. Nothing is kept between calls.
 */
#include "host/RunningApplications.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "QXBundle.h"
#include "QXFileSystem.h"

namespace host {

namespace {

// The executable of process pid, or none when it cannot be read.
std::optional<std::string> executableOf(const std::string& pid) {
  std::string target(4096, '\0');
  const std::string link = "/proc/" + pid + "/exe";
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  // readlink does not report truncation, so a result filling all 4096 bytes may be cut short and
  // counts as unreadable.
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  return target;
}

bool isProcessNumber(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::string bundleOfExecutable(const std::string& path) {
  static const std::string marker = "/Contents/MacOS/";
  // The last marker counts, so an application nested inside another's MacOS folder gives the inner
  // bundle.
  const size_t at = path.rfind(marker);
  if (at == std::string::npos || at == 0) return "";
  // The executable must lie directly in MacOS: "/A.app/Contents/MacOS/x" gives "/A.app", but
  // "/A.app/Contents/MacOS/lib/x" gives "".
  if (path.find('/', at + marker.size()) != std::string::npos) return "";
  return path.substr(0, at);
}

std::vector<std::string> runningApplications() {
  std::vector<std::string> identifiers;
  for (const std::string& name : qx_folder_names("/proc").value_or(std::vector<std::string>{})) {
    if (!isProcessNumber(name)) continue;
    const std::optional<std::string> executable = executableOf(name);
    const std::string bundle = executable ? bundleOfExecutable(*executable) : "";
    if (bundle.empty()) continue;
    const std::optional<std::string> identifier = QXBundle(bundle).info("CFBundleIdentifier");
    if (identifier && !identifier->empty() &&
        std::find(identifiers.begin(), identifiers.end(), *identifier) == identifiers.end())
      identifiers.push_back(*identifier);
  }
  return identifiers;
}

}  // namespace host
