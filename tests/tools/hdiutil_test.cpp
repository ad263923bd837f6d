// The disk image tool stand-in, run as the installer runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "MountMarker.h"
#include "QXPlist.h"
#include "RawUdif.h"
#include "TempDir.h"
#include "TestData.h"
#include "ToolRunner.h"
#include "TreeSnapshot.h"
#include "Unprivileged.h"

namespace fs = std::filesystem;

namespace {

ProgramRun attach(const std::string& image, const std::string& folder) {
  return runTool("hdiutil", {"attach", image, "-readonly", "-nobrowse", "-noverify", "-noautoopen",
                             "-mountrandom", folder, "-plist"});
}

// The one "mount-point" of the attach output's "system-entities"; every
// entity must carry "content-hint" and "dev-entry".
std::string mountPointOf(const std::string& xml) {
  const qxplist::Plist root = qxplist::parsePlist(xml);
  const auto entities = qxplist::arrayItems(qxplist::dictionaryItem(root.get(), "system-entities"));
  EXPECT_TRUE(entities) << xml;
  std::string mountPoint;
  // A missing list counts as a failure above and then as an empty one here, so the helper returns
  // an empty text rather than stopping the test.
  for (void* entity : entities.value_or(std::vector<void*>{})) {
    EXPECT_TRUE(qxplist::dictionaryString(entity, "content-hint"));
    EXPECT_TRUE(qxplist::dictionaryString(entity, "dev-entry"));
    if (const auto point = qxplist::dictionaryString(entity, "mount-point")) {
      EXPECT_TRUE(mountPoint.empty()) << "two mount points";
      mountPoint = *point;
    }
  }
  return mountPoint;
}

size_t entriesIn(const std::string& folder) {
  // The empty braces make the end iterator. Hidden names count too, so 0 means that a marker such
  // as .dmg.abcdef.attached is gone along with its folder.
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

std::set<std::string> linesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// What attach writes into a marker: the folder's device and inode.
std::string markerText(const std::string& folder) {
  // lstat describes the path itself, so a link would not stand in for its folder. Device 2049 and
  // inode 77 give the text 2049 77 and a line feed.
  struct stat st {};
  EXPECT_EQ(lstat(folder.c_str(), &st), 0) << folder;
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
}

// name as HFS+ stores it: UTF-16, big-endian (ASCII names only).
std::string hfsName(std::string_view name) {
  std::string stored;
  // The braces append two chars, the zero byte included, which appending a C string would drop: p
  // becomes the bytes 00 70.
  for (const char c : name) stored += {'\0', c};
  return stored;
}

// The real Mac image's HFS+ volume, taken out of its UDIF wrapper, with
// every stored copy of the name from changed to to (of the same length).
std::string realVolumeRenamed(std::string_view from, std::string_view to) {
  const ProgramRun run = runProgram({"7zz", "e", "-tdmg", "-so", kRealMacImage, "4.hfs"});
  EXPECT_EQ(run.status, 0) << run.errors;
  std::string volume = run.output;
  const std::string stored = hfsName(from);
  // Equal length keeps the offsets in the volume valid. The search goes on at the place just
  // replaced, so to must differ from from, or the loop would find the same name for ever.
  for (size_t at = 0; (at = volume.find(stored, at)) != std::string::npos;)
    volume.replace(at, stored.size(), hfsName(to));
  return volume;
}

// A folder with an application bundle as a disk image's top level holds it.
std::string makeApplicationTree(const TempDir& temp) {
  const std::string root = temp / "source";
  temp.write("source/Writer.app/Contents/MacOS/Writer", "#!/bin/sh\necho writer\n", 0755);
  temp.write("source/Writer.app/Contents/Info.plist", "<plist/>\n", 0644);
  temp.write("source/.background/picture.txt", "hidden\n", 0600);
  temp.write("source/Read Me – Ünïcode.txt", "read me\n", 0644);
  // The links follow the writes because write makes the folders they go in. /Applications points
  // outside the tree and has to survive as a link.
  fs::create_symlink("MacOS", root + "/Writer.app/Contents/Current");
  fs::create_symlink("/Applications", root + "/Applications");
  return root;
}

}  // namespace

TEST(Hdiutil, AttachesAnIsoImageAsItsTreeAndDetachesIt) {
  const TempDir temp;
  const std::string source = makeApplicationTree(temp);
  const std::string image = temp / "Writer.iso";
  // The input charset iso8859-1 takes each byte as one character, so the UTF-8 bytes of the
  // accented name pass through singly and must come back unchanged in the snapshot.
  ASSERT_TRUE(runFixture({"genisoimage", "-quiet", "-hfs", "-R", "-J", "-input-charset",
                          "iso8859-1", "-V", "Writer", "-o", image, source}));
  fs::create_directory(temp / "mounts");

  const ProgramRun attached = attach(image, temp / "mounts");
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  // attach answers with the resolved path, so the folder is made canonical before the comparison;
  // a link in the temp path would make them differ otherwise.
  ASSERT_EQ(fs::path(mountPoint).parent_path(), fs::canonical(temp / "mounts"));
  EXPECT_EQ(snapshotTree(mountPoint), snapshotTree(source));
  struct stat st {};
  ASSERT_EQ(stat(mountPoint.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0555u) << "the mount point is read-only";

  const ProgramRun detached = runTool("hdiutil", {"detach", mountPoint, "-quiet"});
  EXPECT_EQ(detached.status, 0) << detached.errors;
  EXPECT_EQ(entriesIn(temp / "mounts"), 0u) << "neither the tree nor its marker stays";
}

// Large folders are emptied by two threads: everything goes, read-only
// folders among the entries included, and a link leading outside is removed
// without touching what it leads to.
TEST(Hdiutil, DetachRemovesLargeFoldersWholeAndNothingALinkLeadsTo) {
  const TempDir temp;
  temp.write("outside/kept.txt", "kept\n");
  // With 150 files each, Big.app and Inner are both large, one inside the other. Locked is made
  // read-only after its file is written, and an ordinary user cannot delete that file from a
  // read-only folder until the folder's mode is changed.
  for (int i = 0; i < 150; ++i) {
    temp.write("source/Big.app/file" + std::to_string(i), "data\n");
    temp.write("source/Big.app/Inner/file" + std::to_string(i), "inner\n");
  }
  temp.write("source/Big.app/Locked/file", "locked\n");
  fs::permissions(temp / "source/Big.app/Locked", fs::perms(0555));
  fs::create_symlink(temp / "outside", temp / "source/Big.app/outside");
  const std::string image = temp / "Big.iso";
  ASSERT_TRUE(runFixture({"genisoimage", "-quiet", "-R", "-o", image, temp / "source"}));
  fs::create_directory(temp / "mounts");
  const ProgramRun attached = attach(image, temp / "mounts");
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  // Checked before the detach, because an image that came out half empty would make the removal
  // pass without proving much.
  ASSERT_EQ(snapshotTree(mountPoint).size(), snapshotTree(temp / "source").size());

  const ProgramRun detached = runTool("hdiutil", {"detach", mountPoint, "-quiet"});
  EXPECT_EQ(detached.status, 0) << detached.errors;
  EXPECT_EQ(entriesIn(temp / "mounts"), 0u);
  EXPECT_EQ(snapshotTree(temp / "outside").at("kept.txt").content, "kept\n");
}

TEST(Hdiutil, KeepsTheUnicodeNamesOfAJolietImageWhateverTheLocale) {
  const TempDir temp;
  temp.write("source/Ünïcode – name.txt", "text\n");
  const std::string image = temp / "Joliet.iso";
  // Made with -J and without -R, so the long Unicode name is in the Joliet records and there is no
  // Rock Ridge copy to fall back on.
  ASSERT_TRUE(runFixture(
      {"genisoimage", "-quiet", "-J", "-input-charset", "utf-8", "-o", image, temp / "source"}));
  // The C locale applies to this run of the tool alone. A conversion of names through that locale
  // could not be relied on to keep the Ü and the dash.
  ProgramOptions cLocale;
  cLocale.environment = {{"LC_ALL", "C"}};
  const ProgramRun attached = runProgram(
      {toolPath("hdiutil"), "attach", image, "-mountrandom", temp.path(), "-plist"}, cLocale);
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  EXPECT_EQ(snapshotTree(mountPoint).at("Ünïcode – name.txt").content, "text\n");
  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint, "-quiet"}).status, 0);
}

