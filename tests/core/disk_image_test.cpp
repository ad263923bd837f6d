// Disk images and package kinds: the item an image's top level gives for a
// kind, the attach output, and whole installs of real images (made with
// genisoimage, and the real Mac UDIF image) through the bundle's tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AttachOutput.h"
#include "ChildProcess.h"
#include "DiskImages.h"
#include "MacTree.h"
#include "NVInstaller.h"
#include "NVSystem.h"
#include "QXMain.h"
#include "RecordingDelegate.h"
#include "ToolRunner.h"
#include "TreeSnapshot.h"
#include "host/ProcessStart.h"

namespace fs = std::filesystem;

namespace {

// A bundle whose disk image tool writes each call's arguments to "calls",
// then acts as the file "mode" says, else as the built stand-in; the
// Installer and the copy tool are the built ones. NORVANE_BUNDLE names it
// while it lives.
class RecordingTools {
 public:
  // Lays out the part of a bundle these tests use: links to the built installer and ditto, and a
  // script in place of hdiutil. NORVANE_BUNDLE is set last, when the tools are all there.
  RecordingTools() {
    const std::string tools = dir_ / "Contents/Resources/tools";
    const std::string built = std::string(NORVANE_TEST_BUNDLE_DIR) + "/Contents/Resources/tools/";
    fs::create_directories(tools);
    fs::create_symlink(built + "installer", tools + "/installer");
    fs::create_symlink(built + "ditto", tools + "/ditto");
    // The script logs its arguments before it looks at the mode, so calls that are made to fail
    // are recorded too. Branches that exit answer for the tool; chatty, a detach with -force and
    // everything unmatched go on to exec the built hdiutil. Without a mode file the case word is
    // just "attach/" or "detach/", which matches no branch.
    dir_.write(
        "Contents/Resources/tools/hdiutil",
        "#!/bin/sh\n"
        "here=$(dirname \"$0\")\n"
        "echo \"$*\" >> \"$here/calls\"\n"
        "mode=$(cat \"$here/mode\" 2>/dev/null)\n"
        "case \"$1/$mode\" in\n"
        "  attach/noplist) echo 'Checksumming Driver Descriptor Map'; exit 0 ;;\n"
        "  attach/silent) exit 0 ;;\n"
        "  attach/failing) echo 'hdiutil: attach failed - not recognized'; exit 1 ;;\n"
        "  attach/noentities) echo '<?xml version=\"1.0\"?>'\n"
        "    echo '<plist version=\"1.0\"><dict><key>x</key><array/></dict></plist>'; exit 0 ;;\n"
        "  attach/chatty) echo 'Checksumming </plist> and more' ;;\n"
        "  detach/stubborn) case \"$*\" in *-force*) ;; *) exit 16 ;; esac ;;\n"
        "esac\n"
        "exec '" +
            built + "hdiutil' \"$@\"\n",
        0755);
    setenv("NORVANE_BUNDLE", dir_.path().c_str(), 1);
  }
  ~RecordingTools() { unsetenv("NORVANE_BUNDLE"); }

  // The mode holds for all later calls until it is written again.
  void mode(const std::string& mode) const { dir_.write("Contents/Resources/tools/mode", mode); }
  // The disk image tool's calls so far, one line each.
  std::string calls() const { return readFile(dir_ / "Contents/Resources/tools/calls"); }

 private:
  TempDir dir_;
};

class DiskImages : public ::testing::Test {
 protected:
  DiskImages() { installer_.setDelegate(&delegate_); }

  std::string applications(const std::string& name) const {
    return mac_.mac("/Applications/" + name);
  }

  // An image at work/file made of the tree built by fill in a fresh folder.
  std::string image(const std::string& file, const std::function<void(const std::string&)>& fill) {
    return makeDiskImageOf(work_, file, fill);
  }

