/*
 * Makes a uniquely named folder with mkdtemp, writes and reads files by path, and deletes the tree
 * on destruction.
 */
#include "TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/norvane-test.XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into ec, because a destructor must not throw.
  std::error_code ec;
  // Read-only trees (attached images) must be made writable before removal.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string readFile(const std::string& path) {
  std::ostringstream bytes;
  // An unopened file has nothing to insert, so the result stays empty; so does that of an empty
  // file.
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

std::string TempDir::write(std::string_view relative, std::string_view content, int mode) const {
  const std::string path = *this / relative;
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  // Sets the exact mode whatever the umask. The stream above was a temporary, so the file is
  // already written and closed.
  chmod(path.c_str(), static_cast<mode_t>(mode));
  return path;
}