TEST(Hdiutil, ShowsARealMacImageAsAMacShowsItsVolume) {
  const TempDir temp;
  const ProgramRun attached = attach(kRealMacImage, temp.path());
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  const auto tree = snapshotTree(mountPoint);

  std::vector<std::string> names;
  for (const auto& [name, item] : tree) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "a_directory", "a_directory/a_file", "a_directory/a_resourcefork",
                       "a_directory/another_file", "a_link", "passwords.txt"}));
  EXPECT_EQ(tree.at("a_link"), (TreeItem{'l', 0777, "a_directory/another_file", 1642144784}));
  EXPECT_EQ(tree.at("a_directory/a_file").content.size(), 53u);
  // The resource fork is not offered as the file's data, and the list of names above shows no
  // extra item for it either.
  EXPECT_EQ(tree.at("a_directory/a_resourcefork").content, "");
  EXPECT_EQ(tree.at("passwords.txt").mode, 0644u);
  EXPECT_EQ(tree.at("passwords.txt").modified, 1642144782);  // 2022-01-14 07:19:42 UTC
  EXPECT_EQ(tree.at("a_directory").type, 'd');

  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint, "-quiet", "-force"}).status, 0);
  EXPECT_FALSE(fs::exists(mountPoint));
}

TEST(Hdiutil, RefusesWhatIsNoImageAndLeavesNothingBehind) {
  const TempDir temp;
  std::string brokenIso(64 * 1024, 'x');
  // An ISO volume descriptor starts at sector 16 and carries CD001 from its second byte, hence 16
  // * 2048 + 1 = 32769. The file looks like an ISO image by this mark, but the rest is filler.
  brokenIso.replace(16 * 2048 + 1, 5, "CD001");
  std::string brokenUdif(4096, 'y');
  // The UDIF trailer is the last 512 bytes and starts with koly, here at 4096 - 512 = 3584. The
  // fields after it are filler.
  brokenUdif.replace(brokenUdif.size() - 512, 4, "koly");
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
  for (const auto& c : cases) {
    const ProgramRun run = attach(c.image, temp / "mounts");
    EXPECT_EQ(run.status, 1) << c.image;
    const std::string line = lastLine(run.errors);
    EXPECT_TRUE(line.starts_with("hdiutil: attach failed - ")) << line;
    // The two broken images have no fixed reason, so just the prefix is checked for them.
    if (!c.reason.empty()) {
      EXPECT_EQ(line, "hdiutil: attach failed - " + c.reason);
    }
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(entriesIn(temp / "mounts"), 0u) << c.image;
  }
}

