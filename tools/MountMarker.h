// The proof that a folder is an image attached by this tool: a marker file
// beside the folder ("DIR/.dmg.XXXXXX.attached" for "DIR/dmg.XXXXXX") that
// names the folder's device and inode, so that a folder put in its place later
// does not pass.
#pragma once

#include <optional>
#include <string>

// Writes the marker for mountPoint, which must exist. Answers none or the reason.
std::optional<std::string> writeMountMarker(const std::string& mountPoint);

// True when mountPoint is a real folder (no symbolic link) whose marker
// matches it.
bool isMarkedMount(const std::string& mountPoint);

// The marker's path for mountPoint.
std::string mountMarkerPath(const std::string& mountPoint);
