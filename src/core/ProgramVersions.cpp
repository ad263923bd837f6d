#include "ProgramVersions.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NVRun.h"
#include "QXDescriptor.h"
#include "QXFileSystem.h"

namespace {

constexpr char kEscape = 27;
constexpr int kVersionSeconds = 5;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "%@|%lld|%ld": the path as given, then the size and the modification time
// in whole seconds of the file it resolves to.
std::string programKey(const std::string& path, const struct stat& st) {
  return path + "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" +
         std::to_string(static_cast<long>(st.st_mtim.tv_sec));
}

std::optional<std::string> askVersion(const std::string& path) {
  std::string output;
  if (NVRun({path, "--version"}, &output, kVersionSeconds) != 0) return std::nullopt;
  return dottedVersionIn(withoutEscapes(output));
}

}  // namespace

// The kernel resolves the whole path in one open; the descriptor's name in
// /proc is then the resolved path. Without /proc, realpath walks the parts.
std::optional<ResolvedProgram> resolveProgram(const std::string& path) {
  const QXDescriptor fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  ResolvedProgram file{};
  if (!fd || fstat(fd.get(), &file.status) != 0) return std::nullopt;
  char name[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
  const ssize_t length = readlink(link.c_str(), name, sizeof name);
  if (length > 0 && static_cast<size_t>(length) < sizeof name && name[0] == '/') {
    file.path.assign(name, static_cast<size_t>(length));
    return file;
  }
  auto real = qx_real_path(path);
  if (!real) return std::nullopt;
  file.path = std::move(*real);
  return file;
}

std::optional<std::string> ProgramVersions::versionOf(const std::string& path) {
  const auto file = resolveProgram(path);
  if (!file) return std::nullopt;
  return versionOf(path, *file);
}

std::optional<std::string> ProgramVersions::versionOf(const std::string& path,
                                                      const ResolvedProgram& file) {
  std::string key = programKey(path, file.status);
  if (const auto it = asked_.find(key); it != asked_.end()) return it->second;
  auto version = askVersion(path);
  asked_.emplace(std::move(key), version);
  return version;
}

std::string withoutEscapes(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != kEscape) {
      clean += text[i++];
    } else if (i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && (text[i] < 64 || text[i] > 126)) ++i;
      if (i < text.size()) ++i;
    } else {
      i += 2;  // ESC and the one character after it, or a final lone ESC
    }
  }
  return clean;
}

// A run without a point (after its trailing points go) has no such point in
// any later start inside it either, so the scan goes on after the run; this
// gives the same answer as restarting after its first digit, in linear time.
std::optional<std::string> dottedVersionIn(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && (isDigit(text[end]) || text[end] == '.')) ++end;
    std::string_view run = text.substr(i, end - i);
    while (run.back() == '.') run.remove_suffix(1);
    if (run.find('.') != std::string_view::npos) return std::string(run);
    i = end;
  }
  return std::nullopt;
}
