/*
 * Unpacks a libarchive reader onto disk, rewriting each entry's names to resolved paths relative
 * to a root before anything is written. extractArchive resolves folder and root, makes the root
 * the working folder and sets up a disk writer; extractEntries then puts each header through
 * admitEntry, which refuses, drops or rewrites it, and copies the data of those kept. One
 * InsideResolver serves the whole loop, so it has to forget what it knows once a link is written.
 * The names given to the writer are relative, so the working folder must stay the root until the
 * writer is done.
 */
#include "ArchiveExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "QXDescriptor.h"
#include "ResolvedPath.h"

namespace {

struct ArchiveWriteFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

// Changes the working folder for as long as it lives; extraction names are
// relative, so libarchive's refusal of absolute names can stay on.
class WorkingFolder {
 public:
  // The way back is opened first, and without it chdir is not tried; this rests on previous_ being
  // declared before entered_. The working folder belongs to the whole process, so other threads
  // see the change too.
  explicit WorkingFolder(const std::string& folder)
      : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        entered_(previous_ && chdir(folder.c_str()) == 0) {}
  ~WorkingFolder() {
    // Going back by descriptor works even if the earlier folder has been renamed meanwhile.
    if (entered_) [[maybe_unused]]
      const int ignored = fchdir(previous_.get());
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  bool entered() const { return entered_; }

 private:
  QXDescriptor previous_;
  bool entered_;
};

// The kind of an entry that a mounted image does not give, or none.
const char* specialKind(mode_t type) {
  switch (type) {
    case AE_IFBLK:
      return "block device";
    case AE_IFCHR:
      return "character device";
    case AE_IFIFO:
      return "FIFO";
    case AE_IFSOCK:
      return "socket";
    default:
      return nullptr;
  }
}

// The entry "./" (or ".") names the folder itself.
bool isFolderItself(const std::string& name) { return name.empty() || name == "."; }

// Where name (as the archive gives it) goes, relative to root; none when it
// leads outside root or names the folder itself.
std::optional<std::string> placedName(const char* name, InsideResolver& resolver,
                                      const std::string& prefix, bool followLast) {
  // With prefix "Applications", "./Foo/bar" becomes "Foo/bar" and then "Applications/Foo/bar"
  // before the links on its way are resolved. The ".." check comes before the prefix, so a name
  // cannot climb out of the prefix by its own steps.
  auto inside = insideName(name);
  if (!inside || isFolderItself(*inside)) return std::nullopt;
  if (!prefix.empty()) inside = prefix + "/" + *inside;
  return resolver.resolve(*inside, followLast);
}

std::optional<std::string> copyData(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    // Each block comes with its offset, which is passed on to the writer, so gaps in a sparse file
    // need no data of their own.
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return std::nullopt;
    // libarchive's codes fall as things get worse (ARCHIVE_WARN is -20, ARCHIVE_FAILED -25,
    // ARCHIVE_FATAL -30), so this test lets warnings pass and stops at real failures.
    if (status < ARCHIVE_WARN) return archiveReason(reader);
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
      return archiveReason(writer);
  }
}

std::optional<std::string> extractEntries(archive* reader, archive* writer, const std::string& root,
                                          const std::string& prefix, const ExtractRules& rules) {
  InsideResolver resolver(root);
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status < ARCHIVE_WARN) return archiveReason(reader);
    bool keep = false;
    if (auto error = admitEntry(entry, resolver, prefix, rules, keep)) return error;
    // Data of an entry left out needs no reading here: the next call for a header skips it.
    if (!keep) continue;
    const int written = archive_write_header(writer, entry);
    // A link written into the tree may change where a folder on the way leads.
    if (archive_entry_filetype(entry) == AE_IFLNK) resolver.forget();
    if (written < ARCHIVE_WARN) return archiveReason(writer);
    if (archive_entry_size(entry) > 0)
      if (auto error = copyData(reader, writer)) return error;
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) return archiveReason(writer);
  }
}

// folder's path relative to root, both resolved ("" for root itself).
std::string relativeTo(const std::string& folder, const std::string& root) {
  // Holds only for a folder inside root, which extractArchive checks first; no longer than root
  // then means root itself. For "/Volumes/Mac" (12 characters) and "/Volumes/Mac/Applications",
  // substr(13) gives "Applications"; the root "/" has no further slash to skip.
  if (folder.size() <= root.size()) return "";
  return folder.substr(root == "/" ? 1 : root.size() + 1);
}

}  // namespace

