#include "host/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "QXDescriptor.h"
#include "QXText.h"

namespace host {

namespace {

// Where the log goes; set once, before other threads start, then only read.
struct LogPlace {
  std::string file;  // empty: standard error only
  bool alsoStandardError = true;
};

LogPlace& place() {
  static LogPlace shared;
  return shared;
}

void writeAll(int fd, const std::string& text) {
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

std::string localTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &parts));
}

// Appends text to path, never following a link at it; false when it cannot.
bool append(const std::string& path, const std::string& text) {
  const QXDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return false;
  writeAll(file.get(), text);
  return true;
}

}  // namespace

void log(std::string_view line) {
  const LogPlace& to = place();
  if (to.file.empty()) {
    writeAll(STDERR_FILENO, std::string(line) + '\n');
    return;
  }
  std::string_view entry = line;
  while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.remove_suffix(1);
  const std::string escaped = qx_escape_controls(entry) + '\n';
  if (!append(to.file, localTime() + escaped) || to.alsoStandardError)
    writeAll(STDERR_FILENO, escaped);
}

void logToFile(std::string path, bool alsoStandardError) {
  std::error_code ignored;  // append() then fails and the line goes to standard error
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  place() = {std::move(path), alsoStandardError};
}

}  // namespace host
