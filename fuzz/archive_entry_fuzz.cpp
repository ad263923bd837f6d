// Archive entries from packages and disk images: whatever an archive says, an
// entry the checks admit lands inside its root, and as a disk image's entry
// it carries no set-id bit and is no device file, FIFO or socket.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ArchiveExtract.h"
#include "ResolvedPath.h"

namespace {

constexpr int kEntryLimit = 256;

struct EntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// An empty folder that stands for the root entries are placed under.
const std::string& emptyRoot() {
  static const std::string root = [] {
    std::string pattern = "/tmp/archive-entry-fuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return qx_real_path(pattern).value_or("");
  }();
  return root;
}

bool staysInside(const char* name) {
  if (!name || !*name) return false;
  const std::string path = "/" + std::string(name) + "/";
  return path != "/./" && path.find("/../") == std::string::npos && name[0] != '/';
}

// What libarchive makes as a device file, FIFO or socket (an unknown type
// becomes a regular file, a hard link takes its target's).
bool isSpecialType(mode_t type) {
  return type == AE_IFBLK || type == AE_IFCHR || type == AE_IFIFO || type == AE_IFSOCK;
}

void admitAndCheck(archive_entry* entry, const ExtractRules& rules) {
  bool keep = false;
  if (admitEntry(entry, emptyRoot(), "", rules, keep) || !keep) return;
  if (!staysInside(archive_entry_pathname(entry))) std::abort();
  const char* link = archive_entry_hardlink(entry);
  if (link && !staysInside(link)) std::abort();
  if (!rules.asImage) return;
  if ((archive_entry_perm(entry) & (S_ISUID | S_ISGID)) != 0) std::abort();
  if (isSpecialType(archive_entry_filetype(entry))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ArchiveReader reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_cpio(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_iso9660(reader.get());
  archive_read_support_format_xar(reader.get());
  if (archive_read_open_memory(reader.get(), data, size) != ARCHIVE_OK) return 0;
  ExtractRules image;
  image.asImage = true;
  const ExtractRules payload;
  archive_entry* entry = nullptr;
  for (int count = 0; count < kEntryLimit; ++count) {
    if (archive_read_next_header(reader.get(), &entry) < ARCHIVE_WARN) break;
    const std::unique_ptr<archive_entry, EntryFree> copy(archive_entry_clone(entry));
    admitAndCheck(entry, payload);
    admitAndCheck(copy.get(), image);
  }
  return 0;
}
