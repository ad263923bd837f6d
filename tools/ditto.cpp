// Stand-in for the Mac's copy tool: "ditto SRC DST" copies a file or a whole
// folder tree, keeping it whole, and merges into an existing folder. Like the
// Mac's, it goes on past what it cannot copy and names each such item. Its
// "--" modes are the steps of a placement as root (RootPlacement.h).
#include <cstdio>
#include <string>
#include <vector>

#include "CopyTree.h"
#include "RootPlacement.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool placement = isPlacementStep(arguments);
  if (!placement && (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-')) {
    std::fputs("usage: ditto src dst\n", stderr);
    return 2;
  }
  const auto failures =
      placement ? runPlacementStep(arguments) : copyTree(arguments[0], arguments[1]);
  for (const auto& failure : failures) std::fprintf(stderr, "ditto: %s\n", failure.c_str());
  return failures.empty() ? 0 : 1;
}
