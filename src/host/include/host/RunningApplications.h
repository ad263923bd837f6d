// The running applications, as a Mac's workspace lists them: here, the
// processes whose executable lies inside a bundle's Contents/MacOS, each
// named by that bundle's identifier.
#pragma once

#include <string>
#include <vector>

namespace host {

// The CFBundleIdentifier of every bundle whose Contents/MacOS holds the
// executable of a running process, each once, in no set order. Processes
// that cannot be looked at (another user's), and bundles without an
// identifier, are passed over.
std::vector<std::string> runningApplications();

// The bundle folder (the ".app" folder) around the executable at path when
// path lies in a bundle's Contents/MacOS, else "".
std::string bundleOfExecutable(const std::string& path);

}  // namespace host
