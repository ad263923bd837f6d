// The examination of a large Mac: applications, receipts, programs and
// folders under a temporary Mac root, and an index of packages pointing at
// them. Usage: examine_bench APPS RECEIPTS PROGRAMS PACKAGES
// Prints the first examination and the median of repeated ones.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NVSystem.h"
#include "QXJSON.h"

namespace fs = std::filesystem;

namespace {

// Taken from the command line in this order. indexText takes remainders by apps, receipts and
// programs, so each must be above zero once the packages reach its kind.
struct Sizes {
  int apps, receipts, programs, packages;
};

// Makes the missing parent folders and replaces an existing file. The unnamed stream is closed at
// the end of its statement, so the text is written out before chmod, which sets the mode whatever
// the umask is.
void writeFile(const std::string& path, const std::string& text, int mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// Both values go into the XML unescaped, so they must not contain markup characters; the callers
// pass letters, digits and dots.
std::string infoPlist(const std::string& identifier, const std::string& version) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key><string>Main</string>
	<key>CFBundleIdentifier</key><string>)" +
         identifier + R"(</string>
	<key>CFBundleName</key><string>Bench</string>
	<key>CFBundlePackageType</key><string>APPL</string>
	<key>CFBundleShortVersionString</key><string>)" +
         version + R"(</string>
	<key>CFBundleVersion</key><string>100</string>
</dict>
</plist>
)";
}

// Half the applications in /Applications, a quarter in the home folder's,
// a quarter under other names (found by identifier); folders get records.
void makeTree(const std::string& root, const std::string& home, const Sizes& n) {
  // Applications 0 and 2 go to /Applications, 1 to the home folder and 3 to Utilities as "Other
  // App3.app", a name the index never uses. Versions run from 1.0 to 1.6 around the 1.3 of every
  // index entry, so older, equal and newer ones all occur.
  for (int i = 0; i < n.apps; ++i) {
    const std::string name = "App" + std::to_string(i) + ".app";
    const std::string folder = i % 2 == 0   ? root + "/Applications/" + name
                               : i % 4 == 1 ? home + "/Applications/" + name
                                            : root + "/Applications/Utilities/Other " + name;
    writeFile(folder + "/Contents/Info.plist",
              infoPlist("org.bench.app" + std::to_string(i), "1." + std::to_string(i % 7)));
  }
  // Receipt versions run from 2.0 to 2.4, all above the index's 1.3.
  for (int i = 0; i < n.receipts; ++i)
    writeFile(root + "/Library/Receipts/Pkg" + std::to_string(i) + ".pkg/Contents/Info.plist",
              infoPlist("org.bench.pkg" + std::to_string(i), "2." + std::to_string(i % 5)));
  // Mode 0755 instead of writeFile's default makes the scripts executable; tool4, when run, prints
  // "tool4 3.1".
  for (int i = 0; i < n.programs; ++i)
    writeFile(root + "/usr/local/bin/tool" + std::to_string(i),
              "#!/bin/sh\necho tool" + std::to_string(i) + " 3." + std::to_string(i % 3) + "\n",
              0755);
}

// install is the text of a JSON object and is spliced in without quotes, so it must be valid JSON
// by itself.
std::string entry(int i, const std::string& install) {
  return R"({"id":"p)" + std::to_string(i) + R"(","name":"P","version":"1.3","install":)" +
         install +
         R"(,"needs":{"min":"10.4.2","archs":["i386","ppc"]},"download":{"url":"https://x/p.dmg","sha256":"ab"}})";
}

