// A temporary folder removed with all it holds when its owner goes away.
#pragma once

#include <optional>
#include <string>

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes a new folder named after prefix in $TMPDIR (or /tmp). Answers none
  // or the reason it could not.
  [[nodiscard]] std::optional<std::string> make(const std::string& prefix);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
