// Opening the archives inside packages: payloads (gzip'd cpio or pax) and
// script archives, from a file or from an entry of an enclosing archive.
#pragma once

#include <optional>
#include <string>

#include "ArchiveExtract.h"

// How a payload is unpacked into a folder of the target root: owners are
// kept when running as root, and links may lead anywhere inside the root.
ExtractRules payloadRules(const std::string& root);

// A reader for the compressed cpio or tar archive in the file at path; on
// failure a null reader and the reason in error.
ArchiveReader openPayloadFile(const std::string& path, std::string& error);

// A reader for the compressed cpio or tar archive that is the data of
// outer's current entry; outer must outlive it. On failure a null reader and
// the reason in error.
ArchiveReader openPayloadEntry(archive* outer, std::string& error);
