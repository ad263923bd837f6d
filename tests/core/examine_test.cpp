/*
 * Tests how NVSystem decides whether a package is on a Mac, which version is there and where, and
 * whether the package's needs block it. Each test lays out bundles, receipts, programs or folders
 * in a MacTree, builds packages from JSON and passes them to examine, which writes its results
 * into the packages. examined reads those results back and expectFound compares them. Records are
 * written through a short-lived NVSystem, and the one that examines is made after it. Where a test
 * keeps one NVSystem across a change on disk, it does so to show that the change is noticed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "MacTree.h"
#include "NVSystem.h"
#include "PlistBytes.h"
#include "QXJSON.h"
#include "TempDir.h"
#include "Unprivileged.h"

namespace fs = std::filesystem;

namespace {

// A package of kind "app", "pkg" or "folder" with the given "install" and
// "needs" objects (JSON texts).
NVPackageRef package(const std::string& version, const std::string& install,
                     const std::string& needs = "{}", const std::string& download = "{}") {
  // The arguments are pasted in as JSON text, so a string value needs its own quotes and an object
  // its braces. The identifier is "p" for every package, so a record made with one package applies
  // to the next one built.
  const std::string json = R"({"id":"p","version":")" + version + R"(","install":)" + install +
                           R"(,"needs":)" + needs + R"(,"download":)" + download + "}";
  // EXPECT is used because ASSERT can only leave a function that returns void. A text that does
  // not parse therefore runs on to the return below, where the conditional avoids reading an empty
  // value.
  const auto value = QXJSON::parse(json, nullptr);
  EXPECT_TRUE(value) << json;
  return std::make_shared<NVPackage>(value ? value->object() : nullptr);
}

// Version and path are set independently: a receipt gives a version without a path, and an
// application without a version gives a path alone.
struct Found {
  NVState state;
  std::optional<std::string> version;
  std::optional<std::string> path;
};

// The results are read from the package after the call, since examine writes into the object that
// the shared pointer refers to. Passing the same system to several calls also exercises whatever
// it remembers between them.
Found examined(NVSystem& system, const NVPackageRef& p) {
  system.examine({p});
  return {p->state(), p->installedVersion(), p->installedPath()};
}

// The three checks are separate so that one mismatch does not hide the others. A failure is
// reported at these lines, so in a loop the printed values have to tell which case it was.
void expectFound(const Found& found, NVState state, std::optional<std::string> version,
                 std::optional<std::string> path) {
  EXPECT_EQ(found.state, state);
  EXPECT_EQ(found.version, version);
  EXPECT_EQ(found.path, path);
}

const char* const kEditor = R"({"kind":"app","app":"Editor.app","bundle":"org.example.editor"})";

}  // namespace

TEST(FindApp, FindsApplicationsInBothFoldersInXMLAndBinaryForm) {
  const MacTree tree;
  const auto system = MacTree::app(tree.mac("/Applications/Editor.app"), "org.example.editor",
                                   "2.0", PlistForm::Binary);
  const auto user = MacTree::app(tree.home() + "/Applications/Viewer.app", "org.example.viewer",
                                 "1.5", PlistForm::XML);
  NVSystem nv;
  // The states describe the installed copy relative to the package: installed 2.0 against package
  // 2.0 is NVCurrent, and installed 1.5 against package 1.4 is NVNewer.
  expectFound(examined(nv, package("2.0", kEditor)), NVCurrent, "2.0", system);
  expectFound(examined(nv, package("1.4", R"({"kind":"app","app":"Viewer.app"})")), NVNewer, "1.5",
              user);
  // Neither the file name nor the identifier exists in the tree, so there is no path and no
  // version to give.
  expectFound(examined(nv, package("1", R"({"kind":"app","app":"Gone.app","bundle":"x"})")),
              NVAbsent, std::nullopt, std::nullopt);
  EXPECT_EQ(NVBundleVersion(system), "2.0");
  EXPECT_EQ(NVBundleIdentifier(user), "org.example.viewer");
}

TEST(FindApp, ReadsTheBundleVersionAsTheInfoPlistGivesIt) {
  struct Case {
    std::map<std::string, std::string> strings;
    std::optional<std::string> version;
    std::optional<std::string> identifier;
  };
  // An empty short version counts as missing and gives way to CFBundleVersion, hence "512" in the
  // first case, while a filled one wins, hence "1.1". An empty identifier is different: it comes
  // back as an empty string, not as nothing.
  const Case cases[] = {
      {{{"CFBundleShortVersionString", ""}, {"CFBundleVersion", "512"}}, "512", std::nullopt},
      {{{"CFBundleShortVersionString", "1.1"}, {"CFBundleVersion", "512"}}, "1.1", std::nullopt},
      {{{"CFBundleVersion", ""}, {"CFBundleIdentifier", ""}}, std::nullopt, ""},
      {{}, std::nullopt, std::nullopt},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    // Each pass writes the same A.app, so the last case, which expects nothing, also relies on the
    // strings of the earlier cases being gone.
    const auto bundle = MacTree::bundle(dir / "A.app", c.strings);
    EXPECT_EQ(NVBundleVersion(bundle), c.version);
    EXPECT_EQ(NVBundleIdentifier(bundle), c.identifier);
  }
  // These fail at different depths: text that is no property list, a well-formed list whose top
  // value is an array where a dictionary is needed, and the binary header followed by bytes that
  // make no sense.
  const std::string damaged[] = {"not a plist", "<plist><array/></plist>", "bplist00garbage"};
  for (const auto& bytes : damaged) {
    dir.write("B.app/Contents/Info.plist", bytes);
    EXPECT_EQ(NVBundleVersion(dir / "B.app"), std::nullopt) << bytes;
    EXPECT_EQ(NVBundleIdentifier(dir / "B.app"), std::nullopt) << bytes;
  }
  EXPECT_EQ(NVBundleVersion(dir / "Missing.app"), std::nullopt);
}

// 200,000 nested arrays in about 3 MB overflowed the parser's stack.
TEST(Examine, PropertyListsNestedBeyondReasonAreNotReadable) {
  const MacTree tree;
  const std::string records = tree.home() + "/Library/Application Support/Norvane/Installed.plist";
  fs::create_directories(fs::path(records).parent_path());
  // The records file is nested just as deeply, so every examine in this test meets it as well and
  // has to go on as if there were no records.
  std::ofstream(records, std::ios::binary) << deepBinaryInfo(200000);
  const std::string deep[] = {deepXMLInfo(200000), deepBinaryInfo(200000)};
  for (const auto& bytes : deep) {
    for (const char* folder : {"/Applications/Editor.app", "/Library/Receipts/Editor.pkg"}) {
      // create_directories accepts folders that already exist, so the second pass simply
      // overwrites the XML form with the binary one.
      fs::create_directories(tree.mac(folder) + "/Contents");
      std::ofstream(tree.mac(folder) + "/Contents/Info.plist", std::ios::binary) << bytes;
    }
    EXPECT_EQ(NVBundleIdentifier(tree.mac("/Applications/Editor.app")), std::nullopt);
    NVSystem nv;
    // The same damaged bundle gives two answers. With an identifier to check, an unreadable
    // Info.plist cannot prove a match and the result is NVAbsent; by name alone the bundle is
    // accepted, but its version is unknown.
    expectFound(examined(nv, package("1.0", kEditor)), NVAbsent, std::nullopt, std::nullopt);
    expectFound(examined(nv, package("1.0", R"({"kind":"app","app":"Editor.app"})")), NVUnknown,
                std::nullopt, tree.mac("/Applications/Editor.app"));
    // A receipt is known only by the identifier inside it, so an unreadable one cannot be matched
    // and counts as not there.
    expectFound(examined(nv, package("1.0", R"({"kind":"pkg","receipt":"org.example.editor"})")),
                NVAbsent, std::nullopt, std::nullopt);
  }
  // Nesting within reason is read as before.
  std::ofstream(tree.mac("/Applications/Editor.app/Contents/Info.plist")) << deepXMLInfo(100);
  // At 100 levels the identifier and the version 1.0 are read again, which shows that the refusals
  // above come from the depth and not from the other contents of the file.
  NVSystem nv;
  expectFound(examined(nv, package("1.0", kEditor)), NVCurrent, "1.0",
              tree.mac("/Applications/Editor.app"));
}

TEST(FindApp, AnApplicationWithoutAVersionIsUnknown) {
  const MacTree tree;
  const auto app = MacTree::app(tree.mac("/Applications/Editor.app"), "org.example.editor", {});
  NVSystem nv;
  // The identifier matches, so the application is found and its path given, but with no version to
  // compare it can be neither older nor current.
  expectFound(examined(nv, package("2.0", kEditor)), NVUnknown, std::nullopt, app);
}

TEST(FindApp, PassesOverRecordedCopiesThatAreOutOfPlaceOrNotTheApplication) {
  const MacTree tree;
  const auto installed =
      MacTree::app(tree.mac("/Applications/Editor.app"), "org.example.editor", "1.0");
  // Every bundle made here has version 9, which would show up as NVNewer if it were taken. The
  // reasons for passing over differ: a mounted volume, temporary folders, the Trash, a hidden
  // name, another identifier and a path where nothing exists.
  const std::string recorded[] = {
      MacTree::app(tree.mac("/Volumes/Editor/Editor.app"), "org.example.editor", "9"),
      MacTree::app(tree.mac("/tmp/Editor.app"), "org.example.editor", "9"),
      MacTree::app(tree.mac("/private/tmp/Editor.app"), "org.example.editor", "9"),
      MacTree::app(tree.home() + "/.Trash/Editor.app", "org.example.editor", "9"),
      MacTree::app(tree.mac("/Applications/.Editor.app.nv-new"), "org.example.editor", "9"),
      MacTree::app(tree.mac("/Applications/Moved/Editor.app"), "org.example.other", "9"),
      tree.mac("/Applications/Deleted.app"),
  };
  for (const auto& path : recorded) {
    // The temporary NVSystem writes the record and is gone before the examining one is made, so
    // the record has to travel through the file.
    NVSystem().record(*package("1.0", kEditor), path);
    NVSystem nv;
    expectFound(examined(nv, package("1.0", kEditor)), NVCurrent, "1.0", installed);
  }
  // A recorded copy that passes comes first.
  const auto moved = MacTree::app(tree.home() + "/Desktop/Editor.app", "org.example.editor", "1.1");
  // This copy is in the home folder and has the right identifier, so it is preferred to the sound
  // 1.0 in Applications: 1.1 against package 1.0 gives NVNewer.
  NVSystem().record(*package("1.0", kEditor), moved);
  NVSystem nv;
  expectFound(examined(nv, package("1.0", kEditor)), NVNewer, "1.1", moved);
}

TEST(FindApp, WithoutABundleIdentifierTheFirstExistingCandidateIsTaken) {
  const MacTree tree;
  MacTree::app(tree.mac("/Applications/Editor.app"), "org.example.editor", "1.0");
  const auto other = MacTree::app(tree.mac("/Applications/Old/Editor.app"), "org.other", "0.9");
  const char* install = R"({"kind":"app","app":"Editor.app"})";
  // The recorded copy has a different identifier, org.other, but the package names none to hold it
  // to. The record is tried first, so the answer is 0.9 and NVOlder; trying Applications first
  // would give 1.0 and NVCurrent.
  NVSystem().record(*package("1.0", install), other);
  NVSystem nv;
  expectFound(examined(nv, package("1.0", install)), NVOlder, "0.9", other);
}

TEST(FindApp, LaunchServicesFindsABundleByIdentifierUnderAnotherName) {
  const MacTree tree;
  const auto renamed =
      MacTree::app(tree.mac("/Applications/Utilities/My Editor.app"), "org.example.editor", "2.1");
  // A second bundle with the same identifier makes the choice visible: 2.1 must be returned, not
  // 0.1. Both the name order and the higher version favour the first bundle, so this test does not
  // tell which of them decides.
  MacTree::app(tree.mac("/Applications/Utilities/Z.app"), "org.example.editor", "0.1");
  NVSystem nv;
  expectFound(examined(nv, package("2.0", kEditor)), NVNewer, "2.1", renamed);

  // A bundle added later is found too: the folder it went into has changed.
  const auto added = MacTree::app(tree.home() + "/Applications/Viewer X.app", "org.v", "1");
  // The same nv is used on purpose, since a list of bundles remembered from the previous call
  // would not contain this one. No Viewer.app exists, so only the identifier org.v can lead to it.
  expectFound(examined(nv, package("1", R"({"kind":"app","app":"Viewer.app","bundle":"org.v"})")),
              NVCurrent, "1", added);
}

TEST(FindApp, LinksThatLeadNowhereAndNamesThatAreNotFileNamesFindNothing) {
  const MacTree tree;
  // A link to itself can never be resolved, so following it ends in an error and not in a file.
  fs::create_symlink(tree.mac("/Applications/Loop.app"), tree.mac("/Applications/Loop.app"));
  // This bundle lies beside Applications, exactly where "../Editor.app" would lead if the name
  // were simply joined to the folder.
  MacTree::app(tree.mac("/Editor.app"), "org.example.editor", "1");
  NVSystem nv;
  // Besides the loop and the climbing names there is a number in place of a name, and a folder
  // name with a zero byte after "..". A system call would stop reading at that byte and see only
  // "..", the parent folder, which exists.
  const char* installs[] = {
      R"({"kind":"app","app":"Loop.app","bundle":"org.loop"})",
      R"({"kind":"app","app":"../Editor.app"})",
      R"({"kind":"app","app":"..","bundle":""})",
      R"({"kind":"app","app":7})",
      R"({"kind":"folder","folder":"..\u0000x"})",
  };
  for (const char* install : installs)
    expectFound(examined(nv, package("1", install)), NVAbsent, std::nullopt, std::nullopt);
}

TEST(Receipts, TheNewestReceiptOfAnIdentifierWinsAndBadOnesAreSkipped) {
  const MacTree tree;
  // The versions are chosen so that text order would fail: as text "1.9" comes after "1.10", while
  // by number 1.10 is the highest of the three.
  tree.receipt("Tools-1.2.pkg", "org.example.tools", "1.2");
  tree.receipt("Tools-1.10.pkg", "org.example.tools", "1.10");
  tree.receipt("Tools-1.9.pkg", "org.example.tools", "1.9");
  // The two bundles for org.example.bare must both be passed over: one has no version, the other
  // has 1.0 but is an .mpkg. That is why the identifier is expected to be absent further down.
  tree.receipt("NoVersion.pkg", "org.example.bare", {});
  tree.receipt("Other.mpkg", "org.example.bare", "1.0");
  MacTree::writePlist(
      tree.mac("/Library/Receipts/Binary.pkg/Contents/Info.plist"),
      {{"CFBundleIdentifier", "org.example.binary"}, {"CFBundleShortVersionString", "3.0"}},
      PlistForm::Binary);
  std::ofstream(tree.mac("/Library/Receipts/NoVersion.pkg/Contents/Info.plist"), std::ios::app)
      << "";
  // An unreadable receipt in the same folder must not stop the others from being read.
  fs::create_directories(tree.mac("/Library/Receipts/Broken.pkg/Contents"));
  std::ofstream(tree.mac("/Library/Receipts/Broken.pkg/Contents/Info.plist")) << "garbage";

  NVSystem nv;
  // The package version is fixed at 1.10, so an installed 1.10 is current, 3.0 is newer and 1.0 is
  // older.
  const auto receipt = [](const char* id) {
    return package("1.10", std::string(R"({"kind":"pkg","receipt":")") + id + R"("})");
  };
  expectFound(examined(nv, receipt("org.example.tools")), NVCurrent, "1.10", std::nullopt);
  expectFound(examined(nv, receipt("org.example.binary")), NVNewer, "3.0", std::nullopt);
  expectFound(examined(nv, receipt("org.example.bare")), NVAbsent, std::nullopt, std::nullopt);

  // A receipt added later is read: the folder has changed.
  tree.receipt("Bare-2.pkg", "org.example.bare", "2.0");
  // nv has already answered NVAbsent for this identifier, so a remembered answer would fail here.
  expectFound(examined(nv, receipt("org.example.bare")), NVNewer, "2.0", std::nullopt);
  // So is one in a receipts folder that appears only now.
  fs::remove_all(tree.mac("/Library/Receipts"));
  // With the folder gone, the 2.0 found a moment ago must be forgotten too.
  expectFound(examined(nv, receipt("org.example.bare")), NVAbsent, std::nullopt, std::nullopt);
  tree.receipt("Tools.pkg", "org.example.tools", "1.0");
  expectFound(examined(nv, receipt("org.example.tools")), NVOlder, "1.0", std::nullopt);
}

TEST(ExamineProgram, AReceiptComesBeforeTheProgramsAndGivesNoPath) {
  const MacTree tree;
  tree.receipt("Tools.pkg", "org.example.tools", "1.0");
  MacTree::program(tree.mac("/usr/local/bin/tool"), "echo tool 2.0");
  NVSystem nv;
  // The receipt says 1.0 and the program would say 2.0, so the version shows which one was used. A
  // receipt does not say where the files went, hence no path although a program is listed.
  const auto p = package(
      "1.0", R"({"kind":"pkg","receipt":"org.example.tools","binaries":["/usr/local/bin/tool"]})");
  expectFound(examined(nv, p), NVCurrent, "1.0", std::nullopt);
  // No receipt has this identifier, so the search falls through to the program, which is run and
  // its output read for a version.
  const auto noReceipt = package(
      "1.0", R"({"kind":"pkg","receipt":"org.example.none","binaries":["/usr/local/bin/tool"]})");
  expectFound(examined(nv, noReceipt), NVNewer, "2.0", tree.mac("/usr/local/bin/tool"));
}

TEST(ExamineProgram, OnlyProgramsThatPassEveryTestAreAsked) {
  const MacTree tree;
  const auto tool = MacTree::program(tree.mac("/usr/local/bin/tool"), "echo tool 1.4.2");
  // The output is "k 3.0." wrapped in colour codes. The 32 in the first code must not be taken for
  // a version, and the full stop after 3.0 must not become part of it.
  const auto framework = MacTree::program(tree.mac("/Library/Frameworks/K.framework/Versions/A/k"),
                                          "printf '\\033[32mk 3.0.\\033[0m'");
  const auto local = MacTree::program(tree.home() + "/local/bin/mine", "echo mine 0.9");
  // The outside program prints 8.8 and the plain one 7.7. These numbers appear in no expected
  // result, so a program run by mistake would be noticed.
  MacTree::program(tree.mac("/usr/bin/outside"), "echo 8.8");
  MacTree::program(tree.mac("/usr/local/bin/plain"), "echo 7.7", 0644);
  fs::create_symlink(tree.mac("/usr/bin/outside"), tree.mac("/usr/local/bin/escape"));
  fs::create_symlink(tree.mac("/usr/local/bin/loop"), tree.mac("/usr/local/bin/loop"));
  fs::create_directories(tree.mac("/usr/local/lib/dir"));
  // Each entry breaks one rule: not a string, a relative path, a path with "..", a place outside
  // the accepted folders, a link leading there, a file without the execute bit, a link to itself,
  // a folder, a missing file, and the home of a different user. A relative path is refused even
  // though its absolute form is accepted.
  const std::string skipped =
      R"(7, "usr/local/bin/tool", "/usr/local/bin/../../usr/bin/outside", "/usr/bin/outside",
         "/usr/local/bin/escape", "/usr/local/bin/plain", "/usr/local/bin/loop",
         "/usr/local/lib/dir", "/usr/local/bin/missing", "~other/local/bin/mine")";

  struct Case {
    std::string binaries;
    Found found;
  };
  // The unfit entries come before the good one, so a good result shows both that none of them was
  // used and that none ended the search. The case with nothing but unfit entries then has to be
  // NVAbsent.
  const Case cases[] = {
      {"[" + skipped + R"(, "/usr/local/bin/tool"])", {NVOlder, "1.4.2", tool}},
      {"[" + skipped + R"(, "/Library/Frameworks/K.framework/Versions/A/k"])",
       {NVNewer, "3.0", framework}},
      {"[" + skipped + R"(, "~/local/bin/mine"])", {NVOlder, "0.9", local}},
      {"[" + skipped + "]", {NVAbsent, std::nullopt, std::nullopt}},
      {"[]", {NVAbsent, std::nullopt, std::nullopt}},
  };
  NVSystem nv;
  for (const auto& c : cases) {
    const auto p = package("2.0", R"({"kind":"pkg","binaries":)" + c.binaries + "}");
    const Found found = examined(nv, p);
    EXPECT_EQ(found.state, c.found.state) << c.binaries;
    EXPECT_EQ(found.version, c.found.version) << c.binaries;
    EXPECT_EQ(found.path, c.found.path) << c.binaries;
  }
  // A home folder given with a trailing "/" is the same folder.
  setenv("HOME", (tree.home() + "/").c_str(), 1);
  // The expected path is the one made before HOME changed, so a doubled slash in the answer would
  // fail the comparison.
  expectFound(examined(nv, package("2.0", R"({"kind":"pkg","binaries":["~/local/bin/mine"]})")),
              NVOlder, "0.9", local);
}

TEST(ExamineProgram, AProgramWithoutAVersionEndsTheSearch) {
  const MacTree tree;
  // Each program starts but yields no usable version: no output at all, a version printed before a
  // failing exit, a year, which is a lone number without a dot, and bytes that are not valid
  // UTF-8.
  const struct {
    const char* name;
    const char* body;
  } silent[] = {{"quiet", "true"},
                {"failing", "echo 1.0; exit 2"},
                {"year", "echo tool 2024"},
                {"binary", "printf '\\377\\376 no version\\n'"}};
  // This one would answer 1.0 and NVCurrent. It is listed second each time, so NVUnknown with the
  // first program's path proves that the search stopped there.
  MacTree::program(tree.mac("/usr/local/bin/good"), "echo 1.0");
  NVSystem nv;
  for (const auto& s : silent) {
    const auto path = MacTree::program(tree.mac("/usr/local/bin/") + s.name, s.body);
    const auto p = package("1.0", std::string(R"({"kind":"pkg","binaries":["/usr/local/bin/)") +
                                      s.name + R"(","/usr/local/bin/good"]})");
    expectFound(examined(nv, p), NVUnknown, std::nullopt, path);
  }
}

TEST(ExamineFolder, TheRecordDecidesTheStateOfAFolder) {
  const MacTree tree;
  const std::string folder = tree.mac("/Applications/Tools");
  fs::create_directories(folder);
  const std::string install = R"({"kind":"folder","folder":"Tools"})";
  const std::string download = R"({"sha256":"aa"})";
  NVSystem nv;
  // A folder carries no version of its own, so without a record only its place is known.
  expectFound(examined(nv, package("2.0", install, "{}", download)), NVUnknown, std::nullopt,
              folder);

  struct Case {
    std::string recordedVersion;
    std::string recordedDownload;
    std::string siteDownload;
    NVState state;
  };
  // Version and digest both have to match. An equal version with a different digest is NVOlder,
  // and digests compare by exact text, so "aa" and "AA" differ. A recorded digest that the site no
  // longer gives is also NVOlder, but where none was recorded the version alone decides.
  const Case cases[] = {
      {"2.0", R"({"sha256":"aa"})", R"({"sha256":"aa"})", NVCurrent},
      {"2.0", R"({"sha256":"bb"})", R"({"sha256":"aa"})", NVOlder},
      {"2.0", R"({"sha256":"aa"})", R"({"sha256":"AA"})", NVOlder},
      {"2.0", R"({"sha256":"aa"})", "{}", NVOlder},
      {"2.0", "{}", R"({"sha256":"aa"})", NVCurrent},
      {"1.9", R"({"sha256":"aa"})", R"({"sha256":"aa"})", NVOlder},
      {"2.1", "{}", R"({"sha256":"aa"})", NVNewer},
  };
  for (const auto& c : cases) {
    // Each case replaces the record through one NVSystem and reads it through a new one, so
    // nothing read for the previous case can affect this one.
    NVSystem().record(*package(c.recordedVersion, install, "{}", c.recordedDownload), folder);
    NVSystem fresh;
    expectFound(examined(fresh, package("2.0", install, "{}", c.siteDownload)), c.state,
                c.recordedVersion, folder);
  }
}

TEST(ExamineFolder, AMovedFolderIsFoundWhereTheRecordSaysOrIsUnknownInApplications) {
  const MacTree tree;
  const std::string install = R"({"kind":"folder","folder":"Tools"})";
  // The folder is directly in the home folder, where nothing but the record could lead.
  const std::string moved = tree.home() + "/Tools";
  fs::create_directories(moved);
  NVSystem().record(*package("1.0", install), moved);
  NVSystem nv;
  expectFound(examined(nv, package("1.0", install)), NVCurrent, "1.0", moved);

  fs::remove_all(moved);
  fs::create_directories(tree.mac("/Applications/Tools"));
  NVSystem again;
  // The folder in Applications has the right name but is not the one recorded, so the recorded 1.0
  // must not be credited to it.
  expectFound(examined(again, package("1.0", install)), NVUnknown, std::nullopt,
              tree.mac("/Applications/Tools"));
  fs::remove_all(tree.mac("/Applications/Tools"));
  std::ofstream(tree.mac("/Applications/Tools")) << "a file, not a folder";
  // The same system is asked again after the folder was replaced by a file, so its earlier answer
  // must not be repeated; a file of that name does not count.
  expectFound(examined(again, package("1.0", install)), NVAbsent, std::nullopt, std::nullopt);
}

TEST(Examine, EveryRunWritesEveryFieldAfresh) {
  const MacTree tree;
  tree.systemVersion("10.4.7");
  const auto app = MacTree::app(tree.mac("/Applications/Editor.app"), "org.example.editor", "1.0");
  NVSystem nv;
  const auto p = package("2.0", kEditor, R"({"min":"10.5"})");
  // Nothing is looked up on disk for this kind, so the state is NVAbsent, yet its needs are still
  // judged.
  const auto other = package("1.0", R"({"kind":"dmg"})", R"({"archs":["ppc"]})");
  nv.examine({p, other});
  expectFound({p->state(), p->installedVersion(), p->installedPath()}, NVOlder, "1.0", app);
  EXPECT_EQ(p->blocked(), "It needs Mac OS X 10.5; this Mac has 10.4.7.");
  EXPECT_EQ(other->state(), NVAbsent);
  EXPECT_EQ(other->blocked(), "It needs a PowerPC Mac.");

  // Removing the application and raising the system version makes all four results of the first
  // run out of date at once.
  fs::remove_all(app);
  tree.systemVersion("10.5.1");
  NVSystem later;
  // It is the same package object, still holding NVOlder, 1.0, a path and a sentence. A field that
  // examine set only when it had something to say would keep its old value here.
  later.examine({p});
  expectFound({p->state(), p->installedVersion(), p->installedPath()}, NVAbsent, std::nullopt,
              std::nullopt);
  EXPECT_EQ(p->blocked(), std::nullopt);
}

TEST(Blocks, TheSystemVersionComesBeforeTheArchitecture) {
  const MacTree tree;
  tree.systemVersion("10.4.7");
  NVSystem nv;
  // Versions compare by number, so 10.4.10 is above 10.4.7 although it sorts below it as text. An
  // empty or non-text "min" and an empty or non-list "archs" set no limit. One fitting
  // architecture is enough, and when both needs fail the sentence names the system version.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"min":"10.4.10"})", "It needs Mac OS X 10.4.10; this Mac has 10.4.7."},
      {R"({"min":"10.4"})", std::nullopt},
      {R"({"min":""})", std::nullopt},
      {R"({"min":10.5})", std::nullopt},
      {R"({"archs":["ppc"]})", "It needs a PowerPC Mac."},
      {R"({"archs":["ppc","i386"]})", std::nullopt},
      {R"({"archs":[]})", std::nullopt},
      {R"({"archs":"ppc"})", std::nullopt},
      {R"({"min":"10.5","archs":["ppc"]})", "It needs Mac OS X 10.5; this Mac has 10.4.7."},
      {"{}", std::nullopt},
  };
  // blocks is called directly, without examine, so the answer depends only on the needs and the
  // Mac, not on what is installed.
  for (const auto& [needs, reason] : cases)
    EXPECT_EQ(nv.blocks(*package("1", R"({"kind":"app"})", needs)), reason) << needs;
}

TEST(Blocks, APackageNewerOnThisMacIsStillBlocked) {
  const MacTree tree;
  tree.systemVersion("10.4.7");
  MacTree::app(tree.mac("/Applications/Editor.app"), "org.example.editor", "3.0");
  NVSystem nv;
  const auto p = package("2.0", kEditor, R"({"archs":["ppc"]})");
  nv.examine({p});
  // The state and the block are worked out separately: having 3.0 installed does not lift the
  // block on 2.0.
  EXPECT_EQ(p->state(), NVNewer);
  EXPECT_EQ(p->blocked(), "It needs a PowerPC Mac.");
}

// Whoever could write the records file must not choose where an install
// goes: a recorded copy outside the Mac root's Applications folder and home
// folder is passed over, for an application and a folder alike.
TEST(RecordedPlaces, ARecordLeadingOutOfTheExpectedPlacesIsPassedOver) {
  const MacTree tree;
  const TempDir outside;
  const std::string install = R"({"kind":"folder","folder":"Tools"})";
  // Without a bundle identifier only the record and the Applications
  // folders are looked at, not Launch Services.
  const std::string app = R"({"kind":"app","app":"Editor.app"})";
  const std::string inApplications = tree.mac("/Applications/Tools");
  fs::create_directories(inApplications);
  // A path through this link begins inside Applications but ends outside the Mac root, so
  // comparing only the start of the path would not be enough.
  fs::create_directory_symlink(outside.path(), tree.mac("/Applications/Out"));
  fs::create_directories(tree.mac("/Library/Tools"));
  // The places are: outside the root, outside through the link, outside by way of "..", inside the
  // root but in neither accepted folder, and a relative path. The third relies on both temporary
  // folders having the same parent.
  const std::string leavingRecords[] = {
      outside / "Tools",
      tree.mac("/Applications/Out/Tools"),
      tree.mac("/Applications/../../") + fs::path(outside.path()).filename().string() + "/Tools",
      tree.mac("/Library/Tools"),
      "Applications/Tools",
  };
  for (const std::string& recorded : leavingRecords) {
    // A relative record is made where the test's own folder holds it.
    const std::string made = recorded.starts_with("/") ? recorded : outside / recorded;
    // The recorded place is really created, with a version 9 application beside it, so it is
    // passed over for where it is and not because it is missing.
    fs::create_directories(made);
    MacTree::app(made + ".app", "org.example.editor", "9");
    NVSystem().record(*package("1.0", install), recorded);
    NVSystem folders;
    // The folder in Applications is found by name, but the record speaks of another place, so no
    // version is known. The application has no copy in Applications and is therefore NVAbsent.
    expectFound(examined(folders, package("1.0", install)), NVUnknown, std::nullopt,
                inApplications);
    NVSystem().record(*package("1.0", app), recorded + ".app");
    NVSystem apps;
    expectFound(examined(apps, package("1.0", app)), NVAbsent, std::nullopt, std::nullopt);
  }
  // In the home folder and in Applications, records are taken as before.
  for (const std::string& kept : {tree.home() + "/Tools", tree.mac("/Applications/Old/Tools")}) {
    fs::create_directories(kept);
    NVSystem().record(*package("1.0", install), kept);
    NVSystem nv;
    // Both places are found only through the record: the home folder is not searched by name, and
    // Old is one level below Applications.
    expectFound(examined(nv, package("1.0", install)), NVCurrent, "1.0", kept);
  }
}

// As root, the records of a home folder that another user controls are not
// read, so they cannot choose a destination; that user still reads them.
TEST(RecordedPlaces, AsRootAnotherUsersRecordsAreNotRead) {
  const MacTree tree;
  const std::string install = R"({"kind":"folder","folder":"Tools"})";
  // The folder lies in an accepted place but below Applications, where only the record points.
  // NVAbsent as root therefore means that the record was not read, not that its path was refused.
  const std::string chosen = tree.mac("/Applications/Chosen/Tools");
  fs::create_directories(chosen);
  // The record has to be written before the home folder changes hands.
  NVSystem().record(*package("1.0", install), chosen);
  // A temporary folder is commonly open to its owner alone; others must be able to pass through
  // the root to reach the home folder and Applications.
  chmod(tree.root().c_str(), 0755);
  giveToNobody(tree.home());
  NVSystem asRoot;
  expectFound(examined(asRoot, package("1.0", install)), NVAbsent, std::nullopt, std::nullopt);
  // The child is a separate process, so a package filled in there is not seen here. The path is
  // therefore handed back as text, with "none" standing for no path.
  const ChildOutcome asThem = runInChild([&] {
    NVSystem theirs;
    const NVPackageRef tools = package("1.0", install);
    theirs.examine({tools});
    return tools->installedPath().value_or("none");
  });
  EXPECT_EQ(asThem.result, chosen);
}
