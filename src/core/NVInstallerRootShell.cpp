// Administrator rights and the root shell of the installer, and the tools it
// runs as the user.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "NVInstaller.h"
#include "NVRun.h"
#include "QXFormat.h"
#include "QXText.h"
#include "host/Log.h"
#include "host/RootScripts.h"
#include "host/Tools.h"

namespace {

// Lines of the root shell's output are read at most this many bytes at a
// time; a longer line arrives in pieces.
constexpr size_t kLongestPiece = 4095;

// The number of a marker line ("NV-EXIT 0"): marker, optional white space,
// a decimal number; none for any other line.
std::optional<int> markerNumber(const std::string& line, std::string_view marker) {
  if (!line.starts_with(marker)) return std::nullopt;
  const char* digits = line.c_str() + marker.size();
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(digits, &end, 10);
  if (end == digits || errno == ERANGE || n < INT_MIN || n > INT_MAX) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

std::optional<std::string> NVInstaller::authorize(const NVPackageRef& package) {
  if (auth_) return std::nullopt;
  if (host::RootRights::asksForPassword())
    say("Waiting for an administrator's name and password", package, -1);
  auto rights = host::RootRights::obtain();
  if (auto* granted = std::get_if<std::unique_ptr<host::RootRights>>(&rights)) {
    auth_ = std::move(*granted);
    return std::nullopt;
  }
  const auto refusal = std::get<host::RootRights::Refusal>(rights);
  switch (refusal.kind) {
    case host::RootRights::Refusal::Kind::cancelled:
      return "stopped";
    case host::RootRights::Refusal::Kind::refused:
      return QXPrintf("no administrator's password was given (%ld)", refusal.status);
    case host::RootRights::Refusal::Kind::cannotAsk:
      return QXPrintf("no way to ask for an administrator's password was found (%ld)",
                      refusal.status);
    case host::RootRights::Refusal::Kind::notStarted:
      break;
  }
  return QXPrintf("it could not run as root (%ld)", refusal.status);
}

int NVInstaller::runAsRoot(std::string_view script, const std::vector<std::string>& args,
                           std::string* output) {
  long failure = EPERM;  // no rights at all
  const auto stream = auth_ ? auth_->execute(host::wrappedScript(script), args, failure) : nullptr;
  if (!stream) {
    if (output) *output = QXPrintf("it could not run as root (%ld)", failure);
    return -1;
  }
  std::string text;
  int status = -1;
  while (const auto piece = stream->piece(kLongestPiece)) {
    // The root shell's own id: finish below waits for that process.
    if (markerNumber(*piece, "NV-PID")) continue;
    if (const auto exit = markerNumber(*piece, "NV-EXIT")) {
      status = *exit;
      break;
    }
    if (qx_is_utf8(*piece)) text += *piece;
  }
  stream->finish();
  host::log(QXPrintf("Norvane: as root, status %d: ", status) + text);
  if (output) *output = std::move(text);
  return status;
}

int NVInstaller::run(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> command(args);
  if (!command.empty()) command.front() = host::toolPath(command.front());
  return NVRun(command, output, 0);
}

void NVInstaller::runBestEffort(const std::vector<std::string>& args) {
  static_cast<void>(run(args, nullptr));
}

std::string last_line(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const size_t lineFeed = text.rfind('\n');
  if (lineFeed != std::string_view::npos) text.remove_prefix(lineFeed + 1);
  return text.empty() ? "no reason given" : std::string(text);
}
