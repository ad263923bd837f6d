// Install batches through the window's controller: the batch's order, its
// progress texts and bar, its summary and alert, stops, the self-update
// with its relaunch, and quitting or closing during a batch. Real disk
// images from nginx over TLS go through a real installer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DiskImages.h"
#include "NginxServer.h"
#include "QXMain.h"
#include "RandomBytes.h"
#include "TestAnchors.h"
#include "TestCertificates.h"
#include "WindowFixture.h"

namespace fs = std::filesystem;

namespace {

// Each test builds its images in work_, puts them on its own nginx and hands the window index
// entries made from those same files, so a batch downloads, checks and copies real bundles onto
// the fixture Mac.
class WindowBatch : public WindowFixture {
 protected:
  WindowBatch()
      : nginx_(
            NginxOptions{TestCertificates::shared().rsa(), "location /slow/ { limit_rate 32k; }"}) {
    loadTestAnchors();
    setenv("NORVANE_BUNDLE", NORVANE_TEST_BUNDLE_DIR, 1);
  }
  // The environment belongs to the whole process, so the variable is taken out again before tests
  // of other fixtures run.
  ~WindowBatch() override { unsetenv("NORVANE_BUNDLE"); }

  // The index entry of application ID (bundle "org.example.ID", version
  // 1.0) on an image served under folder/; extra fills the bundle up. Under
  // slow/ a megabyte takes half a minute, longer than a loaded machine needs
  // for the steps a test takes while it downloads.
  QXValue app(const std::string& id, const std::string& folder = "images", size_t extra = 0) {
    // The callback fills the folder tree the image is made from. The filler is random because
    // random bytes do not compress, which keeps the image at least about as large as extra asks
    // for and a slow/ download as long as planned.
    const std::string dmg = makeDiskImageOf(work_, id + ".dmg", [&](const std::string& tree) {
      MacTree::app(tree + "/" + id + ".app", "org.example." + id, "1.0");
      if (extra) std::ofstream(tree + "/" + id + ".app/Contents/filler") << randomBytes(extra);
    });
    return served(
        id, QXMakeDict({{"kind", "app"}, {"app", id + ".app"}, {"bundle", "org.example." + id}}),
        dmg, folder);
  }
  // Uploads the image and describes the same local file under the address it was put at, so the
  // entry and the served bytes belong together. A test that wants a mismatch alters the entry
  // afterwards, as withDigest() does below.
  QXValue served(const std::string& id, QXDict install, const std::string& dmg,
                 const std::string& folder = "images") {
    const std::string path = folder + "/" + fs::path(dmg).filename().string();
    nginx_.put(path, readFile(dmg));
    return imagePackage(id, id, std::move(install), dmg, nginx_.url("/" + path))->info();
  }
  static QXList list(std::vector<QXValue> items) { return QXMakeList(items); }
  std::string applications(const std::string& name) const {
    return mac_.mac("/Applications/" + name);
  }
  // Clears the ticks first, because loading a list ticks newly seen updates by itself and these
  // would join the batch. The batch is still running on return: a test acts on it in between and
  // then calls settle() to let it finish.
  void tickAndInstall(std::initializer_list<const char*> idents) {
    window().untickAll();
    for (const char* ident : idents) window().setTicked(rowOf(ident), true);
    window().pressed();
    EXPECT_TRUE(window().busy());
  }

  // Declared before nginx_ and so destroyed after it: the folder with the images outlives the
  // server.
  TempDir work_;
  NginxServer nginx_;
};

// The idents in list order with one space between them, so comparing the text also compares the
// order. An empty list gives an empty text.
std::string identsOf(const NVPackageList& list) {
  std::string text;
  for (const NVPackageRef& package : list) text += (text.empty() ? "" : " ") + package->ident();
  return text;
}

}  // namespace

TEST_F(WindowFixture, ABatchTakesMissingRequirementsFirstAndThisProgramLast) {
  // C is on the Mac but older than the index's version 2. It therefore meets the requirement of A
  // and D, yet would be an update if it were chosen.
  installed("C", "1");
  installed("Norvane", "0.5");
  bundleIdentifier_ = "org.test.Norvane";
  load({appEntry("Norvane", "1.0"), appEntry("A", "1", R"(,"requires":["B","C"])"),
        appEntry("B", "1"), appEntry("C", "2"), appEntry("D", "1", R"(,"requires":["C"])")});
  const auto batch = [&](std::initializer_list<const char*> idents) {
    NVPackageList chosen;
    for (const char* ident : idents) chosen.push_back(window().package(ident));
    return identsOf(window().batchFor(chosen));
  };
  EXPECT_EQ(batch({"A"}), "B A") << "the out-of-date C is not updated unless chosen";
  // A is named first, but both of its requirements are now in the batch and go ahead of it, in the
  // order A lists them.
  EXPECT_EQ(batch({"A", "C"}), "B C A");
  // Norvane is named first and still moves to the end. A brings in the missing B, while D adds
  // nothing, since the C it needs is installed.
  EXPECT_EQ(batch({"Norvane", "A", "D"}), "B A D Norvane");
  EXPECT_EQ(batch({}), "");
  window().installList({});
  EXPECT_FALSE(window().busy()) << "an empty batch starts nothing";
}

