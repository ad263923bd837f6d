// Stand-in for the Mac's copy tool: "ditto SRC DST" copies a file or a whole
// folder tree, keeping it whole, and merges into an existing folder.
#include <cstdio>
#include <string>

#include "CopyTree.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    std::fputs("usage: ditto src dst\n", stderr);
    return 2;
  }
  if (auto error = copyTree(argv[1], argv[2])) {
    std::fprintf(stderr, "ditto: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
