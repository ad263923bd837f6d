// The disk image tool stand-in, run as the installer runs it.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "PropertyList.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

// The names, sizes, modes and times expected in ShowsARealMacImageAsAMacShowsItsVolume belong to
// this one image, so another image here needs new values there.
const std::string kRealImage =
    std::string(NORVANE_TEST_SOURCE_DIR) + "/../shared/testdata/hfsplus_zlib.dmg";

// The tree appears in a new folder inside the given one, and the output is the property list that
// mountPointOf reads. Of the options, -mountrandom and -plist are required: the usage test shows a
// call without either being refused, while the Joliet test attaches with just these two.
ProgramRun attach(const std::string& image, const std::string& folder) {
  return runTool("hdiutil", {"attach", image, "-readonly", "-nobrowse", "-noverify",
                             "-noautoopen", "-mountrandom", folder, "-plist"});
}

// The one "mount-point" of the attach output's "system-entities"; every
// entity must carry "content-hint" and "dev-entry".
std::string mountPointOf(const std::string& xml) {
  plist_t parsed = nullptr;
  plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &parsed);
  const qxplist::Plist root(parsed);
  // The checks here are EXPECT and not ASSERT because ASSERT returns without a value, which a
  // function returning a string can't do. The code below therefore still runs after a failed
  // check.
  EXPECT_EQ(plist_get_node_type(parsed), PLIST_DICT) << xml;
  plist_t entities = plist_dict_get_item(parsed, "system-entities");
  EXPECT_EQ(plist_get_node_type(entities), PLIST_ARRAY);
  std::string mountPoint;
  // The test of entities keeps the loop from asking a missing array for its size, as the failed
  // check above does not stop the function.
  for (uint32_t i = 0; entities && i < plist_array_get_size(entities); ++i) {
    plist_t entity = plist_array_get_item(entities, i);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(entity, "content-hint")), PLIST_STRING);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(entity, "dev-entry")), PLIST_STRING);
    // An entity may lack a mount point and is then passed over. With none at all the answer is an
    // empty string, and a second one fails the check.
    if (plist_t point = plist_dict_get_item(entity, "mount-point")) {
      EXPECT_TRUE(mountPoint.empty()) << "two mount points";
      mountPoint = plist_get_string_ptr(point, nullptr);
    }
  }
  return mountPoint;
}

// Hidden names count too, so a leftover marker file such as ".name.attached" shows up as well as a
// leftover tree.
size_t entriesIn(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// A folder with an application bundle as a disk image's top level holds it.
std::string makeApplicationTree(const TempDir& temp) {
  const std::string root = temp / "source";
  temp.write("source/Writer.app/Contents/MacOS/Writer", "#!/bin/sh\necho writer\n", 0755);
  temp.write("source/Writer.app/Contents/Info.plist", "<plist/>\n", 0644);
  temp.write("source/.background/picture.txt", "hidden\n", 0600);
  temp.write("source/Read Me – Ünïcode.txt", "read me\n", 0644);
  fs::create_symlink("MacOS", root + "/Writer.app/Contents/Current");
  fs::create_symlink("/Applications", root + "/Applications");
  return root;
}

}  // namespace

