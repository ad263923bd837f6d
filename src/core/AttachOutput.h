// What the disk image tool prints for "attach ... -plist": its property list
// may follow other text (progress lines), and names the attached entities,
// of which the first one with a mount point is the volume.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The "mount-point" of the first entity in "system-entities", in array
// order, whose "mount-point" is a non-empty string; the property list is the
// text from the first "<?xml" to the end of the last "</plist>". None when
// that slice is missing or holds no such entity.
std::optional<std::string> NVAttachedMountPoint(std::string_view output);
