// The install queue against nginx over TLS: real disk images downloaded,
// checked, cached, reused and installed one request after another, with
// batches, failed requirements and stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "DiskImages.h"
#include "MacTree.h"
#include "NVInstaller.h"
#include "NVSystem.h"
#include "NginxServer.h"
#include "QXDescriptor.h"
#include "QXFileSystem.h"
#include "QXMain.h"
#include "RandomBytes.h"
#include "TestAnchors.h"
#include "TestCertificates.h"
#include "Unprivileged.h"
#include "qxnet.h"

namespace fs = std::filesystem;

namespace {

const char* const kDigestSentence =
    "the download's SHA-256 is not the one the index gives: it was changed on the way, or is not "
    "the file the site published. Nothing was installed";

// Writes down what each request is told, and that nothing comes after its end.
class BatchDelegate final : public NVInstallerDelegate {
 public:
  // "ID: TEXT (BYTES)" for a text, "ID finished PATH ERROR" for an end.
  std::vector<std::string> heard;
  size_t finishes = 0;
  // Called with each text after it is written down.
  std::function<void(const NVPackageRef&, const std::string&)> onSay;

  void installerSays(NVInstaller&, const NVPackageRef& package, const std::string& text,
                     int64_t bytes) override {
    EXPECT_FALSE(finished_.count(package.get())) << package->ident() << " heard " << text;
    heard.push_back(package->ident() + ": " + text + " (" + std::to_string(bytes) + ")");
    if (onSay) onSay(package, text);
  }
  void installerFinished(NVInstaller&, const NVPackageRef& package,
                         const std::optional<std::string>& path,
                         const std::optional<std::string>& error) override {
    EXPECT_TRUE(finished_.insert(package.get()).second) << package->ident() << " ended twice";
    heard.push_back(package->ident() + " finished " + path.value_or("-") + " " +
                    error.value_or("-"));
    ++finishes;
  }
  // Forgets what was heard, for a batch that may install the same records again.
  void newBatch() {
    heard.clear();
    finished_.clear();
  }
  // The ends heard, in order.
  std::vector<std::string> ends() const {
    std::vector<std::string> found;
    for (const auto& line : heard)
      if (line.find(" finished ") != std::string::npos) found.push_back(line);
    return found;
  }
  // What package was told, without the download's progress in between its
  // first and last report.
  std::vector<std::string> told(const std::string& ident) const {
    std::vector<std::string> found;
    for (const auto& line : heard) {
      if (!line.starts_with(ident + ":") && !line.starts_with(ident + " finished")) continue;
      const bool progress = line.find(": Downloading ") != std::string::npos;
      if (progress && !found.empty() && found.back().find(": Downloading ") != std::string::npos &&
          found.size() >= 2 && found[found.size() - 2].find(": Downloading ") != std::string::npos)
        found.back() = line;
      else
        found.push_back(line);
    }
    return found;
  }

 private:
  std::set<const NVPackage*> finished_;
};

class InstallQueue : public ::testing::Test {
 protected:
  InstallQueue()
      : nginx_(
            NginxOptions{TestCertificates::shared().rsa(), "location /slow/ { limit_rate 32k; }"}) {
    loadTestAnchors();
    setenv("NORVANE_BUNDLE", NORVANE_TEST_BUNDLE_DIR, 1);
    installer_.setDelegate(&delegate_);
  }
  ~InstallQueue() override { unsetenv("NORVANE_BUNDLE"); }

  std::string applications(const std::string& name) const {
    return mac_.mac("/Applications/" + name);
  }
  std::string caches(const std::string& name) const {
    return NVSystem::shared().cachesFolder() + "/" + name;
  }

  // An image file made of the tree fill builds, served under folder/ of the site.
  std::string image(const std::string& file, const std::function<void(const std::string&)>& fill) {
    return makeDiskImageOf(work_, file, fill);
  }
  NVPackageRef served(const std::string& id, QXDict install, const std::string& image,
                      const std::vector<std::string>& needs = {},
                      const std::string& folder = "images") {
    const std::string path = folder + "/" + fs::path(image).filename().string();
    nginx_.put(path, readFile(image));
    return imagePackage(id, id, std::move(install), image, nginx_.url("/" + path), needs);
  }
  NVPackageRef app(const std::string& id, const std::string& folder = "images",
                   const std::string& extra = "") {
    const std::string dmg = image(id + ".dmg", [&](const std::string& tree) {
      MacTree::app(tree + "/" + id + ".app", "org.example." + id, "2.0");
      if (!extra.empty()) std::ofstream(tree + "/" + id + ".app/Contents/filler") << extra;
    });
    return served(id, QXMakeDict({{"kind", "app"}, {"bundle", "org.example." + id}}), dmg, {},
                  folder);
  }
  NVPackageRef tool(const std::string& id) {
    const std::string dmg = image(id + ".dmg", [&](const std::string& tree) {
      const std::string payload = work_ / ("payload-" + id);
      MacTree::program(payload + "/usr/local/bin/" + id, "echo " + id);
      makeInstallerPackage(tree + "/" + id + ".pkg", "org.example." + id, "1.0", payload);
    });
    return served(id, QXMakeDict({{"kind", "pkg"}, {"receipt", "org.example." + id}}), dmg);
  }