TEST(Hdiutil, DetachRefusesFoldersThatAttachDidNotMake) {
  const TempDir temp;
  const ProgramRun attached = attach(kRealMacImage, temp.path());
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  const std::string name = fs::path(mountPoint).filename();

  temp.write("dmg.forged/keep.txt", "mine\n");
  // The copied marker holds the device and inode of the real mount point, so it does not fit
  // dmg.forged although folder and marker are named as attach names them.
  fs::copy_file(temp / ("." + name + ".attached"), temp / ".dmg.forged.attached");
  fs::create_directory_symlink(mountPoint, temp / "link");
  temp.write("plain/keep.txt", "mine\n");
  // plain and missing have no marker, the temp folder is merely the parent of a mount, and link
  // leads to a real one but is itself a link. None of them may be emptied, even with -force.
  for (const std::string& path :
       {temp / "plain", temp / "dmg.forged", temp / "link", temp / "missing", temp.path()}) {
    const ProgramRun run = runTool("hdiutil", {"detach", path, "-quiet", "-force"});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_TRUE(lastLine(run.errors).starts_with("hdiutil: detach failed - ")) << run.errors;
  }
  EXPECT_TRUE(fs::exists(temp / "plain/keep.txt"));
  EXPECT_TRUE(fs::exists(temp / "dmg.forged/keep.txt"));
  EXPECT_TRUE(fs::exists(mountPoint + "/passwords.txt"));
  // A trailing slash names the same folder and is accepted, after the refusals have left the mount
  // intact.
  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint + "/", "-quiet"}).status, 0);
  EXPECT_FALSE(fs::exists(mountPoint));
}

