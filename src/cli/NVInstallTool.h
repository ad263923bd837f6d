// norvane-install: installs packages without a window, by the window's own
// controller with a text view.
//
//   norvane-install [-index URL] [-updates] [-dry-run] [ID ...]
//
// Reads the index (URL, else the window's address), examines the Mac as the
// window's check does, ticks each named package as a click on its box would
// and, with -updates, every installable update, then installs the batch as
// "Install Ticked Items" does. Progress goes to err; each failure is printed
// there as the alert lists it; the last line on out is the window's final
// status text. With -dry-run it prints the batch, one id per line, and
// installs nothing. An interrupt stops the batch as the Stop button does.
#pragma once

#include <cstdio>

// Runs the tool; answers its exit status: 0 when nothing failed, 1 when a
// package failed, the index could not be read or a named package cannot be
// installed (nothing is installed then), 2 for a usage error or an id the
// index does not list.
[[nodiscard]] int NVInstallTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
