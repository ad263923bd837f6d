// Running a command-line tool as a child process, as this user.
#pragma once

#include <string>
#include <vector>

// Runs args[0] (a full path, no search along PATH) with the other elements
// as its arguments, standard input from /dev/null, standard output and error
// together into one temporary file. seconds > 0 is a time limit after which
// the tool is killed; 0 or less waits without limit. Whatever the tool
// started is killed with it, at the limit or once the tool has ended.
// Answers the exit status (0 to 255), or -1 when no temporary file could be
// made, the tool could not be started, was ended by a signal, ran out of time
// or wrote more than 16 MiB while under a limit; 127 when it cannot be executed.
// When out is given it receives the output (UTF-8, else read as Mac OS Roman;
// under a limit at most its first 16 MiB, cut between characters), or
// "no temporary file" when that is why it failed.
[[nodiscard]] int NVRun(const std::vector<std::string>& args, std::string* out, int seconds);