TEST(Hdiutil, AnswersOtherUsesWithItsUsage) {
  const TempDir temp;
  // Each attach here lacks -mountrandom or -plist or has an unknown option. Status 2 keeps wrong
  // usage apart from a failed attach, which gives 1.
  const std::vector<std::vector<std::string>> uses = {
      {},
      {"info"},
      {"attach", kRealMacImage, "-plist"},
      {"attach", kRealMacImage, "-mountrandom", temp.path()},
      {"attach", kRealMacImage, "-mountrandom", temp.path(), "-plist", "-shadow"},
      {"detach"},
      {"detach", temp.path(), "-verbose"},
  };
  for (const auto& args : uses) {
    const ProgramRun run = runTool("hdiutil", args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.errors.starts_with("Usage: hdiutil")) << run.errors;
  }
  // The temp folder is the mount folder in two of the uses, so a mount made before the arguments
  // were fully read would be found here.
  EXPECT_EQ(entriesIn(temp.path()), 0u);
}

TEST(Hdiutil, AttachesAsAMacMountsAnImageWithoutSetIdBitsDeviceFilesOrOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "device files and other owners need root";
  const TempDir temp;
  const std::string source = temp / "source";
  temp.write("source/setuid-tool", "#!/bin/sh\n", 04755);
  temp.write("source/setgid-tool", "#!/bin/sh\n", 02755);
  ASSERT_EQ(lchown(temp.write("source/owned.txt", "owned\n").c_str(), 1234, 5678), 0);
  ASSERT_EQ(mknod((source + "/disk").c_str(), S_IFBLK | 0666, makedev(7, 0)), 0);
  ASSERT_EQ(mknod((source + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mkfifo((source + "/pipe").c_str(), 0666), 0);
  const std::string image = temp / "Special.iso";
  // Rock Ridge, asked for with -R, records modes, owners and device nodes, so the image really
  // holds what attach must leave out.
  ASSERT_TRUE(runFixture({"genisoimage", "-quiet", "-R", "-o", image, source}));

  const ProgramRun attached = attach(image, temp.path());
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  EXPECT_EQ(namesIn(mountPoint),
            (std::set<std::string>{"owned.txt", "setgid-tool", "setuid-tool"}));
  EXPECT_EQ(linesOf(attached.errors),
            (std::set<std::string>{"hdiutil: left out the block device disk",
                                   "hdiutil: left out the character device null",
                                   "hdiutil: left out the FIFO pipe"}));
  for (const std::string name : {"setuid-tool", "setgid-tool", "owned.txt"}) {
    struct stat st {};
    ASSERT_EQ(lstat((mountPoint + "/" + name).c_str(), &st), 0);
    // 07000 covers the setuid, setgid and sticky bits. The owner must be the user who ran attach,
    // not the 1234 and 5678 given to owned.txt.
    EXPECT_EQ(st.st_mode & 07000, 0u) << name;
    EXPECT_EQ(st.st_uid, geteuid()) << name;
    EXPECT_EQ(st.st_gid, getegid()) << name;
  }
  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint, "-quiet"}).status, 0);
}

