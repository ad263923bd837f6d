#include "ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "RemoveTree.h"

ScratchFolder::~ScratchFolder() {
  // What cannot be removed stays in the temporary folder; nothing waits on it.
  if (!path_.empty()) static_cast<void>(removeTree(path_));
}

std::optional<std::string> ScratchFolder::make(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(pattern.data())) return pattern + ": " + std::strerror(errno);
  path_ = pattern;
  return std::nullopt;
}
