#include "ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "RemoveTree.h"

ScratchFolder::~ScratchFolder() {
  if (!path_.empty()) removeTree(path_);
}

std::optional<std::string> ScratchFolder::make(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(pattern.data())) return pattern + ": " + std::strerror(errno);
  path_ = pattern;
  return std::nullopt;
}
