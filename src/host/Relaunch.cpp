/*
 * Starts a shell that checks once a second whether a process is still there and, when it is gone,
 * becomes the bundle's executable.
 */
#include "host/Relaunch.h"

#include <string_view>

#include "QXBundle.h"
#include "QXChild.h"

namespace host {

// The values come in as $1 to $3 instead of being pasted into the script, so blanks and quotes in
// a path need no escaping; kill -0 only tests and sends no signal.
const char* const kRelaunchScript =
    "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 1; done; "
    "exec \"$2/Contents/MacOS/$3\"";

namespace {

std::string executableName(const std::string& bundle) {
  if (std::optional<std::string> name = QXBundle(bundle).info("CFBundleExecutable");
      name && !name->empty())
    return *name;
  // Without the key, "/Applications/Foo.app" gives "Foo".
  std::string_view base(bundle);
  base.remove_prefix(base.rfind('/') == std::string_view::npos ? 0 : base.rfind('/') + 1);
  if (base.size() > 4 && base.substr(base.size() - 4) == ".app") base.remove_suffix(4);
  return std::string(base);
}

}  // namespace

// The shell is released: it outlives this process, whose end it waits for.
pid_t relaunchAfter(pid_t pid, const std::string& bundle) {
  QXChildPlan plan;
  plan.argv = {"/bin/sh",           "-c",   kRelaunchScript,       "sh",
               std::to_string(pid), bundle, executableName(bundle)};
  plan.ownSession = true;
  plan.reportExecFailure = true;
  QXChild shell(plan);
  return shell.started() ? shell.release() : -1;
}

}  // namespace host
