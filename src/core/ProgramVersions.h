// The versions that installed command-line programs print when asked with
// "--version", each program asked once per version of its file.
#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

// A program path with symbolic links resolved, and the status of that file.
struct ResolvedProgram {
  std::string path;
  struct stat status;
};

// Resolves every symbolic link in path and reads the file's status; none
// when a part is missing, a link leads nowhere or loops.
std::optional<ResolvedProgram> resolveProgram(const std::string& path);

class ProgramVersions {
 public:
  // The version that the program at path prints, or none when it cannot be
  // resolved, fails, runs longer than 5 seconds or prints no dotted number.
  // Answers are remembered under the path with the size and modification
  // time of the file it resolves to, so a changed file is asked again.
  std::optional<std::string> versionOf(const std::string& path);
  // As versionOf, for a path whose resolution the caller already holds.
  std::optional<std::string> versionOf(const std::string& path, const ResolvedProgram& file);

 private:
  // Program key → the version found, or none as the no-version marker.
  std::map<std::string, std::optional<std::string>> asked_;
};

// text without terminal escape sequences: ESC "[" up to and including the
// first character from "@" to "~", ESC and any other one character, and a
// final lone ESC are dropped.
std::string withoutEscapes(std::string_view text);

// The first run of digits and points in text that, without its trailing
// points, still holds a point ("tool 2 (build 1.4.2)" gives "1.4.2"), or none.
std::optional<std::string> dottedVersionIn(std::string_view text);