TEST_F(WindowFixture, AFailedPackagesReasonStaysInItsPaneAndItsMenuTriesAgain) {
  load({appEntry("A", "1"), appEntry("B", "1")});
  window().setTicked(rowOf("A"), true);
  window().pressed();  // its download fails at once: port 1 takes nothing
  settle();
  ASSERT_EQ(window().failures().size(), 1u);
  // A failure reads "ident: sentence". The sentence is cut out of the batch's own report because
  // the wording of a refused connection comes from outside the test.
  const std::string sentence = window().failures().front().substr(std::string("A: ").size());
  const NVTextRun reason{"\nThe last install failed: " + sentence, NVTextStyle::Warning, ""};
  load({appEntry("A", "1"), appEntry("B", "1")});  // a later check, the alert long gone
  window().selectRow(rowOf("A"));
  ASSERT_FALSE(view_.detail.empty());
  EXPECT_EQ(view_.detail.back(), reason);
  EXPECT_EQ(window().row(rowOf("A")).status, "Failed");
  window().selectRow(rowOf("B"));
  EXPECT_NE(view_.detail.back().style, NVTextStyle::Warning);
  EXPECT_NE(window().menuForRow(rowOf("B")).front().command, NVCommand::TryAgain);
  // validate() judges the selected row, which is B here, whereas menuForRow() takes the row it is
  // asked about. A has to be selected again before the command is enabled below.
  EXPECT_FALSE(window().validate(NVCommand::TryAgain).enabled);

  const std::vector<NVMenuEntry> menu = window().menuForRow(rowOf("A"));
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.front(), (NVMenuEntry{"Try Again", NVCommand::TryAgain, false}));
  window().selectRow(rowOf("A"));
  ASSERT_TRUE(window().validate(NVCommand::TryAgain).enabled);
  window().perform(NVCommand::TryAgain);
  EXPECT_TRUE(window().busy());
  EXPECT_EQ(window().doing().size(), 1u);
  EXPECT_FALSE(window().validate(NVCommand::TryAgain).enabled) << "during a batch";
  // The second try meets the same closed port, so the pane ends with the same reason again.
  settle();
  EXPECT_EQ(view_.detail.back(), reason);
}

TEST_F(WindowFixture, ProgressTextsAndTheBarFollowTheByteCounts) {
  // The last argument is the download's size. The batch's total is 1000 + 0 bytes, so the bar's
  // value is simply the reported bytes divided by 1000.
  load({appEntry("Big", "1", "", 1000), appEntry("Empty", "1", "", 0)});
  installer_.stop();  // every request ends "stopped" without a download
  // The answers of the stopped installer wait until settle() runs them. Until then the batch
  // counts as running, and the test can report progress by hand without real reports in between.
  window().installList({window().package("Big"), window().package("Empty")});
  EXPECT_EQ(window().doing().at("Big"), "Waiting");
  EXPECT_EQ(view_.status, "Starting…");
  EXPECT_TRUE(view_.barVisible);
  EXPECT_EQ(view_.bar, 0);
  EXPECT_EQ(view_.button.title, "Stop");
  EXPECT_FALSE(window().row(0).tickEnabled);
  window().setTicked(0, true);
  EXPECT_EQ(window().ticked().size(), 0u) << "no tick changes during a batch";

  const NVPackageRef big = window().package("Big");
  struct Case {
    int64_t bytes;
    const char* doing;
    double bar;
  };
  // 999 of 1000 bytes are 99.9%, shown as 99%: the percentage is rounded down. A full count
  // switches to "Installing…" instead of showing 100%, and -1, a step without a byte count, leaves
  // the bar full.
  for (const Case& c : {Case{0, "Downloading 0%", 0.0}, Case{999, "Downloading 99%", 0.999},
                        Case{1000, "Installing…", 1.0}, Case{-1, "Installing…", 1.0}}) {
    window().installerSays(installer_, big, "Downloading Big", c.bytes);
    EXPECT_EQ(window().doing().at("Big"), c.doing) << c.bytes;
    EXPECT_DOUBLE_EQ(view_.bar, c.bar) << c.bytes;
  }
  EXPECT_EQ(view_.status, "Downloading Big…");
  window().installerSays(installer_, window().package("Empty"), "Opening the disk image", 0);
  EXPECT_EQ(window().doing().at("Empty"), "Installing…") << "a size of 0 downloads nothing";

  settle();
  EXPECT_EQ(window().lastResult(), "Stopped: nothing was installed.");
  EXPECT_EQ(view_.status, "Stopped: nothing was installed.");
  EXPECT_TRUE(window().doing().empty()) << "stopped rows show their state again";
  EXPECT_FALSE(view_.barVisible);
  // A stop is not a failure, so the batch ends with a status line and no alert.
  EXPECT_TRUE(view_.alerts.empty());
}

