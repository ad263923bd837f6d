// Installing an application image end to end: our installer (download over
// HTTPS with its digest, attach, staging copy, rename, detach) against the
// same work done by hand with peers: curl -o, sha256sum, bsdtar -xf into a
// folder, cp -a to the destination. Both against one nginx, on one disk.
// Usage: install_bench BUNDLE WORK_FOLDER FILES MEGABYTES ROUNDS
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "NVInstaller.h"
#include "NginxServer.h"
#include "QXMain.h"
#include "QXSHA256.h"
#include "Subprocess.h"
#include "TestCertificates.h"
#include "qxnet.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An application bundle with an Info.plist and files files of equal size
// adding up to megabytes.
void makeApp(const std::string& app, int files, int megabytes) {
  // An output stream does not create folders, so Contents must exist before Info.plist is opened.
  // The identifier written here must match the bundle of the package built in main.
  fs::create_directories(app + "/Contents");
  std::ofstream(app + "/Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>org.example.data</string>"
         "<key>CFBundleShortVersionString</key><string>1.0</string></dict></plist>\n";
  writeDataFiles(app, files, megabytes);
}

// Reads in 64 KiB blocks, so the size of the image does not add to the peak memory that main
// reports.
std::string digestOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 16);
  QXSHA256 sha;
  // The last, short read fails but still delivers bytes, which gcount catches. A file of 150,000
  // bytes gives blocks of 65,536, 65,536 and 18,928, then a read of nothing ends the loop.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    sha.update(block.data(), static_cast<size_t>(in.gcount()));
  return sha.hex();
}

// Tells when the one request has ended, and how.
class Finish final : public NVInstallerDelegate {
 public:
  // Neither field is atomic or locked, so installerFinished has to run on the thread that pumps
  // the queue in ours.
  bool done = false;
  std::optional<std::string> error;
  void installerSays(NVInstaller&, const NVPackageRef&, const std::string&, int64_t) override {}
  void installerFinished(NVInstaller&, const NVPackageRef&, const std::optional<std::string>&,
                         const std::optional<std::string>& failure) override {
    done = true;
    error = failure;
  }
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// install is followed by pumping the main queue in slices of 20 ms until the delegate reports the
// end. The clock is read before endBatch, whose work is therefore not counted, and a reported
// failure ends the benchmark.
double ours(NVInstaller& installer, const NVPackageRef& package, const std::string& dest) {
  Finish finish;
  installer.setDelegate(&finish);
  const auto start = Clock::now();
  installer.install(package, dest);
  while (!finish.done) QXMain::queue().pumpFor(std::chrono::milliseconds(20));
  const double seconds = secondsSince(start);
  installer.endBatch();
  if (finish.error) {
    std::fprintf(stderr, "install_bench: %s\n", finish.error->c_str());
    std::exit(1);
  }
  return seconds;
}

// Runs the four tools one after another, with making the folder inside the timing and the clean-up
// outside it. dest must not exist yet: cp -a would otherwise copy Data.app into it instead of
// creating it under that name.
double byHand(const std::string& url, const std::string& anchors, const std::string& want,
              const std::string& work, const std::string& dest) {
  const std::string file = work + "/Data.dmg";
  const std::string folder = work + "/extracted";
  const auto start = Clock::now();
  mustRun({"curl", "-s", "--cacert", anchors, "-o", file, url});
  // Uses runProgram because the output is needed. The line starts with the digest as 64 hex
  // digits, followed by the file name; if the tool fails and prints no digest, the comparison
  // fails as well.
  const ProgramRun sum = runProgram({"sha256sum", file});
  if (sum.output.substr(0, 64) != want) {
    std::fputs("install_bench: sha256sum disagrees\n", stderr);
    std::exit(1);
  }
  fs::create_directories(folder);
  mustRun({"bsdtar", "-xf", file, "-C", folder});
  mustRun({"cp", "-a", folder + "/Data.app", dest});
  const double seconds = secondsSince(start);
  mustRemove(folder);
  fs::remove(file);
  return seconds;
}

// Linux gives ru_maxrss in kilobytes. For RUSAGE_CHILDREN it is the largest single child already
// waited for, not the sum of all of them.
long peakKilobytes(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: install_bench BUNDLE WORK_FOLDER FILES MEGABYTES ROUNDS\n", stderr);
    return 2;
  }
  // Absolute, so that the paths built from it, in the environment and in tool arguments, do not
  // depend on the current folder.
  const std::string work = fs::absolute(argv[2]);
  const int rounds = std::atoi(argv[5]);
  // Deletes the whole folder, so WORK_FOLDER must not hold anything worth keeping.
  mustRemove(work);
  const std::string root = work + "/root";
  const std::string home = root + "/Users/me";
  fs::create_directories(root + "/Applications");
  fs::create_directories(home);
  // These three are set before the NVInstaller below is constructed and point it at a root inside
  // the work folder.
  setenv("NORVANE_BUNDLE", fs::absolute(argv[1]).c_str(), 1);
  setenv("NORVANE_ROOT", root.c_str(), 1);
  setenv("HOME", home.c_str(), 1);