TEST(Hdiutil, AttachesAnIsoImageAsItsTreeAndDetachesIt) {
  const TempDir temp;
  const std::string source = makeApplicationTree(temp);
  const std::string image = temp / "Writer.iso";
  // Rock Ridge (-R) carries the modes, links and long names that the comparison with the source
  // needs. Reading the names as iso8859-1 takes each byte as one character, so the UTF-8 bytes
  // pass into the Rock Ridge names unchanged.
  ASSERT_TRUE(runFixture({"genisoimage", "-quiet", "-hfs", "-R", "-J", "-input-charset",
                          "iso8859-1", "-V", "Writer", "-o", image, source}));
  fs::create_directory(temp / "mounts");

  const ProgramRun attached = attach(image, temp / "mounts");
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  // The tool reports a path with links resolved, so the expected folder is made canonical first; a
  // temporary folder reached through a link would otherwise not match.
  ASSERT_EQ(fs::path(mountPoint).parent_path(), fs::canonical(temp / "mounts"));
  EXPECT_EQ(snapshotTree(mountPoint), snapshotTree(source));
  struct stat st {};
  ASSERT_EQ(stat(mountPoint.c_str(), &st), 0);
  // The mask drops the file type and leaves the permission bits. The mount point's own mode needs
  // this check because a snapshot leaves out its root.
  EXPECT_EQ(st.st_mode & 0777, 0555u) << "the mount point is read-only";

  const ProgramRun detached = runTool("hdiutil", {"detach", mountPoint, "-quiet"});
  EXPECT_EQ(detached.status, 0) << detached.errors;
  EXPECT_EQ(entriesIn(temp / "mounts"), 0u) << "neither the tree nor its marker stays";
}

TEST(Hdiutil, KeepsTheUnicodeNamesOfAJolietImageWhateverTheLocale) {
  const TempDir temp;
  temp.write("source/Ünïcode – name.txt", "text\n");
  const std::string image = temp / "Joliet.iso";
  // There is no -R here, so Joliet is the only extension that holds the name. The charset is utf-8
  // this time because Joliet stores real characters and not the bytes of the source name.
  ASSERT_TRUE(runFixture({"genisoimage", "-quiet", "-J", "-input-charset", "utf-8", "-o", image,
                          temp / "source"}));
  ProgramOptions cLocale;
  // The C locale is set for the tool alone, through the options of runProgram; this process keeps
  // its own.
  cLocale.environment = {{"LC_ALL", "C"}};
  const ProgramRun attached = runProgram({toolPath("hdiutil"), "attach", image, "-mountrandom",
                                          temp.path(), "-plist"}, cLocale);
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  EXPECT_EQ(snapshotTree(mountPoint).at("Ünïcode – name.txt").content, "text\n");
  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint, "-quiet"}).status, 0);
}

TEST(Hdiutil, ShowsARealMacImageAsAMacShowsItsVolume) {
  const TempDir temp;
  const ProgramRun attached = attach(kRealImage, temp.path());
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  const auto tree = snapshotTree(mountPoint);

  // Comparing the full list of names also catches an extra item, which looking up single names
  // would miss.
  std::vector<std::string> names;
  for (const auto& [name, item] : tree) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a_directory", "a_directory/a_file",
                                             "a_directory/a_resourcefork",
                                             "a_directory/another_file", "a_link",
                                             "passwords.txt"}));
  // The fields are type, mode, content and modification time. For a link, the content is its
  // target and the mode is the 0777 that Linux reports for links.
  EXPECT_EQ(tree.at("a_link"), (TreeItem{'l', 0777, "a_directory/another_file", 1642144784}));
  EXPECT_EQ(tree.at("a_directory/a_file").content.size(), 53u);
  EXPECT_EQ(tree.at("a_directory/a_resourcefork").content, "");
  EXPECT_EQ(tree.at("passwords.txt").mode, 0644u);
  EXPECT_EQ(tree.at("passwords.txt").modified, 1642144782);  // 2022-01-14 07:19:42 UTC
  EXPECT_EQ(tree.at("a_directory").type, 'd');

  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint, "-quiet", "-force"}).status, 0);
  EXPECT_FALSE(fs::exists(mountPoint));
}

