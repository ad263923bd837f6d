// The property list that "hdiutil attach -plist" prints.
#pragma once

#include <string>

#include "ImageFormat.h"

// The XML property list for an image of format attached at mountPoint:
// a dictionary whose "system-entities" array holds the whole disk and the
// mounted volume, each with "content-hint" and "dev-entry", the volume also
// with "mount-point". device numbers the "/dev/diskN" entries.
std::string attachPlist(ImageFormat format, const std::string& mountPoint, unsigned long device);
