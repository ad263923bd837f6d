// Entry point: "-list" prints the examination as a table; anything else
// starts the windowed application.
#include <cstdio>

int main() {
  std::fputs("Norvane: the window is not built yet; use -list\n", stderr);
  return 0;
}