  // Installs the packages as one batch (applications into Applications) and,
  // with end, ends it once every request has ended.
  void batch(const std::vector<NVPackageRef>& packages, bool end = true) {
    const size_t awaited = delegate_.finishes + packages.size();
    for (const auto& package : packages) {
      const bool placed = package->kind() != "pkg";
      installer_.install(
          package, placed ? std::optional(applications(package->ident() + ".app")) : std::nullopt);
    }
    while (delegate_.finishes < awaited) QXMain::queue().pumpFor(std::chrono::milliseconds(100));
    if (end) installer_.endBatch();
  }

  // nginx's access log as "STATUS METHOD URI" lines once it holds count
  // lines (nginx writes a line after its answer has gone out; a loaded
  // machine may take a while, so the wait is long).
  std::string requests(size_t count) const {
    std::string log;
    for (int attempt = 0; attempt < 3000; ++attempt) {
      log = nginx_.accessLog();
      if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::istringstream lines(log);
    std::string out, connection, served, rest;
    while (lines >> connection >> served && std::getline(lines, rest)) out += rest.substr(1) + "\n";
    return out;
  }

  std::string downloading(const NVPackageRef& package, int64_t bytes) const {
    return package->ident() + ": Downloading " + package->name() + ": " + NVSize(bytes) + " of " +
           NVSize(package->size()) + " (" + std::to_string(bytes) + ")";
  }
  std::string opening(const NVPackageRef& package) const {
    return package->ident() + ": Opening the disk image (" + std::to_string(package->size()) + ")";
  }

  MacTree mac_;
  TempDir work_;
  NginxServer nginx_;
  NVInstaller installer_;
  BatchDelegate delegate_;
};

}  // namespace

TEST_F(InstallQueue, UpdatesAnInstalledApplicationLeavingTheRecordToTheCaller) {
  const NVPackageRef writer = app("Writer");
  MacTree::app(applications("Writer.app"), "org.example.Writer", "1.0");
  writer->setState(NVOlder, "1.0", applications("Writer.app"));

  batch({writer});
  EXPECT_EQ(delegate_.told("Writer"),
            (std::vector<std::string>{downloading(writer, 0), downloading(writer, writer->size()),
                                      opening(writer), "Writer: Installing Writer 1.0 (-1)",
                                      "Writer: Closing the disk image (-1)",
                                      "Writer finished " + applications("Writer.app") + " -"}));
  EXPECT_EQ(NVBundleVersion(applications("Writer.app")), "2.0");
  EXPECT_EQ(NVBundleVersion(mac_.home() + "/.Trash/Writer 1.0.app"), "1.0");
  EXPECT_FALSE(fs::exists(caches("Writer.dmg")));
  EXPECT_FALSE(fs::exists(caches("Writer.dmg.part")));
  EXPECT_FALSE(fs::exists(mac_.home() + "/Library/Application Support/Norvane/Installed.plist"));
  EXPECT_EQ(requests(1), "200 GET /images/Writer.dmg\n");
}

TEST_F(InstallQueue, AFailedPackageBlocksThoseThatNeedItWithoutADownload) {
  const NVPackageRef wrong = withDigest(app("Base"), std::string(64, '0'));
  const NVPackageRef needing =
      served("Needing", QXMakeDict({{"kind", "app"}}),
             image("Needing.dmg",
                   [](const std::string& tree) { MacTree::app(tree + "/Needing.app", "x", "1"); }),
             {"Gone", "Base"});
  const NVPackageRef other = app("Other");

  batch({wrong, needing, other});
  EXPECT_EQ(delegate_.ends(), (std::vector<std::string>{
                                  "Base finished - " + std::string(kDigestSentence),
                                  "Needing finished - it needs Base, which could not be installed",
                                  "Other finished " + applications("Other.app") + " -"}));
  EXPECT_EQ(delegate_.told("Needing").size(), 1u) << "nothing but its end";
  EXPECT_EQ(requests(2), "200 GET /images/Base.dmg\n200 GET /images/Other.dmg\n");
  EXPECT_FALSE(fs::exists(applications("Base.app")));

  delegate_.newBatch();
  batch({needing});
  EXPECT_EQ(delegate_.ends().back(), "Needing finished " + applications("Needing.app") + " -")
      << "a new batch forgets the failures";
}

TEST_F(InstallQueue, ReusesACachedImageWithTheRightDigestWithoutAnyRequest) {
  const NVPackageRef writer = app("Writer");
  fs::copy_file(work_ / "Writer.dmg", caches("Writer.dmg"));
  batch({writer});
  EXPECT_EQ(delegate_.told("Writer").front(), opening(writer));
  EXPECT_EQ(delegate_.ends().back(), "Writer finished " + applications("Writer.app") + " -");
  EXPECT_EQ(nginx_.accessLog(), "");
}

TEST_F(InstallQueue, FetchesACachedImageWithAWrongDigestAgainResumingItsPart) {
  const NVPackageRef writer = app("Writer");
  const std::string bytes = readFile(work_ / "Writer.dmg");
  std::ofstream(caches("Writer.dmg")) << "an image that was changed";
  std::ofstream(caches("Writer.dmg.part")) << bytes.substr(0, bytes.size() / 2);

  batch({writer});
  EXPECT_EQ(delegate_.told("Writer").front(), downloading(writer, bytes.size() / 2));
  EXPECT_EQ(delegate_.ends().back(), "Writer finished " + applications("Writer.app") + " -");
  EXPECT_EQ(requests(1), "206 GET /images/Writer.dmg\n");
}

TEST_F(InstallQueue, AStopEndsTheDownloadAndEveryWaitingRequestAndTheNextBatchWorks) {
  const NVPackageRef first = tool("First");
  const NVPackageRef slow = app("Slow", "slow", randomBytes(2 << 20));
  const std::vector<NVPackageRef> waiting{app("One"), app("Two"), app("Three")};
  delegate_.onSay = [&](const NVPackageRef& package, const std::string& text) {
    if (package == slow && text.starts_with("Downloading")) installer_.stop();
  };

  batch({first, slow, waiting[0], waiting[1], waiting[2]}, false);
  const NVPackage needsSlow(
      QXMakeDict({{"id", "x"}, {"version", "1"}, {"requires", QXMakeList({"Slow", "One"})}}));
  EXPECT_EQ(installer_.failedRequirement(needsSlow), std::nullopt) << "a stop is no failure";
  installer_.endBatch();
  EXPECT_EQ(delegate_.ends(),
            (std::vector<std::string>{"First finished - -", "Slow finished - stopped",
                                      "One finished - stopped", "Two finished - stopped",
                                      "Three finished - stopped"}));
  EXPECT_TRUE(fs::exists(caches("Slow.dmg.part"))) << "kept for the download to go on";
  EXPECT_FALSE(fs::exists(applications("Slow.app")));
  EXPECT_EQ(requests(2), "200 GET /images/First.dmg\n200 GET /slow/Slow.dmg\n");

  delegate_.onSay = nullptr;
  delegate_.newBatch();
  const NVPackageRef again = tool("Again");
  const NVPackageRef later = tool("Later");
  batch({again, waiting[0], later});
  EXPECT_EQ(std::count_if(delegate_.heard.begin(), delegate_.heard.end(),
                          [](const std::string& line) {
                            return line.find("Waiting for an administrator") != std::string::npos;
                          }),
            0)
      << "root is asked for no password";
  EXPECT_EQ(delegate_.ends(),
            (std::vector<std::string>{"Again finished - -",
                                      "One finished " + applications("One.app") + " -",
                                      "Later finished - -"}));
}

// --- another user's hand on the cached image --------------------------------

namespace {

constexpr auto kAttackerPatience = std::chrono::seconds(120);

// A caches folder another user (uid 65534) may write, with that user's evil
// image of Writer (same bundle identifier, a marker inside) ready in it.
class CachedImageAttack : public InstallQueue {
 protected:
  CachedImageAttack() {
    writer_ = app("Writer");
    const std::string evil = image("Evil.dmg", [&](const std::string& tree) {
      MacTree::app(tree + "/Writer.app", "org.example.Writer", "2.0");
      std::ofstream(tree + "/Writer.app/Contents/evil") << "ran as root";
    });
    chmod(mac_.root().c_str(), 0755);
    fs::copy_file(evil, caches("evil"));
    giveToNobody(NVSystem::shared().cachesFolder());
  }