TEST_F(WindowBatch, TwoInstalledAndOneFailedAreSummedUpAndAlerted) {
  const QXValue writer = app("Writer");
  const QXValue viewer = app("Viewer");
  // The image is served intact and only the digest in its entry is replaced, so this package fails
  // at the check after its download and not in the transfer.
  const NVPackageRef wrong =
      withDigest(std::make_shared<NVPackage>(app("Broken").object()), std::string(64, '0'));
  MacTree::app(applications("Viewer.app"), "org.example.Viewer", "0.5");
  // Viewer runs while it is updated, which adds the hint to quit and open it again. The second
  // identifier belongs to no package in the batch and must not show up in the status.
  running_ = {"org.example.Viewer", "org.other"};
  loadList(list({writer, viewer, wrong->info()}));
  EXPECT_EQ(tickedText(), "Viewer") << "the update is ticked when first seen";
  tickAndInstall({"Writer", "Viewer", "Broken"});
  // The total is fixed when the batch starts, so it includes the package that is going to fail.
  EXPECT_EQ(window().batchBytes(), window().package("Writer")->size() + wrong->size() +
                                       window().package("Viewer")->size());
  settle();

  EXPECT_EQ(window().installedNames(), (std::vector<std::string>{"Writer 1.0", "Viewer 1.0"}));
  // lastResult() holds the outcome alone. The status line below repeats it and appends the hint
  // about the open program.
  EXPECT_EQ(window().lastResult(),
            "Installed Writer 1.0 and Viewer 1.0. 1 could not be installed.");
  EXPECT_EQ(view_.status,
            "Installed Writer 1.0 and Viewer 1.0. 1 could not be installed. Viewer is open: quit "
            "and open it again to use the new version.");
  ASSERT_EQ(view_.alerts.size(), 1u);
  EXPECT_EQ(view_.alerts[0].alert.message, "A package could not be installed.");
  EXPECT_EQ(view_.alerts[0].alert.informative,
            "Broken: The download's SHA-256 is not the one the index gives: it was changed on the "
            "way, or is not the file the site published. Nothing was installed.");
  EXPECT_EQ(view_.alerts[0].alert.buttons, (std::vector<std::string>{"OK"}));
  // Only the failed package keeps an entry; the installed ones fall back to the state found on the
  // Mac.
  EXPECT_EQ(window().doing(), (std::map<std::string, std::string>{{"Broken", "Failed"}}));
  EXPECT_EQ(window().row(rowOf("Broken")).status, "Failed");
  // The failed package stays ticked, which is why the button offers one item at the end and
  // another press would try it again.
  EXPECT_EQ(tickedText(), "Broken") << "installed packages lose their ticks";
  EXPECT_EQ(window().package("Writer")->state(), NVCurrent) << "the Mac is examined again";
  EXPECT_EQ(NVBundleVersion(applications("Viewer.app")), "1.0");
  EXPECT_NE(readFile(mac_.home() + "/Library/Application Support/Norvane/Installed.plist")
                .find(applications("Writer.app")),
            std::string::npos)
      << "the install record is written";
  EXPECT_EQ(view_.bar, 1.0);
  EXPECT_EQ(view_.button.title, "Install 1 Item");
}

TEST_F(WindowBatch, AStopAfterTheFirstPackageKeepsWhatWasInstalled) {
  // At 32 KB a second the megabyte of Slow takes about 32 seconds, so the stop below falls into
  // its download.
  loadList(list({app("First"), app("Slow", "slow", 1 << 20), app("Third")}));
  tickAndInstall({"First", "Slow", "Third"});
  while (window().batchLeft() == 3) QXMain::queue().pumpFor(std::chrono::milliseconds(100));
  // The loop above ends once First is done and fewer than three packages are left. During a batch
  // the same button stops instead of installing.
  window().pressed();
  EXPECT_EQ(view_.status, "Stopping…");
  EXPECT_EQ(view_.button.title, "Stop");
  EXPECT_FALSE(view_.button.enabled);
  settle();
  // The stopped download and the package that had not begun are not counted as failures: the
  // summary names what was installed and that it stopped.
  EXPECT_EQ(window().lastResult(), "Installed First 1.0. Stopped.");
  EXPECT_TRUE(fs::exists(applications("First.app")));
  EXPECT_FALSE(fs::exists(applications("Slow.app")));
  EXPECT_FALSE(fs::exists(applications("Third.app")));
}

