// Entry point: "-list" (exactly) prints the examination as a table without
// any display; anything else starts the windowed application.
#include <cstdio>
#include <cstring>

#include "NVApp.h"
#include "NVListing.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "-list") == 0)
    return NVList(argc >= 3 ? argv[2] : NVDefaultIndexURL(), stdout, stderr);
  return NVAppMain(argc, argv);
}