  // The image's copy in the caches folder, where a request finds it.
  std::string cached(const std::string& image) const {
    // Keeps the image's own file name, under which the request looks for it. Overwriting lets a
    // loop call this again whether or not the round before left its copy.
    const std::string copy =
        NVSystem::shared().cachesFolder() + "/" + fs::path(image).filename().string();
    fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  // No test serves the download address, so an install here depends on cached() having been called
  // first.
  NVPackageRef package(const std::string& name, QXDict install, const std::string& image) const {
    return imagePackage(name, name, std::move(install), image, "https://127.0.0.1:9/never");
  }

  // Installs package from its cached image to dest; answers what the
  // delegate heard.
  std::vector<std::string> install(const NVPackageRef& package,
                                   const std::optional<std::string>& dest) {
    delegate_.heard.clear();
    installer_.install(package, dest);
    // The installer works through the main queue, so the loop must pump it for anything to be
    // heard. It ends on the delegate's closing line, "finished DEST SENTENCE", where "-" stands
    // for no destination or no error: "finished /x -" is a success and "finished - why" a failure.
    while (delegate_.heard.empty() || !delegate_.heard.back().starts_with("finished"))
      QXMain::queue().pumpFor(std::chrono::milliseconds(100));
    installer_.endBatch();
    return delegate_.heard;
  }

  // The mount point of the last attach, from the tool's detach call.
  std::string lastMountPoint() const {
    // Searches from the end, so with several installs the latest detach counts. "detach " is 7
    // characters: "detach /tmp/m -quiet" gives "/tmp/m". A forced detach reads the same, as -quiet
    // comes before -force. Without a detach the answer is empty.
    const std::string calls = tools_.calls();
    const size_t at = calls.rfind("detach ");
    return at == std::string::npos ? "" : calls.substr(at + 7, calls.find(" -quiet", at) - at - 7);
  }

  // Members are built in this order, so the fixture Mac is there and NORVANE_BUNDLE is set before
  // the installer is constructed.
  MacTree mac_;
  TempDir work_;
  RecordingTools tools_;
  NVInstaller installer_;
  RecordingDelegate delegate_;
};

QXDict appInstall(const std::string& app, const std::string& bundle) {
  return QXMakeDict({{"kind", "app"}, {"app", app}, {"bundle", bundle}});
}

// The hidden folder and the text file sort before Writer.app, so an install that took simply the
// first entry would pick the wrong item.
void writerImage(const std::string& folder) {
  fs::create_directories(folder + "/.background");
  std::ofstream(folder + "/.background/picture.png") << "picture";
  std::ofstream(folder + "/Read Me.txt") << "read me";
  MacTree::app(folder + "/Writer.app", "org.example.writer", "2.0");
}

}  // namespace

TEST(TopItem, TakesTheNamedItemElseTheFirstQualifyingNameInSortedOrder) {
  const TempDir temp;
  // Builds a mount point from a list of entries: a trailing slash makes a folder, anything else a
  // small file.
  const auto folder = [&](const std::string& name, const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
      const std::string path = temp / (name + "/" + entry);
      if (entry.ends_with("/"))
        fs::create_directories(path);
      else
        temp.write(name + "/" + entry, "file");
    }
    return temp / name;
  };
  const std::string app = folder("app", {".background/", "Read Me.txt", "Writer.app/"});
  const std::string mixed = folder("mixed", {"Aardvark.txt", "App.app/", "Tool.pkg/", "Stuff/"});
  // In byte order capitals come before small letters, so A is the first plain folder. For .app,
  // the hidden .a.app and the upper-case C.APP don't count, which leaves a.app ahead of b.app.
  const std::string sorted = folder("sorted", {".a.app/", "C.APP/", "b.app/", "a.app", "B/", "A/"});
  const std::string links = folder("links", {"Real.app/", "Stuff/"});
  // Two links lead out of the folder, one leads nowhere and Docs stays inside. A search by suffix
  // or for a folder must take none of them.
  fs::create_symlink("/", links + "/Evil.app");
  fs::create_symlink("/tmp", links + "/Away");
  fs::create_symlink("missing", links + "/Gone.app");
  fs::create_symlink("Stuff", links + "/Docs");
  // The byte 0xff can't occur in UTF-8, so these names are not valid text. The items named Zed
  // beside them are the expected answers.
  const std::string odd = folder("odd", {"\xff.app/", "\xff/", "Zed.app/", "Zed/"});
  // The real items lie one level down, with links to them at the top. Naming Docs gives its target
  // real, which is itself at the top level; Alpha.app leads to real/Alpha.app, below the top
  // level, and gives nothing.
  const std::string alpha = folder("alpha", {"real/Alpha.app/", "real/Tool.pkg/"});
  fs::create_symlink("real/Alpha.app", alpha + "/Alpha.app");
  fs::create_symlink("real/Tool.pkg", alpha + "/Tool.pkg");
  fs::create_symlink("real", alpha + "/Docs");

