/*
 * Makes the test data for installing: disk images and installer packages built with outside tools,
 * and the NVPackage records that describe them. A callback fills a folder, the folder becomes an
 * image, and the record then takes its size and digest from the finished file, so the image must
 * exist first.
 */
#include "DiskImages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "MacTree.h"
#include "QXSHA256.h"
#include "ToolRunner.h"

namespace fs = std::filesystem;

void makeDiskImage(const std::string& folder, const std::string& image) {
  EXPECT_TRUE(runFixture({"genisoimage", "-quiet", "-hfs", "-R", "-J", "-input-charset",
                          "iso8859-1", "-V", "Image", "-o", image, folder}));
}

std::string makeDiskImageOf(const TempDir& work, const std::string& file,
                            const std::function<void(const std::string&)>& fill) {
  // The folder lies under "trees/", so it can carry the same name as the image made from it.
  const std::string tree = work / ("trees/" + file);
  fs::create_directories(tree);
  fill(tree);
  makeDiskImage(tree, work / file);
  return work / file;
}

void makeInstallerPackage(const std::string& path, const std::string& identifier,
                          const std::string& version, const std::string& payload) {
  MacTree::writePlist(path + "/Contents/Info.plist", {{"CFBundleIdentifier", identifier},
                                                      {"CFBundleShortVersionString", version}});
  // With -C and "." the archive holds the contents of payload under relative paths, not the
  // folder's own path.
  EXPECT_TRUE(runFixture(
      {"bsdtar", "-C", payload, "--format=odc", "-czf", path + "/Contents/Archive.pax.gz", "."}));
}

std::string sha256Of(const std::string& path) {
  const ProgramRun run = runProgram({"sha256sum", path});
  // sha256sum prints 64 hexadecimal digits before the file name.
  return run.output.substr(0, 64);
}

NVPackageRef imagePackage(const std::string& id, const std::string& name, QXDict install,
                          const std::string& image, const std::string& url,
                          const std::vector<std::string>& needs) {
  std::vector<QXValue> required(needs.begin(), needs.end());
  return std::make_shared<NVPackage>(QXMakeDict({
      {"id", id},
      {"name", name},
      {"version", "1.0"},
      {"install", std::move(install)},
      {"requires", QXMakeList(required)},
      {"download", QXMakeDict({{"url", url},
                               {"name", fs::path(image).filename().string()},
                               {"size", static_cast<int64_t>(fs::file_size(image))},
                               {"sha256", sha256Of(image)}})},
  }));
}

// Builds a new package and leaves the given one as it is. Members are copied in order, and inside
// "download" only the value of "sha256" is replaced; a record without that field gets none.
NVPackageRef withDigest(const NVPackageRef& package, const std::string& sha256) {
  std::vector<QXField> members;
  for (const QXMember& member : package->info()->members()) {
    if (member.key() != "download") {
      members.emplace_back(member.key(), member.value());
      continue;
    }
    std::vector<QXField> download;
    for (const QXMember& field : member.value().object()->members())
      download.emplace_back(field.key(), field.key() == "sha256" ? QXValue(sha256) : field.value());
    members.emplace_back(member.key(), QXMakeDict(download));
  }
  return std::make_shared<NVPackage>(QXMakeDict(members));
}