  // Runs attack as uid 65534 beside the test until it returns.
  void attackBeside(std::function<std::string()> attack) {
    attacker_ = std::thread([this, attack = std::move(attack)] { outcome_ = runInChild(attack); });
  }
  // Waits for path to appear (the attacker is ready).
  static void awaitPath(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + kAttackerPatience;
    while (!qx_lexists(path) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string attackerSaid() {
    attacker_.join();
    return outcome_.result;
  }

  // The installed Writer is the site's, and an honest batch installs it still.
  void expectOnlyTheSitesWriterInstalled() {
    EXPECT_FALSE(fs::exists(applications("Writer.app/Contents/evil")));
    delegate_.newBatch();
    fs::remove(caches("Writer.dmg"));
    batch({writer_});
    EXPECT_EQ(delegate_.ends().back(), "Writer finished " + applications("Writer.app") + " -");
    EXPECT_TRUE(fs::exists(applications("Writer.app/Contents/Info.plist")));
    EXPECT_FALSE(fs::exists(applications("Writer.app/Contents/evil")));
  }

  NVPackageRef writer_;
  std::thread attacker_;
  ChildOutcome outcome_;
};

}  // namespace

// The cached image is a FIFO that feeds the genuine bytes to whoever reads it
// first, after which the evil image takes its name: the FIFO is no regular
// file, so it is never taken as the image.
TEST_F(CachedImageAttack, AFIFOFeedingTheGenuineBytesIsNeverTakenForTheImage) {
  const std::string dmg = caches("Writer.dmg");
  const std::string evil = caches("evil");
  const std::string genuine = readFile(work_ / "Writer.dmg");
  attackBeside([=] {
    signal(SIGPIPE, SIG_IGN);
    // Ends the attacker should no reader ever come.
    alarm(static_cast<unsigned>(kAttackerPatience.count()));
    if (mkfifo(dmg.c_str(), 0644) != 0) return std::string("no FIFO");
    // Waits for the first reader to open the FIFO, even one that leaves at once.
    const int fd = ::open(dmg.c_str(), O_WRONLY);
    if (fd < 0) return std::string("no reader came");
    const ssize_t fed = ::write(fd, genuine.data(), genuine.size());
    ::close(fd);
    ::rename(evil.c_str(), dmg.c_str());
    return std::string(fed > 0 ? "fed" : "not read");
  });
  awaitPath(dmg);
  batch({writer_});
  attackerSaid();
  // The request installs the site's image or fails on the evil one's digest.
  const std::string end = delegate_.ends().back();
  EXPECT_TRUE(end == "Writer finished " + applications("Writer.app") + " -" ||
              end == "Writer finished - " + std::string(kDigestSentence))
      << end;
  expectOnlyTheSitesWriterInstalled();
}

// The cached image is right when its digest is taken and swapped for the
// evil one the moment that reading ends (an inotify watch makes the moment
// exact): what is attached is the copy of the bytes that were checked.
TEST_F(CachedImageAttack, ASwapRightAfterTheCheckChangesNothingAttached) {
  const std::string dmg = caches("Writer.dmg");
  const std::string evil = caches("evil");
  const std::string ready = caches("watching");
  fs::copy_file(work_ / "Writer.dmg", dmg);
  chown(dmg.c_str(), kNobody, kNobody);
  attackBeside([=] {
    const QXDescriptor watch(inotify_init1(IN_CLOEXEC));
    if (!watch || inotify_add_watch(watch.get(), dmg.c_str(), IN_CLOSE_NOWRITE) < 0)
      return std::string("no watch");
    std::ofstream(ready) << "";
    pollfd event{watch.get(), POLLIN, 0};
    if (poll(&event, 1, 120000) != 1) return std::string("never read");
    ::rename(evil.c_str(), dmg.c_str());
    return std::string("swapped");
  });
  awaitPath(ready);
  batch({writer_});
  EXPECT_EQ(attackerSaid(), "swapped");
  EXPECT_EQ(delegate_.told("Writer").front(), opening(writer_));
  EXPECT_EQ(delegate_.ends().back(), "Writer finished " + applications("Writer.app") + " -");
  expectOnlyTheSitesWriterInstalled();
}
