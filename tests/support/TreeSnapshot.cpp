/*
 * Walks a tree and records each entry by relative path, so that two maps compare equal when their
 * trees match.
 */
#include "TreeSnapshot.h"

#include <sys/stat.h>

#include <filesystem>

#include "TempDir.h"

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& out, const TreeItem& item) {
  // Shows the mode in octal, then returns the stream to decimal.
  return out << item.type << " " << std::oct << item.mode << std::dec << " " << item.modified
             << " \"" << item.content << "\"";
}

std::map<std::string, TreeItem> snapshotTree(const std::string& root) {
  std::map<std::string, TreeItem> items;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a link itself, not its target.
    lstat(entry.path().c_str(), &st);
    TreeItem item;
    // Drops the file type bits: 0100644 becomes 0644.
    item.mode = st.st_mode & 07777;
    item.modified = st.st_mtime;
    if (S_ISDIR(st.st_mode)) {
      item.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      item.type = 'l';
      item.content = fs::read_symlink(entry.path()).string();
    } else {
      // Anything neither folder nor link is read as a file.
      item.type = 'f';
      item.content = readFile(entry.path());
    }
    items[entry.path().lexically_relative(root).string()] = item;
  }
  return items;
}
