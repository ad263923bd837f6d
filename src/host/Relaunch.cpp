#include "host/Relaunch.h"

#include <spawn.h>

#include <string_view>
#include <vector>

#include "QXBundle.h"

extern char** environ;

namespace host {

const char* const kRelaunchScript =
    "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 1; done; "
    "exec \"$2/Contents/MacOS/$3\"";

namespace {

std::string executableName(const std::string& bundle) {
  if (std::optional<std::string> name = QXBundle(bundle).info("CFBundleExecutable");
      name && !name->empty())
    return *name;
  std::string_view base(bundle);
  base.remove_prefix(base.rfind('/') == std::string_view::npos ? 0 : base.rfind('/') + 1);
  if (base.size() > 4 && base.substr(base.size() - 4) == ".app") base.remove_suffix(4);
  return std::string(base);
}

}  // namespace

pid_t relaunchAfter(pid_t pid, const std::string& bundle) {
  std::vector<std::string> args{"/bin/sh",           "-c",   kRelaunchScript,       "sh",
                                std::to_string(pid), bundle, executableName(bundle)};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t shell = -1;
  const int failed = posix_spawn(&shell, "/bin/sh", nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? shell : -1;
}

}  // namespace host
