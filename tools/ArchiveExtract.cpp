#include "ArchiveExtract.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "QXDescriptor.h"

namespace {

struct ArchiveWriteFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

// Changes the working folder for as long as it lives; extraction names are
// relative, so libarchive's refusal of absolute names can stay on.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder)
      : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        entered_(previous_ && chdir(folder.c_str()) == 0) {}
  ~WorkingFolder() {
    if (entered_) [[maybe_unused]] const int ignored = fchdir(previous_.get());
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  bool entered() const { return entered_; }

 private:
  QXDescriptor previous_;
  bool entered_;
};

std::optional<std::string> checkEntry(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (!raw || !*raw) return "an entry's name cannot be read";
  const std::string shown = raw;
  const auto name = insideName(shown);
  if (!name) return "the entry " + shown + " leads outside the target";
  archive_entry_set_pathname(entry, name->c_str());
  if (const char* link = archive_entry_hardlink(entry)) {
    const auto linkName = insideName(link);
    if (!linkName) return "the hard link " + shown + " leads outside the target";
    archive_entry_set_hardlink(entry, linkName->c_str());
  }
  return std::nullopt;
}

std::optional<std::string> copyData(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status < ARCHIVE_WARN) return archiveReason(reader);
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
      return archiveReason(writer);
  }
}

// The entry "./" (or ".") names the folder itself.
bool isFolderItself(const std::string& name) { return name.empty() || name == "."; }

std::optional<std::string> extractEntries(archive* reader, archive* writer) {
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status < ARCHIVE_WARN) return archiveReason(reader);
    if (auto error = checkEntry(entry)) return error;
    if (isFolderItself(archive_entry_pathname(entry))) continue;
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) return archiveReason(writer);
    if (archive_entry_size(entry) > 0)
      if (auto error = copyData(reader, writer)) return error;
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) return archiveReason(writer);
  }
}

}  // namespace

std::optional<std::string> insideName(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  if (name.starts_with("/")) return std::nullopt;
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(name);
}

void useUtf8FileNames() {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
}

std::string archiveReason(archive* a) {
  const char* reason = archive_error_string(a);
  return reason ? reason : "unknown error";
}

std::optional<std::string> extractArchive(archive* reader, const std::string& folder,
                                          bool withOwners) {
  const WorkingFolder working(folder);
  if (!working.entered()) return folder + ": " + std::strerror(errno);
  std::unique_ptr<archive, ArchiveWriteFree> writer(archive_write_disk_new());
  int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
  if (withOwners) flags |= ARCHIVE_EXTRACT_OWNER;
  archive_write_disk_set_options(writer.get(), flags);
  archive_write_disk_set_standard_lookup(writer.get());
  auto error = extractEntries(reader, writer.get());
  if (archive_write_close(writer.get()) < ARCHIVE_WARN && !error)
    error = archiveReason(writer.get());
  return error;
}
