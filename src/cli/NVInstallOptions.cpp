/*
 * Turns the command line into options in one pass from left to right. The first mistake prints its
 * reason and the usage line to err and yields no options; whether enough was asked for is judged
 * only after the last argument.
 */
#include "NVInstallOptions.h"

#include <algorithm>
#include <string_view>

#include "QXText.h"

namespace {

const char* const kUsage =
    "usage: norvane-install [-index URL] [-updates] [-dry-run] [-v] [-h] [ID ...]\n";

const char* const kHelp =
    "Installs packages of a Norvane site without a window.\n"
    "  ID          a package's id as -list and the window's detail pane show it\n"
    "  -index URL  read the index at URL (else the window's address)\n"
    "  -updates    also install every update the site offers\n"
    "  -dry-run    print the batch and its download size; install nothing\n"
    "  -v          the log on standard error too (it always goes to\n"
    "              ~/Library/Logs/Norvane.log)\n"
    "  -h, --help  print this help\n"
    "Exit status: 0 nothing failed, 1 a package failed or cannot be installed,\n"
    "2 usage error or unknown id, 130 and 143 stopped by SIGINT and SIGTERM.\n";

}  // namespace

std::optional<NVInstallOptions> NVParseInstallOptions(int argc, const char* const* argv,
                                                      std::FILE* err) {
  NVInstallOptions options;
  // The nullopt it returns converts to the parser's empty result, so each error is a single return
  // statement.
  const auto usage = [err](const std::string& why) {
    std::fprintf(err, "norvane-install: %s\n%s", why.c_str(), kUsage);
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      // Returns at once: later arguments are not looked at and no package is required, but a
      // mistake before it has already ended the parse.
      options.help = true;
      return options;
    } else if (arg == "-index") {
      if (i + 1 >= argc) return usage("-index needs a URL");
      // Takes the next argument as it is and steps over it; a repeated -index replaces the earlier
      // address.
      options.index = argv[++i];
    } else if (arg == "-updates") {
      options.updates = true;
    } else if (arg == "-dry-run") {
      options.dryRun = true;
    } else if (arg == "-v") {
      options.verbose = true;
    } else if (arg.starts_with("-")) {
      // Reached only after the known options were compared; a lone "-" ends here too.
      return usage("unknown option " + qx_escape_controls(arg));
    } else if (std::find(options.ids.begin(), options.ids.end(), arg) != options.ids.end()) {
      return usage(qx_escape_controls(arg) + " is named twice");
    } else {
      options.ids.emplace_back(arg);
    }
  }
  // Neither -index nor -dry-run gives the program work by itself.
  if (options.ids.empty() && !options.updates) return usage("name a package or give -updates");
  return options;
}

void NVPrintInstallHelp(std::FILE* out) { std::fprintf(out, "%s%s", kUsage, kHelp); }
