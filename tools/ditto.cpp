// Stand-in for the Mac's copy tool: "ditto SRC DST" copies a file or a whole
// folder tree, keeping it whole, and merges into an existing folder. Like the
// Mac's, it goes on past what it cannot copy and names each such item.
#include <cstdio>
#include <string>

#include "CopyTree.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    std::fputs("usage: ditto src dst\n", stderr);
    return 2;
  }
  const auto failures = copyTree(argv[1], argv[2]);
  for (const auto& failure : failures) std::fprintf(stderr, "ditto: %s\n", failure.c_str());
  return failures.empty() ? 0 : 1;
}
