// When a process started, as a text that names that one process: an id
// alone may come back for another process once the first has ended. On a Mac
// the kernel's process table gives it; here, /proc.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace host {

// The start of process pid as decimal digits, or none when no such process
// runs (or it cannot be looked at).
std::optional<std::string> processStart(pid_t pid);

}  // namespace host
