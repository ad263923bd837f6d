// The Mac's system tools on this host. The disk image tool, the Installer
// and the copy tool are stand-ins in the bundle's Resources/tools; every
// other tool a script or the installer names is at its Mac path here too.
//
// The stand-ins' paths vary with the bundle, so root scripts never carry
// them in their text: they read them, and the Mac root, from environment
// values of the root shell (NORVANE_DITTO, NORVANE_INSTALLER,
// NORVANE_HDIUTIL, NORVANE_ROOT).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The bundle this program belongs to: the running executable's, else (a
// program outside any bundle, such as a test) the folder NORVANE_BUNDLE
// names; "" when neither.
std::string bundleFolder();

// The host path of the Mac tool macTool ("/usr/bin/ditto"): its stand-in
// for the three tools above, else macTool itself.
std::string toolPath(std::string_view macTool);

// The root shell's environment entries: NORVANE_ROOT with the Mac root and
// one NORVANE_ value per stand-in with its path.
std::vector<std::string> rootScriptEnvironment();
// The same with macRoot as the Mac root.
std::vector<std::string> rootScriptEnvironment(std::string_view macRoot);

}  // namespace host
