// Recognising the kind of a disk image file by its signatures.
#pragma once

#include <optional>
#include <string>

enum class ImageFormat {
  Unrecognised,  // no image this tool reads
  Udif,          // the Mac's own disk image (a "koly" trailer), holding HFS+
  Iso9660,       // a CD image: ISO 9660 with Rock Ridge or Joliet, or an ISO/HFS or ISO/UDF hybrid
};

// Sets format to the format of the image at path; anything but a regular
// file is Unrecognised. Answers none, or the system's reason when the file
// cannot be read.
[[nodiscard]] std::optional<std::string> readImageFormat(const std::string& path,
                                                         ImageFormat& format);