  makeApp(work + "/source/Data.app", std::atoi(argv[3]), std::atoi(argv[4]));
  const std::string image = work + "/Data.dmg";
  mustRun({"genisoimage", "-quiet", "-r", "-J", "-V", "Data", "-o", image, work + "/source"});
  mustRemove(work + "/source");

  const TestCertificates& certificates = TestCertificates::shared();
  char error[256];
  if (qx_net_load_anchors(certificates.anchors().c_str(), error, sizeof error) < 1) {
    std::fprintf(stderr, "install_bench: %s\n", error);
    return 1;
  }
  // Both clients on one suite, which this processor does in hardware (as in
  // bench/download).
  NginxServer nginx(NginxOptions{certificates.ec(),
                                 "sendfile on; ssl_prefer_server_ciphers on; "
                                 "ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256;"});
  // put is given an empty text just to get the file's path in the served folder; the image is then
  // copied over it. Loading the image into a string for put would raise the peak memory reported
  // for this process.
  const std::string file = nginx.put("Data.dmg", "");
  fs::copy_file(image, file, fs::copy_options::overwrite_existing);
  fs::remove(image);
  // Digest and size are taken from the served file itself, so the package describes exactly what
  // nginx sends; byHand checks its download against the same digest.
  const std::string want = digestOf(file);
  const auto size = static_cast<int64_t>(fs::file_size(file));
  const std::string url = nginx.url("/Data.dmg");
  const auto package = std::make_shared<NVPackage>(QXMakeDict(
      {{"id", "data"},
       {"name", "Data"},
       {"version", "1.0"},
       {"install", QXMakeDict({{"kind", "app"}, {"bundle", "org.example.data"}})},
       {"download",
        QXMakeDict({{"url", url}, {"name", "Data.dmg"}, {"size", size}, {"sha256", want}})}}));

  NVInstaller installer;
  const std::string dest = root + "/Applications/Data.app";
  std::vector<double> oursTimes, handTimes;
  // The sides alternate, so a slow spell of the machine tends to touch both. Removing dest after
  // each makes every install a first one, never an update.
  for (int round = 0; round < rounds; ++round) {
    oursTimes.push_back(ours(installer, package, dest));
    mustRemove(dest);
    handTimes.push_back(byHand(url, certificates.anchors(), want, work, dest));
    mustRemove(dest);
  }
  mustRemove(work);
  // median needs at least one value, so ROUNDS must be 1 or more. With 4 rounds it takes index 2,
  // the third smallest time.
  const double o = median(oursTimes), h = median(handTimes);
  std::printf("image: %.0f MB; peak memory: this process %ld KB, largest tool %ld KB\n",
              static_cast<double>(size) / 1048576.0, peakKilobytes(RUSAGE_SELF),
              peakKilobytes(RUSAGE_CHILDREN));
  std::printf("install: ours %.2f s, by-hand %.2f s, ratio %.2f\n", o, h, o / h);
  return 0;
}
