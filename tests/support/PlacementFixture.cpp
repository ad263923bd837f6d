/*
 * Builds source trees and installed copies for placement tests and reads back what a placement
 * left on disk. The constructor names the bundle in the environment, which has to be in force
 * before install looks up the copy tool. image writes its tree directly, whereas install makes a
 * master under originals and has ditto copy it into place. The functions that read the disk treat
 * a missing path as empty, so a test can ask without checking first.
 */
#include "PlacementFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ToolRunner.h"

namespace fs = std::filesystem;

PlacementFixture::PlacementFixture(const std::string& bundle) {
  setenv("NORVANE_BUNDLE", bundle.c_str(), 1);
}

PlacementFixture::~PlacementFixture() { unsetenv("NORVANE_BUNDLE"); }

void PlacementFixture::makeTree(const std::string& folder,
                                const std::map<std::string, std::string>& files) {
  fs::create_directories(folder);
  for (const auto& [name, content] : files) {
    const std::string path = folder + "/" + name;
    if (name.ends_with("/")) {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // The map is sorted, so its first name is the lowest one: Contents/Info.plist for kNewApp. The
  // target is relative to the folder, so the link still resolves inside a copy of the tree. A
  // folder in first place gives no link.
  if (!files.empty() && !files.begin()->first.ends_with("/"))
    fs::create_symlink(files.begin()->first, folder + "/link");
  std::ofstream(folder + "/private") << "secret";
  // A mode unlike that of the other files, so that a copy which loses modes can be told apart.
  chmod((folder + "/private").c_str(), 0600);
}

std::string PlacementFixture::image(const std::string& name,
                                    const std::map<std::string, std::string>& files) {
  const std::string path = images / name;
  makeTree(path, files);
  return path;
}

void PlacementFixture::install(const std::string& path,
                               const std::map<std::string, std::string>& files) {
  const std::string original = originals / fs::path(path).filename().string();
  // Two paths with the same last component share one master; clearing it keeps files of the
  // earlier tree out of the later one.
  fs::remove_all(original);
  makeTree(original, files);
  fs::create_directories(fs::path(path).parent_path());
  runFixture({toolPath("ditto"), original, path});
}

NVPackageRef PlacementFixture::package() {
  return std::make_shared<NVPackage>(
      QXMakeDict({{"id", "app"}, {"name", "App"}, {"version", "2.0"}}));
}

Snapshot snapshotOf(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link still counts as something there.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  return snapshotTree(path);
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec given, a missing folder yields the end iterator instead of an exception, and the loop
  // does not run.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> PlacementFixture::perRunFolders(const std::string& pid, int count) const {
  const std::string tmp = mac.mac("/private/tmp");
  const std::string stem = "Norvane " + pid + "-" + std::to_string(count) + ".";
  std::vector<std::string> folders;
  // The dot in the stem closes the count, so count 1 does not match "Norvane 42-12.abcdef";
  // exactly six characters must follow it.
  for (const auto& name : namesIn(tmp))
    if (name.starts_with(stem) && name.size() == stem.size() + 6)
      folders.push_back(tmp + "/" + name);
  return folders;
}

std::string PlacementFixture::perRunFolder(const std::string& pid, int count) const {
  const auto folders = perRunFolders(pid, count);
  return folders.size() == 1 ? folders[0] : "";
}