// Packages cycle through the kinds: applications, receipts, programs,
// folders and absent ones of each kind.
std::string indexText(const Sizes& n) {
  std::string text = R"({"packages":[)";
  for (int i = 0; i < n.packages; ++i) {
    // Of each ten packages, 0 to 3 name an application, 4 and 5 a receipt, 6 a program beside a
    // receipt that makeTree never writes, 7 a folder, 8 a missing application and 9 missing
    // programs. The remainders let packages outnumber the tree: with 100 applications, packages 3
    // and 103 both name App3.
    const int k = i % 10;
    const std::string app = std::to_string(i % n.apps);
    std::string install;
    if (k < 4)
      install =
          R"({"kind":"app","app":"App)" + app + R"(.app","bundle":"org.bench.app)" + app + "\"}";
    else if (k < 6)
      install =
          R"({"kind":"pkg","receipt":"org.bench.pkg)" + std::to_string(i % n.receipts) + "\"}";
    else if (k == 6)
      install = R"({"kind":"pkg","receipt":"org.none","binaries":["/usr/local/bin/tool)" +
                std::to_string(i % n.programs) + "\"]}";
    else if (k == 7)
      install = R"({"kind":"folder","folder":"Folder)" + std::to_string(i) + "\"}";
    else if (k == 8)
      install = R"({"kind":"app","app":"Missing)" + app + R"(.app","bundle":"org.bench.gone)" +
                app + "\"}";
    else
      install =
          R"({"kind":"pkg","receipt":"org.none","binaries":["/usr/local/bin/none","~/local/x"]})";
    // The comma goes before every entry but the first, so no packages at all still gives a valid
    // empty list.
    if (i > 0) text += ',';
    text += entry(i, install);
  }
  return text + "]}";
}

struct Timing {
  double wall;  // milliseconds
  double cpu;   // milliseconds of this process, user and system
  // Orders by wall time alone. The cpu figure printed with the median is therefore that of the run
  // with the median wall time, not a median of its own.
  bool operator<(const Timing& other) const { return wall < other.wall; }
};

// This clock covers all threads of this process but not its child processes, whose work shows only
// in the wall time.
double cpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Timing timeOf(NVSystem& system, const NVPackageList& packages) {
  const double cpuStart = cpuMilliseconds();
  const auto start = std::chrono::steady_clock::now();
  system.examine(packages);
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {wall, cpuMilliseconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: examine_bench APPS RECEIPTS PROGRAMS PACKAGES\n");
    return 2;
  }
  const Sizes n{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
  // mkdtemp overwrites the six X in place, so root must be writable and holds the real path only
  // after the call.
  std::string root = (fs::temp_directory_path() / "norvane-bench.XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  const std::string home = root + "/Users/bench";
  // The environment names the temporary tree before the first NVSystem is built; makeTree gets the
  // same two paths as arguments.
  setenv("NORVANE_ROOT", root.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  makeTree(root, home, n);

  const auto document = QXJSON::parse(indexText(n), nullptr);
  const auto packages = NVPackage::listFromIndex(*document);
  if (!packages) return 1;
  {
    // The recorder lives only in this block, so the examinations below are timed on a new NVSystem
    // that meets the records as left by another object.
    NVSystem recorder;  // folders the program installed, with their records
    for (const auto& package : *packages)
      if (package->kind() == "folder") {
        // Only folder packages get here, every tenth one: package 7 gets /Applications/Folder7
        // under root. The folder is made before it is recorded.
        const std::string folder = root + "/Applications/" + *package->folderName();
        fs::create_directories(folder);
        recorder.record(*package, folder);
      }
  }

  // The same object serves all ten examinations, so whatever it keeps from the first can speed up
  // the later ones; that is why the first is reported apart.
  NVSystem system;
  const Timing first = timeOf(system, *packages);
  std::vector<Timing> repeats;
  for (int i = 0; i < 9; ++i) repeats.push_back(timeOf(system, *packages));
  std::sort(repeats.begin(), repeats.end());
  const Timing repeat = repeats[repeats.size() / 2];
  const double count = static_cast<double>(packages->size());
  // The figures are in memory by now, so the tree can go before they are printed.
  fs::remove_all(root);

  std::printf("tree: %d applications, %d receipts, %d programs; %zu packages\n", n.apps, n.receipts,
              n.programs, packages->size());
  std::printf("first examination: %.1f ms (%.1f us per package), cpu %.1f ms\n", first.wall,
              first.wall * 1000.0 / count, first.cpu);
  std::printf("repeat examination (median of 9): %.2f ms (%.2f us per package), cpu %.2f ms\n",
              repeat.wall, repeat.wall * 1000.0 / count, repeat.cpu);
  // Milliseconds per 1000 packages and microseconds per package are the same number: 20 ms for
  // 5000 packages is 4 of either.
  std::printf("examine: ours %.2f ms per 1000 packages (repeat), first %.0f ms\n",
              repeat.wall * 1000.0 / count, first.wall);
  return 0;
}
