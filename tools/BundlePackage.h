// Installer packages in Tiger's bundle form: NAME.pkg/Contents/Info.plist,
// Contents/Archive.pax.gz and scripts in Contents/Resources.
#pragma once

#include <optional>
#include <string>

#include "PackageComponent.h"

// Reads the bundle package at path for an install onto the Mac root target.
// The receipt is the package folder without its payload. Answers none, or
// the reason the package cannot be installed.
[[nodiscard]] std::optional<std::string> readBundlePackage(const std::string& path,
                                                           const std::string& target,
                                                           PackageComponent& component);
