// The root shell: /bin/sh -c SCRIPT norvane ARG..., started by the process
// that holds root (this program at euid 0, or the root helper).
//
// The shell gets a fixed environment (a plain PATH plus the request's
// NORVANE_ values), umask 022 whatever its parent's, standard input from
// /dev/null, and standard output and error together in one pipe. It leads a
// process group of its own, so that ending the group ends every tool the
// script started and nothing else.
//
// Nothing is read from the output but output: the script's status is the
// shell's wait status, and the output ends when the shell has ended and its
// pipe holds nothing more, even while a tool it left running keeps the pipe
// open.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "QXDescriptor.h"
#include "host/RootFrames.h"

namespace host {

struct StartedShell {
  pid_t pid = -1;
  QXDescriptor output;  // read end of the shell's output
  QXDescriptor ended;   // readable once the shell has ended (a pidfd); may be unset
};

// Starts the shell for request. Answers none, with errno set, when no pipe
// or process could be made; a shell that cannot be executed ends with 127.
std::optional<StartedShell> startRootShell(const RootRequest& request);

// Appends the shell's next output to buffer, waiting for it. False once the
// output has ended (see above) or cannot be read.
[[nodiscard]] bool readShellOutput(const StartedShell& shell, std::string& buffer);

// Waits for the child pid to end, retrying while interrupted. Answers its
// wait status, or -1 when it cannot be waited for.
[[nodiscard]] int waitForChild(pid_t pid);

}  // namespace host
