#include "MountMarker.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string identity(const struct stat& st) {
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
}

}  // namespace

std::string mountMarkerPath(const std::string& mountPoint) {
  const auto slash = mountPoint.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : mountPoint.substr(0, slash);
  const std::string name = slash == std::string::npos ? mountPoint : mountPoint.substr(slash + 1);
  return parent + "/." + name + ".attached";
}

std::optional<std::string> writeMountMarker(const std::string& mountPoint) {
  struct stat st {};
  if (lstat(mountPoint.c_str(), &st) != 0) return mountPoint + ": " + std::strerror(errno);
  const std::string path = mountMarkerPath(mountPoint);
  std::ofstream marker(path, std::ios::binary | std::ios::trunc);
  marker << identity(st);
  marker.close();
  if (!marker) return path + ": " + std::strerror(errno);
  return std::nullopt;
}

bool isMarkedMount(const std::string& mountPoint) {
  struct stat st {};
  if (lstat(mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::ifstream marker(mountMarkerPath(mountPoint), std::ios::binary);
  std::ostringstream text;
  text << marker.rdbuf();
  return marker && text.str() == identity(st);
}
