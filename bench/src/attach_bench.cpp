// Attaching a disk image: our disk image tool's attach + detach of an ISO
// image against the bare extraction of the same image by bsdtar -xf, both on
// one disk. Usage: attach_bench TOOLS_FOLDER WORK_FOLDER FILES MEGABYTES
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "Subprocess.h"

namespace fs = std::filesystem;

namespace {

// Nine timed rounds a side: median() then takes index 9 / 2 = 4 of the sorted times, the fifth,
// with four on either side of it.
constexpr int kRounds = 9;

// Wall time of one run of argv, from before the process starts until runProgram returns. A run
// that fails ends the benchmark, so its time never enters a median; output is filled only after a
// run that succeeded.
double millisecondsOf(const std::vector<std::string>& argv, std::string* output = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = runProgram(argv);
  const auto end = std::chrono::steady_clock::now();
  if (run.status != 0) {
    std::fprintf(stderr, "%s failed: %s\n", argv.front().c_str(), run.errors.c_str());
    std::exit(1);
  }
  if (output) *output = run.output;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Searches the text instead of parsing it: the first <string> after the key holds the path, and 8
// is the length of "<string>". In "<key>mount-point</key><string>/m/x</string>" the tag is at 22,
// so at is 30 and the closing tag at 34 leaves the 4 characters "/m/x". The plist must contain the
// key.
std::string mountPointIn(const std::string& plist) {
  const std::string key = "<key>mount-point</key>";
  const size_t at = plist.find("<string>", plist.find(key)) + 8;
  return plist.substr(at, plist.find("</string>", at) - at);
}

struct AttachTimes {
  double attach, detach;
};

// The mount point is not known beforehand, so detach depends on the plist that attach printed.
// Searching the plist falls between the two clocks and counts for neither.
AttachTimes ours(const std::string& hdiutil, const std::string& image, const std::string& mounts) {
  std::string plist;
  const double attach =
      millisecondsOf({hdiutil, "attach", image, "-readonly", "-nobrowse", "-noverify",
                      "-noautoopen", "-mountrandom", mounts, "-plist"},
                     &plist);
  return {attach, millisecondsOf({hdiutil, "detach", mountPointIn(plist), "-quiet"})};
}

// Only the extraction is timed. Making the folder comes before the clock and removing it after, so
// each round extracts into an empty folder.
double bsdtar(const std::string& image, const std::string& folder) {
  fs::create_directories(folder);
  const double total = millisecondsOf({"bsdtar", "-xf", image, "-C", folder});
  mustRemove(folder);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: attach_bench TOOLS_FOLDER WORK_FOLDER FILES MEGABYTES\n", stderr);
    return 2;
  }
  const std::string hdiutil = std::string(argv[1]) + "/hdiutil";
  const std::string work = argv[2];
  const int files = std::atoi(argv[3]);
  const int megabytes = std::atoi(argv[4]);
  // The whole work folder is deleted here and again at the end, so WORK_FOLDER must not hold
  // anything worth keeping.
  mustRemove(work);
  writeDataFiles(work + "/source/Data.app", files, megabytes);
  const std::string image = work + "/Data.iso";
  mustRun({"genisoimage", "-quiet", "-r", "-J", "-V", "Data", "-o", image, work + "/source"});
  mustRemove(work + "/source");
  fs::create_directories(work + "/mounts");

  ours(hdiutil, image, work + "/mounts");  // both once to warm the caches
  bsdtar(image, work + "/extracted");
  std::vector<double> oursTimes, attachTimes, detachTimes, bsdtarTimes;
  for (int round = 0; round < kRounds; ++round) {
    const AttachTimes times = ours(hdiutil, image, work + "/mounts");
    // Summed per round, so the median of these sums can differ from the sum of the two medians
    // printed first.
    oursTimes.push_back(times.attach + times.detach);
    attachTimes.push_back(times.attach);
    detachTimes.push_back(times.detach);
    bsdtarTimes.push_back(bsdtar(image, work + "/extracted"));
  }
  mustRemove(work);
  const double oursMs = median(oursTimes);
  const double bsdtarMs = median(bsdtarTimes);
  std::printf("attach: ours attaches in %.0f ms and detaches in %.0f ms (medians)\n",
              median(attachTimes), median(detachTimes));
  std::printf("attach: ours %.0f ms, bsdtar %.0f ms, ratio %.2f\n", oursMs, bsdtarMs,
              oursMs / bsdtarMs);
  return 0;
}