std::optional<std::string> insideName(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  // Tested after the "./" steps are gone, because ".//etc" turns into "/etc" only then.
  if (name.starts_with("/")) return std::nullopt;
  // Compares whole steps, so "a..b" passes, while "a/../b" is refused at its second step (start 2,
  // end 4). At the last step find gives npos, which min cuts to the length, and start then passes
  // the end.
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(name);
}

void useUtf8FileNames() {
  // Only the character type is changed, so number and message formats stay as they were; without
  // C.UTF-8 the environment's locale is taken.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
}

std::string archiveReason(archive* a) {
  // Null when no error text is recorded, and a std::string must not be made from null.
  const char* reason = archive_error_string(a);
  return reason ? reason : "unknown error";
}

std::optional<std::string> admitEntry(archive_entry* entry, const std::string& root,
                                      const std::string& prefix, const ExtractRules& rules,
                                      bool& keep) {
  InsideResolver resolver(root);
  return admitEntry(entry, resolver, prefix, rules, keep);
}

std::optional<std::string> admitEntry(archive_entry* entry, InsideResolver& resolver,
                                      const std::string& prefix, const ExtractRules& rules,
                                      bool& keep) {
  // Cleared first, so that each early return leaves the entry out; none with keep false means "go
  // on without it", while a reason ends the unpacking.
  keep = false;
  const char* raw = archive_entry_pathname(entry);
  if (!raw || !*raw) return "an entry's name cannot be read";
  // A copy, because setting the pathname below may free the text raw points to, and the hard link
  // message still needs the name.
  const std::string shown = raw;
  const auto name = insideName(shown);
  if (!name) return "the entry " + shown + " leads outside the target";
  if (isFolderItself(*name)) return std::nullopt;
  const mode_t type = archive_entry_filetype(entry);
  if (const char* kind = specialKind(type); kind && rules.asImage) {
    if (rules.leftOut) rules.leftOut(*name, kind);
    return std::nullopt;
  }
  // Only a folder entry asks for a link at its last step to be followed; for other kinds the name
  // stands for the link itself.
  const auto placed = placedName(raw, resolver, prefix, type == AE_IFDIR);
  if (!placed) return "the entry " + shown + " leads outside the target";
  archive_entry_set_pathname(entry, placed->c_str());
  // A hard link's target is a name in the archive too, so it needs the same prefix and resolving
  // as the entry's own name.
  if (const char* link = archive_entry_hardlink(entry)) {
    const auto linkPlaced = placedName(link, resolver, prefix, false);
    if (!linkPlaced) return "the hard link " + shown + " leads outside the target";
    archive_entry_set_hardlink(entry, linkPlaced->c_str());
  }
  if (rules.asImage)
    archive_entry_set_perm(entry, archive_entry_perm(entry) & ~(S_ISUID | S_ISGID));
  keep = true;
  return std::nullopt;
}

std::optional<std::string> extractArchive(archive* reader, const std::string& folder,
                                          const ExtractRules& rules) {
  const auto realFolder = qx_real_path(folder);
  if (!realFolder) return folder + ": " + std::strerror(errno);
  const auto realRoot = rules.root.empty() ? realFolder : qx_real_path(rules.root);
  if (!realRoot) return rules.root + ": " + std::strerror(errno);
  // Must come before relativeTo, which cuts by length alone and would make a wrong prefix from an
  // unrelated folder.
  if (!isInside(*realFolder, *realRoot)) return folder + " lies outside " + rules.root;
  // Declared before writer and so destroyed after it: the writer is freed while its relative names
  // still start at the root.
  const WorkingFolder working(*realRoot);
  if (!working.entered()) return *realRoot + ": " + std::strerror(errno);
  std::unique_ptr<archive, ArchiveWriteFree> writer(archive_write_disk_new());
  int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
  if (!rules.privateFolder) flags |= ARCHIVE_EXTRACT_SECURE_SYMLINKS;
  if (rules.owners) flags |= ARCHIVE_EXTRACT_OWNER;
  archive_write_disk_set_options(writer.get(), flags);
  archive_write_disk_set_standard_lookup(writer.get());
  auto error =
      extractEntries(reader, writer.get(), *realRoot, relativeTo(*realFolder, *realRoot), rules);
  // Closing sets the folder modes and times that libarchive puts off until the contents are in. It
  // stands first in the condition so that it runs after a failure too, but the earlier reason is
  // the one kept.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN && !error)
    error = archiveReason(writer.get());
  return error;
}
