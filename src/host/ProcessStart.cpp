#include "host/ProcessStart.h"

#include <sstream>

#include "QXFileContents.h"

namespace host {

namespace {

// The start time is the 22nd field of /proc/PID/stat; the second, the
// command's name in parentheses, may hold blanks, so the fields are counted
// from the last ")".
constexpr int kFieldsAfterName = 20;

}  // namespace

std::optional<std::string> processStart(pid_t pid) {
  const std::optional<std::string> stat =
      qx_read_file("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return std::nullopt;
  const size_t nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(nameEnd + 1));
  std::string field;
  for (int i = 0; i < kFieldsAfterName && fields >> field; ++i) {
  }
  if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return field;
}

}  // namespace host
