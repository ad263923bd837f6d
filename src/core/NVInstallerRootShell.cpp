// Administrator rights and the root shell of the installer, and the tools it
// runs as the user.
#include <sys/wait.h>

#include <cctype>
#include <cerrno>

#include "NVInstaller.h"
#include "NVRun.h"
#include "QXFormat.h"
#include "QXText.h"
#include "host/Log.h"
#include "host/Tools.h"

namespace {

// Lines of the root shell's output are read at most this many bytes at a
// time; a longer line arrives in pieces.
constexpr size_t kLongestPiece = 4095;

// The script's exit status from the root shell's wait status; -1 when the
// shell was killed or its end is unknown.
int exitStatus(std::optional<int> waitStatus) {
  if (!waitStatus || !WIFEXITED(*waitStatus)) return -1;
  return WEXITSTATUS(*waitStatus);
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
  const auto stream = auth_ ? auth_->execute(script, args, failure) : nullptr;
  if (!stream) {
    if (output) *output = QXPrintf("it could not run as root (%ld)", failure);
    return -1;
  }
  // Every piece is output: the status comes from the shell's end alone.
  std::string text;
  while (const auto piece = stream->piece(kLongestPiece))
    if (qx_is_utf8(*piece)) text += *piece;
  const int status = exitStatus(stream->finish());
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
