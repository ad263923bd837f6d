// Opening the program's new copy once the running one has ended.
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

// The script: waits, checking once a second, until process $1 has ended,
// then opens the bundle $2 by starting its Contents/MacOS executable $3.
// Every value reaches it as an argument, never in its text.
extern const char* const kRelaunchScript;

// Starts "/bin/sh -c SCRIPT sh PID BUNDLE EXECUTABLE" detached, without
// waiting for it: in a session of its own, with standard input from
// /dev/null and no descriptor of this process but standard output and
// error. EXECUTABLE is the bundle's CFBundleExecutable, else its name
// without ".app". Answers the shell's process id, or -1 when it could not
// start (nothing reports that further).
pid_t relaunchAfter(pid_t pid, const std::string& bundle);

}  // namespace host
