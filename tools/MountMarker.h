// The proof that a folder is an image attached by this tool: a marker file
// beside the folder ("DIR/.dmg.XXXXXX.attached" for "DIR/dmg.XXXXXX") that
// names the folder's device and inode, so that a folder put in its place later
// does not pass. The marker is made new, never through a link, so that a
// shared mounts folder such as /tmp cannot redirect it.
#pragma once

#include <optional>
#include <string>

// Writes the marker for mountPoint, a folder just made by attach in a
// resolved parent. Answers none or the reason (also when something already
// has the marker's name).
[[nodiscard]] std::optional<std::string> writeMountMarker(const std::string& mountPoint);

// The resolved path of the folder that path names when attach made it: a
// real folder named as attach names them, directly in its parent, with a
// matching marker, and with no attached image around that marker (an
// image's own contents prove nothing). None for anything else.
std::optional<std::string> attachedMount(const std::string& path);

// The marker's path for mountPoint.
std::string mountMarkerPath(const std::string& mountPoint);
