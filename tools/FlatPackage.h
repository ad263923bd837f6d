// Installer packages in the flat form: a xar archive holding PackageInfo,
// Payload and Scripts, either at its top or in component folders NAME.pkg/.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PackageComponent.h"

// Reads the flat package at path: its components in the order the archive
// lists them, with their scripts unpacked under scratch. Receipts are written
// in Tiger's form, Contents/Info.plist with the identifier and version.
// Answers none, or the reason the package cannot be installed.
[[nodiscard]] std::optional<std::string> readFlatPackage(const std::string& path,
                                                         const std::string& scratch,
                                                         std::vector<PackageComponent>& components);
