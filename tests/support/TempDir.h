// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>
#include <string_view>

class TempDir {
 public:
  TempDir();
  // A temporary folder inside parent instead of the system's.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with relative.
  std::string operator/(std::string_view relative) const;
  // Writes content to relative, making the folders on the way.
  std::string write(std::string_view relative, std::string_view content, int mode = 0644) const;

 private:
  std::string path_;
};

// The bytes of the file at path; empty when it cannot be read.
std::string readFile(const std::string& path);
