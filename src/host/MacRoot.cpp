/*
 * Translates paths between the Mac's view and the host's, with the root read from NORVANE_ROOT at
 * each call; with root /mac, "/Applications" is "/mac/Applications".
 */
#include "host/MacRoot.h"

#include <cstdlib>

#include "QXFileSystem.h"

namespace host {

std::string macRoot() {
  const char* env = std::getenv("NORVANE_ROOT");
  // "/" loses its slash below, so no root means an empty prefix.
  std::string root = (env && *env) ? env : "/";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string macPath(std::string_view macAbsolute) { return macRoot() + std::string(macAbsolute); }

std::string rootRelative(std::string_view hostPath) {
  const std::string root = macRoot();
  if (root.empty()) return std::string(hostPath);
  if (hostPath == root) return "/";
  // The slash test keeps "/mac2/x" from counting as inside "/mac".
  if (hostPath.size() > root.size() && hostPath.substr(0, root.size()) == root &&
      hostPath[root.size()] == '/')
    return std::string(hostPath.substr(root.size()));
  return std::string(hostPath);
}

std::string homeFolder() { return qx_home_folder(); }

}  // namespace host