TEST(Hdiutil, LeavesNothingOfAnAttachedImageWritableByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "another user needs root";
  const TempDir temp;
  chmod(temp.path().c_str(), 0755);
  const std::string package = temp / "source/Tool.pkg";
  temp.write("source/Tool.pkg/Contents/Info.plist", "<plist/>", 0666);
  for (const std::string& folder : {package, package + "/Contents"})
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const std::string image = temp / "Open.iso";
  ASSERT_TRUE(runFixture({"genisoimage", "-quiet", "-R", "-o", image, temp / "source"}));

  const ProgramRun attached = attach(image, temp.path());
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  const std::string inside = mountPoint + "/Tool.pkg";
  // The write bits of group and others are gone and the rest is kept: 0777 becomes 0755 and 0666
  // becomes 0644. The mount point itself has no write bit at all.
  const std::pair<std::string, mode_t> modes[] = {{mountPoint, 0555},
                                                  {inside, 0755},
                                                  {inside + "/Contents", 0755},
                                                  {inside + "/Contents/Info.plist", 0644}};
  for (const auto& [path, mode] : modes) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
  // Another user can read the volume but add nothing for root to run.
  const auto tried = runInChild([&] {
    // The child reports through one text: an errno for each attempt, or 0 where the open worked,
    // and last the result of access.
    std::string errors;
    const std::string added[] = {inside + "/Contents/preinstall", inside + "/preinstall",
                                 mountPoint + "/preinstall"};
    for (const auto& path : added) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
      errors += std::to_string(fd < 0 ? errno : 0) + " ";
    }
    const int fd = open((inside + "/Contents/Info.plist").c_str(), O_WRONLY);
    return errors + std::to_string(fd < 0 ? errno : 0) + " " +
           std::to_string(access((inside + "/Contents/Info.plist").c_str(), R_OK));
  });
  // Error 13 is EACCES on Linux: three refused creations and one refused open for writing, then 0
  // because the plist can still be read.
  EXPECT_EQ(tried.result, "13 13 13 13 0");
  EXPECT_FALSE(fs::exists(inside + "/Contents/preinstall"));
  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint, "-quiet"}).status, 0);
}

TEST(Hdiutil, RefusesAFifoForAnImageWithoutWaitingForAWriter) {
  const TempDir temp;
  const std::string fifo = temp / "image.dmg";
  // A plain blocking open of a FIFO for reading waits until something opens it for writing, and
  // nothing here does.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // timeout only keeps a hanging attach from hanging the test.
  const ProgramRun run = runProgram({"timeout", "300", toolPath("hdiutil"), "attach", fifo,
                                     "-mountrandom", temp.path(), "-plist"});
  // timeout itself ends with 124 when the time runs out, so status 1 comes from the tool.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lastLine(run.errors), "hdiutil: attach failed - image not recognized");
  EXPECT_EQ(namesIn(temp.path()), std::set<std::string>{"image.dmg"});
}

TEST(Hdiutil, NamesTheNameThatItCannotBringOutOfAnHfsImage) {
  const TempDir temp;
  const std::string image = temp / "LineBreak.dmg";
  // The line break takes the place of the s, so both names have 13 characters, or 26 stored bytes.
  ASSERT_TRUE(writeRawUdif(realVolumeRenamed("passwords.txt", "password\n.txt"), image));
  fs::create_directory(temp / "mounts");
  const ProgramRun run = attach(image, temp / "mounts");
  EXPECT_EQ(run.status, 1);
  // The message writes the break as a backslash and n, so it stays on one line and lastLine gets
  // it whole.
  EXPECT_EQ(lastLine(run.errors),
            "hdiutil: attach failed - the name \"password\\n.txt\" cannot be read: it holds a "
            "line break");
  EXPECT_EQ(entriesIn(temp / "mounts"), 0u);
}