  // No suffix asks for a plain folder: in mixed, App.app sorts before Stuff but is passed over as
  // a bundle. A name that is absent, empty or not usable falls back to the search by suffix, as
  // Missing.app does to Writer.app. No item means that nothing may be found.
  const struct {
    std::string mountPoint;
    std::optional<std::string> name, suffix, item;
  } cases[] = {
      {app, "Missing.app", ".app", "Writer.app"},
      {app, "Read Me.txt", ".app", "Read Me.txt"},  // a named item may be of any type
      {app, "", ".app", "Writer.app"},
      {app, std::nullopt, std::nullopt, std::nullopt},  // hidden folders never count
      {mixed, std::nullopt, std::nullopt, "Stuff"},
      {mixed, std::nullopt, ".pkg", "Tool.pkg"},
      {sorted, std::nullopt, ".app", "a.app"},  // a file, and the exact case only
      {sorted, std::nullopt, std::nullopt, "A"},
      {links, "Evil.app", ".app", "Real.app"},  // links out of the image or nowhere are passed over
      {links, std::nullopt, std::nullopt, "Stuff"},  // nor are links inside
      {alpha, "Alpha.app", ".app", std::nullopt},
      {alpha, std::nullopt, ".pkg", std::nullopt},
      {alpha, "Docs", std::nullopt, "real"},
      {odd, std::nullopt, ".app", "Zed.app"},
      {odd, std::nullopt, std::nullopt, "Zed"},
      {temp / "missing", "Writer.app", ".app", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto item = NVInstaller::top_item(c.mountPoint, c.name, c.suffix);
    // The result is a whole path, so the expected item is joined to its mount point; a case
    // without an item stays empty.
    const auto expected =
        c.item ? std::optional<std::string>(c.mountPoint + "/" + *c.item) : std::nullopt;
    EXPECT_EQ(item, expected) << c.mountPoint << " " << c.name.value_or("-") << " "
                              << c.suffix.value_or("-");
  }
}

TEST(AttachOutput, IsReadFromTheFirstXmlToTheLastPlistEnd) {
  const std::string head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>";
  const auto entities = [&](const std::string& items) {
    return head + "<key>system-entities</key><array>" + items + "</array></dict></plist>\n";
  };
  const auto entity = [](const std::string& fields) { return "<dict>" + fields + "</dict>"; };
  const std::string point = "<key>mount-point</key><string>/tmp/dmg.1</string>";
  // The third case passes over an entity without a mount point, an empty one and one of the wrong
  // type, then takes the first good one of two. In the case cut to 150 characters the mount point
  // is complete, ending at character 137, but the cut falls inside the closing array tag, so there
  // is no plist end and nothing may be read.
  const struct {
    std::string output;
    std::optional<std::string> mountPoint;
  } cases[] = {
      {entities(entity(point)), "/tmp/dmg.1"},
      {"Checksumming </plist> first\n" + entities(entity(point)) + "done\n", "/tmp/dmg.1"},
      {entities(entity("<key>dev-entry</key><string>/dev/disk2</string>") +
                entity("<key>mount-point</key><string></string>") +
                entity("<key>mount-point</key><integer>1</integer>") + entity(point) +
                entity("<key>mount-point</key><string>/tmp/dmg.2</string>")),
       "/tmp/dmg.1"},
      {entities(""), std::nullopt},
      {head + "<key>other</key><array/></dict></plist>", std::nullopt},
      {head + "<key>system-entities</key><string>x</string></dict></plist>", std::nullopt},
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array>" + entity(point) + "</array></plist>",
       std::nullopt},
      {"</plist>" + head, std::nullopt},
      {entities(entity(point)).substr(0, 150), std::nullopt},
      {"attached\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NVAttachedMountPoint(c.output), c.mountPoint) << c.output;
}

TEST_F(DiskImages, UpdatesAnApplicationAndDetachesTheImage) {
  const std::string dmg = image("Writer.dmg", writerImage);
  // Missing.app is not on the image, so the install has to fall back to the .app it finds,
  // Writer.app.
  const NVPackageRef writer =
      package("Writer", appInstall("Missing.app", "org.example.writer"), dmg);
  // The installed copy is 1.0 and the image's is 2.0, so the versions read afterwards tell which
  // copy ended up where.
  MacTree::app(applications("Writer.app"), "org.example.writer", "1.0");
  writer->setState(NVOlder, "1.0", applications("Writer.app"));
  const std::string copy = cached(dmg);

  // The first step carries the image's size in bytes, the later ones -1. Comparing the whole list
  // also fixes the order: the image is closed before the request is reported as finished.
  EXPECT_EQ(install(writer, applications("Writer.app")),
            (std::vector<std::string>{
                "Opening the disk image (" + std::to_string(fs::file_size(dmg)) + ")",
                "Installing Writer 1.0 (-1)", "Closing the disk image (-1)",
                "finished " + applications("Writer.app") + " -"}));
  EXPECT_EQ(NVBundleVersion(applications("Writer.app")), "2.0");
  // The replaced application is moved to the Trash, with its old version added to its name, and
  // not deleted.
  EXPECT_EQ(NVBundleVersion(mac_.home() + "/.Trash/Writer 1.0.app"), "1.0");
  EXPECT_FALSE(fs::exists(copy)) << "the image goes once installed";
  const std::string mountPoint = lastMountPoint();
  // What is attached is a private copy of the cached image, gone with its
  // folder afterwards.
  const std::string calls = tools_.calls();
  // "attach " is 7 characters, and the image path runs from there to the next space. The path is
  // RUN/image.SUFFIX/Writer.dmg, so two steps up give the run's folder.
  const fs::path attached = calls.substr(7, calls.find(' ', 7) - 7);
  // Both lie in the run's own folder, named for this process.
  const fs::path runFolder = attached.parent_path().parent_path();
  EXPECT_EQ(attached.filename(), "Writer.dmg");
  EXPECT_TRUE(attached.parent_path().filename().string().starts_with("image.")) << calls;
  EXPECT_TRUE(
      runFolder.filename().string().starts_with("Norvane." + std::to_string(getpid()) + "."))
      << calls;
  EXPECT_EQ(runFolder.parent_path(), "/tmp");
  EXPECT_FALSE(fs::exists(attached.parent_path()));
  // The whole log is compared, so any further call of the tool would fail here, such as a second
  // attach or a forced detach after a plain one that worked.
  EXPECT_EQ(calls, "attach " + attached.string() +
                       " -readonly -nobrowse -noverify -noautoopen -mountrandom " +
                       runFolder.string() +
                       " -plist\n"
                       "detach " +
                       mountPoint + " -quiet\n");
  // The -mountrandom argument names the run's folder, so the mount point lies beside the image's
  // private copy.
  EXPECT_EQ(fs::path(mountPoint).parent_path(), runFolder);
  EXPECT_FALSE(fs::exists(mountPoint));
}

TEST_F(DiskImages, InstallsAFolderCarryingTheKeptItemsOver) {
  const std::string dmg = image("Fonts.dmg", [](const std::string& folder) {
    MacTree::app(folder + "/Viewer.app", "org.example.viewer", "1.0");
    fs::create_directories(folder + "/Tool.pkg/Contents");
    fs::create_directories(folder + "/Fonts/Custom");
    std::ofstream(folder + "/Fonts/Sans.ttf") << "new sans";
    std::ofstream(folder + "/Fonts/Custom/default.ttf") << "default";
  });
  const std::string dest = applications("Fonts");
  // The destination starts with two items on the keep list and Old.ttf, which is not on it. The
  // image brings a Custom folder of its own, so keeping that one means merging. Absent exists
  // nowhere and must not make the install fail.
  fs::create_directories(dest + "/Custom");
  std::ofstream(dest + "/Custom/mine.ttf") << "mine";
  std::ofstream(dest + "/settings.plist") << "settings";
  std::ofstream(dest + "/Old.ttf") << "old";
  const auto fonts =
      package("Fonts",
              QXMakeDict({{"kind", "folder"},
                          {"keep", QXMakeList({"Custom", "settings.plist", "Absent"})}}),
              dmg);
  cached(dmg);

  EXPECT_EQ(install(fonts, dest).back(), "finished " + dest + " -");
  std::vector<std::string> files;
  for (const auto& [name, item] : snapshotTree(dest)) files.push_back(name + "=" + item.content);
  // Custom holds both the image's default.ttf and the user's mine.ttf, settings.plist survives,
  // and Old.ttf is gone with the old folder. A folder shows as a name with nothing after the
  // equals sign.
  EXPECT_EQ(files, (std::vector<std::string>{"Custom=", "Custom/default.ttf=default",
                                             "Custom/mine.ttf=mine", "Sans.ttf=new sans",
                                             "settings.plist=settings"}));
}

TEST_F(DiskImages, RunsAnInstallerPackageWhoseReceiptMakesItCurrent) {
  const std::string dmg = image("Tool.dmg", [&](const std::string& folder) {
    const std::string payload = work_ / "payload";
    MacTree::program(payload + "/usr/local/bin/tool", "echo tool 1.0");
    makeInstallerPackage(folder + "/Tool.pkg", "org.example.tool", "1.0", payload);
  });
  const auto tool =
      package("Tool", QXMakeDict({{"kind", "pkg"}, {"receipt", "org.example.tool"}}), dmg);
  cached(dmg);

  // An Installer package needs no destination, since its payload says where the files go; hence
  // the first "-" in the closing line, while the second means no error.
  EXPECT_EQ(install(tool, std::nullopt),
            (std::vector<std::string>{
                "Opening the disk image (" + std::to_string(fs::file_size(dmg)) + ")",
                "Installing Tool 1.0 with Tiger's Installer (-1)", "Closing the disk image (-1)",
                "finished - -"}));
  EXPECT_EQ(readFile(mac_.mac("/usr/local/bin/tool")), "#!/bin/sh\necho tool 1.0\n");
  // A new NVSystem holds no state from the install, so the package becomes current through what
  // the install left on the fixture Mac.
  NVSystem system;
  system.examine({tool});
  EXPECT_EQ(tool->state(), NVCurrent);
}

TEST_F(DiskImages, InstallsTheFolderInsideTheRealMacImage) {
  const auto folder = package("a_directory", QXMakeDict({{"kind", "folder"}}), kRealMacImage);
  cached(kRealMacImage);
  // The folder is installed under the destination's name, not under the one it has on the image,
  // and its files lie directly inside.
  const std::string dest = applications("Stuff");
  EXPECT_EQ(install(folder, dest).back(), "finished " + dest + " -");
  std::vector<std::string> names;
  for (const auto& [name, item] : snapshotTree(dest)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a_file", "a_resourcefork", "another_file"}));
  // Checks that the contents were copied too and not just the names.
  EXPECT_EQ(snapshotTree(dest).at("a_file").content.size(), 53u);
}

TEST_F(DiskImages, RefusesWhatTheImageDoesNotHoldAndStillDetaches) {
  // The app itself is good, so the refusals on this image come from a wrong bundle identifier, a
  // kind it has no item for, or a kind that is unknown. For a folder, neither the link to
  // /Applications nor the .app may be taken.
  const std::string apps = image("Apps.dmg", [](const std::string& folder) {
    MacTree::app(folder + "/Writer.app", "org.example.writer", "2.0");
    fs::create_symlink("/Applications", folder + "/Applications");
    fs::create_symlink("/", folder + "/Evil.app");
  });
  // The entries are links out of the image. Following Writer.app would install from the Mac's own
  // Applications folder.
  const std::string evil = image("Evil.dmg", [](const std::string& folder) {
    fs::create_symlink("/Applications/Writer.app", folder + "/Writer.app");
    fs::create_symlink("/tmp", folder + "/Away");
  });
  // The link stays inside the image, but its target is not at the top level, so it is no more
  // accepted than a link that leads out.
  const std::string alpha = image("Alpha.dmg", [](const std::string& folder) {
    MacTree::app(folder + "/real/Alpha.app", "org.example.alpha", "1.0");
    fs::create_symlink("real/Alpha.app", folder + "/Alpha.app");
  });
  const std::string failing = image("Failing.dmg", [&](const std::string& folder) {
    const std::string payload = work_ / "payload2";
    MacTree::program(payload + "/usr/local/bin/never", "exit 0");
    makeInstallerPackage(folder + "/Broken.pkg", "org.example.broken", "1.0", payload);
    // The payload is sound and the script after it fails, so the Installer itself has to report
    // the error. The sentence carries the script's status 3 and not the text it printed.
    MacTree::program(folder + "/Broken.pkg/Contents/Resources/postflight", "echo no room; exit 3");
  });
  // An entry without a kind reads as the kind "" and is refused like the unknown "widget".
  const struct {
    QXDict install;
    std::string image;
    std::string sentence;
  } cases[] = {
      {appInstall("Writer.app", "org.example.other"), apps,
       "the application on the disk image is not org.example.other"},
      {appInstall("Writer.app", ""), evil, "the disk image holds no application"},
      {appInstall("Alpha.app", ""), alpha, "the disk image holds no application"},
      {QXMakeDict({{"kind", "folder"}}), apps, "the disk image holds no folder"},
      {QXMakeDict({{"kind", "folder"}}), evil, "the disk image holds no folder"},
      {QXMakeDict({{"kind", "pkg"}}), apps, "the disk image holds no Installer package"},
      {QXMakeDict({{"kind", "pkg"}}), failing,
       "the Installer stopped: installer: The install failed (the postflight script ended with "
       "status 3)"},
      {QXMakeDict({{"kind", "widget"}}), apps,
       "this version of Norvane cannot install a package of the kind \"widget\": update it first"},
      {QXMakeDict({{"app", "Writer.app"}}), apps,
       "this version of Norvane cannot install a package of the kind \"\": update it first"},
  };
  for (const auto& c : cases) {
    const std::string copy = cached(c.image);
    const auto heard = install(package("Thing", c.install, c.image), applications("Thing"));
    EXPECT_EQ(heard.back(), "finished - " + c.sentence);
    // The line before the last is the closing of the image, for each case. Even an unknown kind is
    // thus refused after the image was opened, and the refusal must still lead to a detach.
    EXPECT_EQ(heard[heard.size() - 2], "Closing the disk image (-1)");
    EXPECT_TRUE(fs::exists(copy)) << "a failed install keeps its image";
    EXPECT_FALSE(fs::exists(lastMountPoint())) << c.sentence;
    EXPECT_FALSE(fs::exists(applications("Thing")));
  }
  // The refusals together leave nothing behind in Applications, under the package's name or
  // another.
  EXPECT_TRUE(fs::is_empty(mac_.mac("/Applications")) || !fs::exists(mac_.mac("/Applications")));
}

TEST_F(DiskImages, ReadsOnlyThePropertyListOfTheAttachOutput) {
  const std::string dmg = image("Writer.dmg", writerImage);
  const auto writer = package("Writer", appInstall("Writer.app", "org.example.writer"), dmg);
  // Status 0 is not enough for an attach to count: noplist, silent and noentities all exit with 0
  // and yield no mount point. The sentence then quotes the last line the tool printed, or says
  // that no reason was given. chatty prints a stray plist end first and still installs, as reading
  // starts at the XML header.
  const struct {
    std::string mode;
    std::string sentence;  // none: it installs
  } cases[] = {
      {"chatty", ""},
      {"noplist", "the disk image did not open: Checksumming Driver Descriptor Map"},
      {"silent", "the disk image did not open: no reason given"},
      {"failing", "the disk image did not open: hdiutil: attach failed - not recognized"},
      {"noentities",
       "the disk image did not open: <plist "
       "version=\"1.0\"><dict><key>x</key><array/></dict></plist>"},
  };
  for (const auto& c : cases) {
    tools_.mode(c.mode);
    fs::remove_all(applications("Writer.app"));
    // Cached anew in each round, because the successful chatty install removes its copy.
    const std::string copy = cached(dmg);
    const auto heard = install(writer, applications("Writer.app"));
    if (c.sentence.empty()) {
      EXPECT_EQ(heard.back(), "finished " + applications("Writer.app") + " -");
      continue;
    }
    EXPECT_EQ(heard.back(), "finished - " + c.sentence);
    // The two entries are the opening step and the closing line.
    EXPECT_EQ(heard.size(), 2u) << "nothing is closed that did not open";
    EXPECT_TRUE(fs::exists(copy));
  }
  const std::string calls = tools_.calls();
  // Five attaches, one for each mode, and the single detach of the chatty round make 6 lines.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 6)
      << "one detach, for the one attach that opened";
}

TEST_F(DiskImages, DetachesByForceWhenThePlainDetachFails) {
  // In this mode a plain detach exits with 16, while one with -force reaches the built tool and
  // really detaches.
  tools_.mode("stubborn");
  const std::string dmg = image("Writer.dmg", writerImage);
  cached(dmg);
  const auto writer = package("Writer", appInstall("Writer.app", "org.example.writer"), dmg);
  EXPECT_EQ(install(writer, applications("Writer.app")).back(),
            "finished " + applications("Writer.app") + " -");
  const std::string mountPoint = lastMountPoint();
  const std::string calls = tools_.calls();
  // Skips the first line, which is the attach. What is left must be one plain try and then one
  // forced, for the same mount point.
  EXPECT_EQ(calls.substr(calls.find("\n") + 1),
            "detach " + mountPoint + " -quiet\ndetach " + mountPoint + " -quiet -force\n");
  EXPECT_FALSE(fs::exists(mountPoint));
}

TEST_F(DiskImages, RefusesAnInstallerPackageWhosePayloadLeadsOutTheMacRoot) {
  // Where "../norvane-escape" would land if it were unpacked at the Mac's root: right beside that
  // root.
  const std::string outside = fs::path(mac_.root()).parent_path() / "norvane-escape";
  // One prefix climbs out by a relative path, the other is absolute. Both must be refused.
  for (const std::string& prefix : {std::string("../"), std::string("/norvane-absolute/")}) {
    const std::string dmg = image("Hostile.dmg", [&](const std::string& folder) {
      const std::string package = folder + "/Hostile.pkg";
      MacTree::writePlist(package + "/Contents/Info.plist",
                          {{"CFBundleIdentifier", "org.example.hostile"}});
      work_.write("payload/norvane-escape", "escaped");
      // The -s rule replaces the empty match at the start of the name with the prefix, so
      // norvane-escape is stored as ../norvane-escape. -P keeps bsdtar from stripping the leading
      // slash of the absolute one.
      ASSERT_TRUE(
          runFixture({"bsdtar", "-czf", package + "/Contents/Archive.pax.gz", "--format=odc", "-P",
                      "-s", "|^|" + prefix + "|", "-C", work_ / "payload", "norvane-escape"}));
    });
    cached(dmg);
    const auto heard =
        install(package("Hostile", QXMakeDict({{"kind", "pkg"}}), dmg), std::nullopt);
    // The sentence names the entry just as the archive stores it, prefix included.
    EXPECT_EQ(heard.back(),
              "finished - the Installer stopped: installer: The install failed (the "
              "entry " +
                  prefix + "norvane-escape leads outside the target)");
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists("/norvane-absolute"));
    fs::remove_all(work_ / "trees");
  }
}

TEST_F(DiskImages, EndsRequestsThatNameNoFileOrNoDestinationBeforeTheyTouchAnything) {
  const std::string dmg = image("Writer.dmg", writerImage);
  // The address ends in a slash, so no file name can be taken from it. The request ends with a
  // single line, before any opening step.
  const auto unnamed = std::make_shared<NVPackage>(QXMakeDict(
      {{"id", "unnamed"}, {"version", "1"}, {"download", QXMakeDict({{"url", "https://x/"}})}}));
  EXPECT_EQ(install(unnamed, applications("Unnamed.app")),
            (std::vector<std::string>{"finished - the index gives the download no file name"}));
  // An empty file name joined to the caches folder would mean the folder itself, so clearing up
  // after this request must not have removed it.
  EXPECT_TRUE(fs::is_directory(NVSystem::shared().cachesFolder()));

  const std::string copy = cached(dmg);
  const auto writer = package("Writer", appInstall("Writer.app", "org.example.writer"), dmg);
  // Unlike an Installer package, an application can't be installed without a destination. The
  // cached image stays for a later try.
  EXPECT_EQ(install(writer, std::nullopt).back(), "finished - no destination was given");
  EXPECT_TRUE(fs::exists(copy));
}

// A run folder of this live process in /tmp (which no installer starting
// meanwhile removes), holding an image copy and, with image, that image
// attached by the built disk image tool.
std::string runFolder(const std::string& image = "") {
  // The name holds the process number and its start, so a number used again by a later process is
  // not taken for the same run. mkdtemp fills in the six X in place, which is why the string must
  // be writable.
  std::string folder = "/tmp/Norvane." + std::to_string(getpid()) + "." +
                       host::processStart(getpid()).value_or("?") + ".XXXXXX";
  EXPECT_NE(mkdtemp(folder.data()), nullptr);
  fs::create_directory(folder + "/image.abcdef");
  std::ofstream(folder + "/image.abcdef/Writer.dmg") << "copy";
  if (!image.empty()) {
    const std::string tool =
        std::string(NORVANE_TEST_BUNDLE_DIR) + "/Contents/Resources/tools/hdiutil";
    EXPECT_EQ(runCommand({tool, "attach", image, "-mountrandom", folder, "-plist"}, "/dev/null"),
              0);
  }
  return folder;
}

// folder renamed, whole, for the run of process pid that started at start.
std::string renamedFor(const std::string& folder, pid_t pid, const std::string& start) {
  // Only the process number and start change; the random ending is kept from its dot on.
  // Norvane.10.S.ab12cd renamed for process 20 started at T becomes Norvane.20.T.ab12cd.
  const std::string renamed =
      "/tmp/Norvane." + std::to_string(pid) + "." + start + folder.substr(folder.rfind('.'));
  EXPECT_EQ(std::rename(folder.c_str(), renamed.c_str()), 0);
  return renamed;
}

// What a killed run left (its images attached and copied) is removed when
// the next installer starts; a live run's folder and another user's stay.
TEST_F(DiskImages, TheNextStartRemovesWhatAKilledRunLeft) {
  const std::string dmg = image("Writer.dmg", writerImage);
  const pid_t ended = fork();
  // _exit ends the child at once, without running the test program's exit handlers or flushing its
  // buffers a second time.
  if (ended == 0) _exit(0);
  const std::string endedStart = host::processStart(ended).value_or("?");  // a zombie till reaped
  // Once reaped, the number belongs to no running process, which makes a folder named for it one
  // of an ended run.
  waitpid(ended, nullptr, 0);
  const std::string live = runFolder();
  const std::string others = runFolder();
  // Giving a folder to another user takes root rights, so the test stops here without them. The
  // owner is then the one thing that should protect this folder, as it is renamed for the ended
  // process like the one to be removed.
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  const std::string othersEnded = renamedFor(others, ended, endedStart);
  const std::string killed = renamedFor(runFolder(dmg), ended, endedStart);

  // The image's tree is read-only and deep: only its detach removes it. (An
  // installer starting in another test may be the one that does.)
  const NVInstaller next;
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live + "/image.abcdef/Writer.dmg"));
  EXPECT_TRUE(fs::exists(othersEnded + "/image.abcdef/Writer.dmg"));
  // The installer rightly leaves these two alone, so the test has to remove them itself.
  fs::remove_all(live);
  fs::remove_all(othersEnded);
}
