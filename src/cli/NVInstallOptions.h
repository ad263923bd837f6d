// norvane-install's command line: the options, the usage line and the help.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct NVInstallOptions {
  std::optional<std::string> index;  // -index URL
  bool updates = false;              // -updates
  bool dryRun = false;               // -dry-run
  bool verbose = false;              // -v: the log on standard error too
  bool help = false;                 // -h, --help
  std::vector<std::string> ids;
};

// The options of argv, or none after printing the reason and the usage line
// on err. With -h or --help the answer has help set and the rest unchecked.
std::optional<NVInstallOptions> NVParseInstallOptions(int argc, const char* const* argv,
                                                      std::FILE* err);

// Prints the usage line and a line for each option on out.
void NVPrintInstallHelp(std::FILE* out);
