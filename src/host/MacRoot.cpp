#include "host/MacRoot.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace host {

std::string macRoot() {
  const char* env = std::getenv("NORVANE_ROOT");
  std::string root = (env && *env) ? env : "/";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string macPath(std::string_view macAbsolute) {
  return macRoot() + std::string(macAbsolute);
}

std::string rootRelative(std::string_view hostPath) {
  const std::string root = macRoot();
  if (root.empty()) return std::string(hostPath);
  if (hostPath == root) return "/";
  if (hostPath.size() > root.size() && hostPath.substr(0, root.size()) == root &&
      hostPath[root.size()] == '/')
    return std::string(hostPath.substr(root.size()));
  return std::string(hostPath);
}

namespace {

// path without trailing slashes; "/" stays "/".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string homeFolderAsGiven() {
  if (const char* env = std::getenv("HOME"); env && *env) return env;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

std::string homeFolder() { return withoutTrailingSlash(homeFolderAsGiven()); }

}  // namespace host
