// norvane-install: installs packages without a window, by the window's own
// controller with a text view.
//
//   norvane-install [-index URL] [-updates] [-dry-run] [-v] [-h] [ID ...]
//
// Reads the index (URL, else the window's address), examines the Mac as the
// window's check does, ticks each named package as a click on its box would
// and, with -updates, every installable update, then installs the batch as
// "Install Ticked Items" does. Progress goes to err; each failure is printed
// there as the alert lists it; the last line on out is the window's final
// status text. With -dry-run it prints the batch, a line per package and a
// total, and installs nothing. SIGINT and SIGTERM stop the batch as the Stop
// button does. The log goes to the user's Logs folder (host/MacPlaces.h),
// and with -v to standard error too. Text from the index is printed with its
// control characters escaped.
#pragma once

#include <cstdio>

// Runs the tool; answers its exit status: 0 when nothing failed (or after
// the help), 1 when a package failed, the index could not be read or a
// named package cannot be installed (nothing is installed then), 2 for a
// usage error or an id the index does not list, 128 plus the signal's
// number (130, 143) when SIGINT or SIGTERM stopped the batch.
[[nodiscard]] int NVInstallTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
