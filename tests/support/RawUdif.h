// Disk images in the Mac's UDIF form, made from a raw volume for tests: one
// partition whose sectors are stored uncompressed, without checksums.
#pragma once

#include <string>

// Writes volume (whole 512-byte sectors) to path as a UDIF image that
// holds it. Answers false when the file cannot be written.
bool writeRawUdif(const std::string& volume, const std::string& path);
