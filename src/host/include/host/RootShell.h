// The root shell: /bin/sh -c SCRIPT norvane ARG..., started by the process
// that holds root (this program at euid 0, or the root helper).
//
// The shell gets a fixed environment (a plain PATH plus the request's
// NORVANE_ values), standard input from /dev/null, and standard output and
// error together in one pipe. It leads a process group of its own, so that
// ending the group ends every tool the script started and nothing else.
#pragma once

#include <sys/types.h>

#include <optional>

#include "QXDescriptor.h"
#include "host/RootFrames.h"

namespace host {

struct StartedShell {
  pid_t pid = -1;
  QXDescriptor output;  // read end of the shell's output
};

// Starts the shell for request. Answers none, with errno set, when no pipe
// or process could be made; a shell that cannot be executed ends with 127.
std::optional<StartedShell> startRootShell(const RootRequest& request);

// Waits for the child pid to end, retrying while interrupted. Answers its
// wait status, or -1 when it cannot be waited for.
[[nodiscard]] int waitForChild(pid_t pid);

}  // namespace host
