// Entry point: "-list" (exactly) prints the examination as a table; anything
// else starts the windowed application.
#include <cstdio>
#include <cstring>

#include "NVListing.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "-list") == 0)
    return NVList(argc >= 3 ? argv[2] : NVDefaultIndexURL(), stdout, stderr);
  std::fputs("Norvane: the window is not built yet; use -list\n", stderr);
  return 0;
}
