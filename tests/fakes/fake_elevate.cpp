// Stands in for pkexec in tests. Installed set-user-id root in a test's
// folder, it notes each call in "elevations.log" beside itself, then either
// ends at once with the status written in the file "answer" beside itself
// (a dismissed or refused dialog), or becomes root wholly and runs its
// arguments.
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::ofstream(folder / "elevations.log", std::ios::app) << "elevate\n";
  if (std::ifstream answer(folder / "answer"); answer) {
    int status = 127;
    answer >> status;
    return status;
  }
  if (setgroups(0, nullptr) != 0 || setgid(0) != 0 || setuid(0) != 0) return 127;
  execv(argv[1], argv + 1);
  return 127;
}
