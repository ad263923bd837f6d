// What a folder tree holds, for comparing two trees in tests.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <ostream>
#include <string>

struct TreeItem {
  char type = '?';      // 'd' folder, 'f' file, 'l' symbolic link
  mode_t mode = 0;      // permission bits
  std::string content;  // a file's bytes or a link's target
  time_t modified = 0;  // whole seconds
  bool operator==(const TreeItem&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TreeItem& item);

// Every item under root by its path relative to root (root itself left out).
// Links are not followed.
std::map<std::string, TreeItem> snapshotTree(const std::string& root);
