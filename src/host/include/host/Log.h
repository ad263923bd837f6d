// The standard log: one line per message. By default on standard error
// (where a Mac program's log lines also appear); a program may send it to a
// log file instead, as norvane-install does.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Writes line and a line break to the log in one write. Never fails: a log
// file that cannot be written gives way to standard error.
void log(std::string_view line);

// From now on, appends each line to the file at path (its folder made when
// missing), behind its local time ("2026-01-31 12:00:00 ") and with its
// control characters escaped so that it stays one line; and, when
// alsoStandardError, writes it (escaped, without the time) to standard
// error too. Call before any other thread may log.
void logToFile(std::string path, bool alsoStandardError);

}  // namespace host
