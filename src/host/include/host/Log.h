// The standard log: one line per message, on standard error (where a Mac
// program's log lines also appear).
#pragma once

#include <string_view>

namespace host {

// Writes line and a line break to the log in one write. Never fails.
void log(std::string_view line);

}  // namespace host
