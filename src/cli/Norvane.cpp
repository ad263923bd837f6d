// Entry point: "-list" (exactly) prints the examination as a table without
// any display; anything else becomes the windowed program beside this one in
// Contents/MacOS, with the same arguments and the same process.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "NVListing.h"
#include "QXFileSystem.h"

namespace {

// Replaces this process by the window's program; answers only on failure.
int becomeTheWindow(char** argv) {
  const std::optional<std::string> self = qx_real_path("/proc/self/exe");
  const std::string window = self ? self->substr(0, self->rfind('/') + 1) + "norvane-window" : "";
  if (!window.empty()) ::execv(window.c_str(), argv);
  std::fprintf(stderr, "Norvane: the window cannot start (%s)\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "-list") == 0)
    return NVList(argc >= 3 ? argv[2] : NVDefaultIndexURL(), stdout, stderr);
  return becomeTheWindow(argv);
}