TEST_F(WindowBatch, TheSelfUpdateIsOfferedOnceInstalledLastAndRelaunches) {
  // The offer needs an index entry with this program's own bundle identifier and an older copy on
  // the Mac, so both are set up before the list is loaded.
  bundleIdentifier_ = "org.example.Norvane";
  MacTree::app(applications("Norvane.app"), "org.example.Norvane", "0.5");
  const QXList index = list({app("Norvane"), app("Other")});
  loadList(index);
  ASSERT_EQ(view_.alerts.size(), 1u);
  EXPECT_EQ(view_.alerts[0].alert.message, "Norvane 1.0 is available.");
  EXPECT_EQ(view_.alerts[0].alert.informative,
            "This is version 0.5. Norvane updates itself first and opens again, and the new "
            "version installs the rest.");
  EXPECT_EQ(view_.alerts[0].alert.buttons, (std::vector<std::string>{"Update Now", "Later"}));
  loadList(index);
  EXPECT_EQ(view_.alerts.size(), 1u) << "once per run";

  // The alert is left unanswered. Loading has already ticked Norvane as a new update, and with
  // Other ticked by hand the batch holds two packages.
  window().setTicked(rowOf("Other"), true);
  window().installTicked();
  EXPECT_EQ(window().doing().size(), 2u);
  settle();
  // The index lists Norvane first, but it is installed last, since the relaunch and the quit
  // follow from it.
  EXPECT_EQ(window().installedNames(), (std::vector<std::string>{"Other 1.0", "Norvane 1.0"}));
  EXPECT_EQ(relaunched_, (std::vector<std::string>{applications("Norvane.app")}));
  EXPECT_EQ(view_.status, "Norvane is updated, and opens again…");
  EXPECT_EQ(view_.quits, (std::vector<double>{0.5}));
}

TEST_F(WindowBatch, TheOfferWaitsForTheEndOfABatchAndUpdateNowInstallsIt) {
  bundleIdentifier_ = "org.example.Norvane";
  const QXList withoutSelf = list({app("Slow", "slow", 1 << 20)});
  loadList(withoutSelf);
  EXPECT_TRUE(view_.alerts.empty()) << "no package of this program, no offer";
  tickAndInstall({"Slow"});
  MacTree::app(applications("Norvane.app"), "org.example.Norvane", "0.5");
  // The entry of Slow is taken over from the first list and not built again, so it still matches
  // the image on the server.
  const QXList withSelf = list({(*withoutSelf)[0], app("Norvane")});
  loadList(withSelf);
  EXPECT_TRUE(view_.alerts.empty()) << "no offer during a batch";
  window().stop();
  settle();
  // The offer held back during the batch was not used up as the one offer of this run: the next
  // list loaded after the batch brings it.
  loadList(withSelf);
  ASSERT_EQ(view_.alerts.size(), 1u);
  // Button 0 is "Update Now". It starts a batch with this program alone.
  view_.alerts[0].answer(0);
  EXPECT_TRUE(window().busy());
  EXPECT_EQ(window().doing().size(), 1u);
  settle();
  EXPECT_EQ(relaunched_, (std::vector<std::string>{applications("Norvane.app")}));
}

TEST_F(WindowBatch, QuittingDuringABatchStopsItAndQuitsWithoutRelaunching) {
  bundleIdentifier_ = "org.example.Norvane";
  MacTree::app(applications("Norvane.app"), "org.example.Norvane", "0.5");
  loadList(list({app("Norvane")}));
  view_.alerts.clear();
  EXPECT_TRUE(window().mayQuit());
  EXPECT_TRUE(window().windowShouldClose());
  tickAndInstall({"Norvane"});
  // Closing the window during a batch is refused with a beep and leaves the batch running, unlike
  // quitting, which stops it.
  EXPECT_FALSE(window().windowShouldClose());
  EXPECT_EQ(view_.beeps, 1);
  bool asked = false;
  // The hook picks the moment when the download is over and the image is being opened, because a
  // stop during the download would leave nothing installed. The asked flag makes it act once.
  view_.onStatus = [&](const std::string& text) {
    if (asked || text != "Opening the disk image…") return;
    asked = true;
    EXPECT_FALSE(window().mayQuit());
  };
  settle();
  EXPECT_TRUE(asked);
  EXPECT_EQ(window().lastResult(), "Installed Norvane 1.0. Stopped.")
      << "a stop does not undo a copy past its download";
  // The quit that was refused is made up for when the batch ends, with no delay, where a
  // self-update with its relaunch passes 0.5.
  EXPECT_EQ(view_.quits, (std::vector<double>{0}));
  EXPECT_TRUE(relaunched_.empty());
}