TEST(Hdiutil, RefusesWhatIsNoImageAndLeavesNothingBehind) {
  const TempDir temp;
  // ISO 9660 puts its first volume descriptor in sector 16 of 2048 bytes, with "CD001" from its
  // second byte, so at offset 32769. The file is 65536 bytes long and holds the mark, but the rest
  // is filler.
  std::string brokenIso(64 * 1024, 'x');
  brokenIso.replace(16 * 2048 + 1, 5, "CD001");
  // A UDIF image ends with a 512-byte trailer that starts with "koly", here at offset 3584. Again
  // only the mark is right, so the image is recognized and then fails.
  std::string brokenUdif(4096, 'y');
  brokenUdif.replace(brokenUdif.size() - 512, 4, "koly");
  // An empty reason leaves the wording after "attach failed - " open; the status, the prefix and
  // the clean folder are still checked.
  const struct {
    std::string image;
    std::string reason;
  } cases[] = {
      {temp.write("notes.txt", "just text\n"), "image not recognized"},
      {temp / "missing.dmg", "No such file or directory"},
      {temp.path(), "Is a directory"},
      {temp.write("broken.iso", brokenIso), ""},
      {temp.write("broken.dmg", brokenUdif), ""},
  };
  fs::create_directory(temp / "mounts");
  // The cases share one mounts folder, so it has to be empty again after each of them, or the next
  // would fail too.
  for (const auto& c : cases) {
    const ProgramRun run = attach(c.image, temp / "mounts");
    EXPECT_EQ(run.status, 1) << c.image;
    const std::string line = lastLine(run.errors);
    EXPECT_TRUE(line.starts_with("hdiutil: attach failed - ")) << line;
    if (!c.reason.empty()) {
      EXPECT_EQ(line, "hdiutil: attach failed - " + c.reason);
    }
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(entriesIn(temp / "mounts"), 0u) << c.image;
  }
}

TEST(Hdiutil, DetachRefusesFoldersThatAttachDidNotMake) {
  const TempDir temp;
  const ProgramRun attached = attach(kRealImage, temp.path());
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  const std::string name = fs::path(mountPoint).filename();

  temp.write("dmg.forged/keep.txt", "mine\n");
  // Attach keeps a hidden marker beside its mount folder, named after it. Here a genuine marker is
  // copied under the name that fits "dmg.forged", so a fitting name and a real marker's content
  // together must still not be enough.
  fs::copy_file(temp / ("." + name + ".attached"), temp / ".dmg.forged.attached");
  // This link leads to a folder that attach did make, and detach must still refuse it by this
  // path. The later check for passwords.txt shows that the target was not removed through it.
  fs::create_directory_symlink(mountPoint, temp / "link");
  temp.write("plain/keep.txt", "mine\n");
  for (const std::string& path : {temp / "plain", temp / "dmg.forged", temp / "link",
                                   temp / "missing", temp.path()}) {
    const ProgramRun run = runTool("hdiutil", {"detach", path, "-quiet", "-force"});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_TRUE(lastLine(run.errors).starts_with("hdiutil: detach failed - ")) << run.errors;
  }
  EXPECT_TRUE(fs::exists(temp / "plain/keep.txt"));
  EXPECT_TRUE(fs::exists(temp / "dmg.forged/keep.txt"));
  EXPECT_TRUE(fs::exists(mountPoint + "/passwords.txt"));
  // A slash at the end of the true mount point is accepted, unlike the link above.
  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint + "/", "-quiet"}).status, 0);
  EXPECT_FALSE(fs::exists(mountPoint));
}

TEST(Hdiutil, AnswersOtherUsesWithItsUsage) {
  const TempDir temp;
  // The attach cases lack -mountrandom, lack -plist, or add an option the tool does not take; the
  // detach cases lack a folder or add such an option.
  const std::vector<std::vector<std::string>> uses = {
      {},
      {"info"},
      {"attach", kRealImage, "-plist"},
      {"attach", kRealImage, "-mountrandom", temp.path()},
      {"attach", kRealImage, "-mountrandom", temp.path(), "-plist", "-shadow"},
      {"detach"},
      {"detach", temp.path(), "-verbose"},
  };
  for (const auto& args : uses) {
    const ProgramRun run = runTool("hdiutil", args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.errors.starts_with("Usage: hdiutil")) << run.errors;
  }
  // Two of the attach cases name this folder for mounting, so an empty folder shows that the
  // arguments are refused before anything is made.
  EXPECT_EQ(entriesIn(temp.path()), 0u);
}
