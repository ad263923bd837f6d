// Unpacking into a folder no one else can change, where libarchive does not
// look at each step of an entry's path again: the links that the archive
// itself writes are still followed only inside the folder, and an entry
// through a link that leads out stops the unpacking before anything is
// written outside.
#include <archive.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ArchiveExtract.h"
#include "TempDir.h"
#include "ToolRunner.h"

namespace fs = std::filesystem;

namespace {

// Unpacks the archive at path into folder as a private folder.
std::optional<std::string> unpackPrivately(const std::string& path, const std::string& folder) {
  const ArchiveReader reader(archive_read_new());
  archive_read_support_format_all(reader.get());
  archive_read_support_filter_all(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) != ARCHIVE_OK)
    return archiveReason(reader.get());
  ExtractRules rules;
  rules.privateFolder = true;
  return extractArchive(reader.get(), folder, rules);
}

}  // namespace

TEST(ArchiveExtract, APrivateFolderFollowsTheArchivesLinksOnlyInsideIt) {
  const TempDir temp;
  const std::string outside = temp / "outside";
  fs::create_directory(outside);
  temp.write("links/inside/kept.txt", "kept\n");
  fs::create_directory_symlink(outside, temp / "links/out");
  fs::create_directory_symlink("inside", temp / "links/in");
  temp.write("through/out/escape.txt", "escaped\n");
  temp.write("through/in/placed.txt", "placed\n");
  // Each link first, then an entry through it.
  ASSERT_TRUE(runFixture({"bsdtar", "-cf", temp / "out.cpio", "--format", "cpio", "-C",
                          temp / "links", "out", "-C", temp / "through", "out/escape.txt"}));
  ASSERT_TRUE(
      runFixture({"bsdtar", "-cf", temp / "in.cpio", "--format", "cpio", "-C", temp / "links",
                  "inside", "in", "-C", temp / "through", "in/placed.txt"}));

  fs::create_directory(temp / "out-target");
  const auto refused = unpackPrivately(temp / "out.cpio", temp / "out-target");
  EXPECT_EQ(refused, "the entry out/escape.txt leads outside the target");
  EXPECT_TRUE(fs::is_empty(outside));

  fs::create_directory(temp / "in-target");
  EXPECT_EQ(unpackPrivately(temp / "in.cpio", temp / "in-target"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(temp / "in-target/in"));
  EXPECT_TRUE(fs::is_regular_file(temp / "in-target/inside/placed.txt"));
  EXPECT_TRUE(fs::is_regular_file(temp / "in-target/inside/kept.txt"));
}