// For a path ending in /.. the marker's name is a dot, the two dots and .attached, which makes
// ....attached. The image holds that file with the right device and inode of mounts, so accepting
// the path would remove mounts and the neighbour other with it.
TEST(Hdiutil, DetachRefusesPathsThatLeadPastTheMountPoint) {
  const TempDir temp;
  fs::create_directory(temp / "mounts");
  temp.write("mounts/other/keep.txt", "kept\n");
  // What "<mount point>/.." would take for its marker, held by the image.
  temp.write("source/....attached", markerText(temp / "mounts"));
  temp.write("source/keep.txt", "kept\n");
  const std::string image = temp / "Crafted.iso";
  ASSERT_TRUE(runFixture({"genisoimage", "-quiet", "-R", "-o", image, temp / "source"}));
  const ProgramRun attached = attach(image, temp / "mounts");
  ASSERT_EQ(attached.status, 0) << attached.errors;
  const std::string mountPoint = mountPointOf(attached.output);
  // A folder named as attach names them, with its marker inside the image.
  ASSERT_EQ(chmod(mountPoint.c_str(), 0755), 0);
  fs::create_directory(mountPoint + "/dmg.nested");
  // write takes a path relative to the temp folder, so /tmp/t/mounts/dmg.x is cut to mounts/dmg.x.
  // This needs temp.path() to be the literal start of mountPoint.
  temp.write(mountPoint.substr(temp.path().size() + 1) + "/.dmg.nested.attached",
             markerText(mountPoint + "/dmg.nested"));

  // dmg.nested has a marker with matching numbers and is still refused, so the match alone is not
  // enough. A path ending in /. names the mount point itself and is refused as well, unlike one
  // ending in a plain slash.
  for (const std::string& path :
       {mountPoint + "/..", mountPoint + "/../", mountPoint + "/.", mountPoint + "/dmg.nested"}) {
    const ProgramRun run = runTool("hdiutil", {"detach", path, "-quiet", "-force"});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_EQ(lastLine(run.errors), "hdiutil: detach failed - not a mounted disk image") << path;
  }
  EXPECT_EQ(readFile(temp / "mounts/other/keep.txt"), "kept\n");
  EXPECT_EQ(readFile(mountPoint + "/keep.txt"), "kept\n");
  EXPECT_TRUE(fs::is_directory(mountPoint + "/dmg.nested"));
  EXPECT_EQ(runTool("hdiutil", {"detach", mountPoint, "-quiet"}).status, 0);
  EXPECT_EQ(namesIn(temp / "mounts"), std::set<std::string>{"other"});
}

TEST(MountMarker, IsMadeNewAndNeverThroughALink) {
  const TempDir temp;
  const std::string victim = temp.write("victim.txt", "precious\n");
  fs::create_directory(temp / "dmg.abcdef");
  fs::create_symlink(victim, temp / ".dmg.abcdef.attached");
  // A returned value is the error and nullopt is success. The marker's name is already taken by a
  // link, so opening it without insisting on a new file would overwrite victim.txt.
  EXPECT_TRUE(writeMountMarker(temp / "dmg.abcdef").has_value());
  EXPECT_EQ(readFile(victim), "precious\n");
  EXPECT_FALSE(attachedMount(temp / "dmg.abcdef").has_value());

  fs::create_directory(temp / "dmg.ghijkl");
  EXPECT_EQ(writeMountMarker(temp / "dmg.ghijkl"), std::nullopt);
  EXPECT_EQ(attachedMount(temp / "dmg.ghijkl"), fs::canonical(temp / "dmg.ghijkl").string());
  EXPECT_EQ(readFile(temp / ".dmg.ghijkl.attached"), markerText(temp / "dmg.ghijkl"));
}
