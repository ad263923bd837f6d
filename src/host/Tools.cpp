#include "host/Tools.h"

#include <cstdlib>

#include "QXBundle.h"
#include "host/MacRoot.h"

namespace host {

namespace {

struct StandIn {
  std::string_view macPath;
  std::string_view name;         // in Resources/tools
  std::string_view environment;  // the root shell's variable
};

constexpr StandIn kStandIns[] = {
    {"/usr/bin/hdiutil", "hdiutil", "NORVANE_HDIUTIL"},
    {"/usr/sbin/installer", "installer", "NORVANE_INSTALLER"},
    {"/usr/bin/ditto", "ditto", "NORVANE_DITTO"},
};

std::string standInPath(const StandIn& tool) {
  return bundleFolder() + "/Contents/Resources/tools/" + std::string(tool.name);
}

}  // namespace

std::string bundleFolder() {
  if (const QXBundle* running = QXBundle::main()) return running->folder();
  // getenv answers null for an unset variable, which must not reach std::string.
  const char* named = std::getenv("NORVANE_BUNDLE");
  return named ? named : "";
}

std::string toolPath(std::string_view macTool) {
  // Only the full Mac path matches; "ditto" alone comes back unchanged.
  for (const auto& tool : kStandIns)
    if (tool.macPath == macTool) return standInPath(tool);
  return std::string(macTool);
}

std::vector<std::string> rootScriptEnvironment() { return rootScriptEnvironment(macRoot()); }

std::vector<std::string> rootScriptEnvironment(std::string_view macRoot) {
  // An empty root means "/", so the slash is put back for scripts that pass the value on as an
  // argument.
  std::vector<std::string> entries{"NORVANE_ROOT=" +
                                   (macRoot.empty() ? std::string("/") : std::string(macRoot))};
  for (const auto& tool : kStandIns)
    entries.push_back(std::string(tool.environment) + "=" + standInPath(tool));
  return entries;
}

}  // namespace host
