// Fixture trees for putting copies in place: a new item on a pretend disk
// image and an old installed copy, made with the bundle's copy tool so that
// their snapshots (times included) compare with what the installer makes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "MacTree.h"
#include "NVPackage.h"
#include "TempDir.h"
#include "TreeSnapshot.h"

using Snapshot = std::map<std::string, TreeItem>;

// The files of a new application bundle and of the old copy it replaces.
inline const std::map<std::string, std::string> kNewApp{{"Contents/Info.plist", "new plist"},
                                                        {"Contents/MacOS/App", "new program"}};
inline const std::map<std::string, std::string> kOldApp{{"Contents/Info.plist", "old plist"},
                                                        {"Contents/Resources/gone", "old only"}};

class PlacementFixture {
 public:
  // NORVANE_BUNDLE names the built bundle while it lives (unless bundle is
  // given), for the copy tool.
  explicit PlacementFixture(const std::string& bundle = NORVANE_TEST_BUNDLE_DIR);
  ~PlacementFixture();

  // A tree at folder: each file with its content (a name ending in "/" is a
  // folder), plus a symbolic link "link" to the first file and one private file.
  static void makeTree(const std::string& folder, const std::map<std::string, std::string>& files);

  // The image's item name (made with files), its path on the image.
  std::string image(const std::string& name, const std::map<std::string, std::string>& files);
  // Copies the tree made with files to path, as an installed old copy.
  void install(const std::string& path, const std::map<std::string, std::string>& files);

  // The per-run folders of root placements made by process pid for its
  // placement number count: "/private/tmp/Norvane PID-COUNT" with a random
  // ending, under the Mac root; sorted.
  std::vector<std::string> perRunFolders(const std::string& pid, int count) const;
  // The one such folder, or "" when there is not exactly one.
  std::string perRunFolder(const std::string& pid, int count) const;

  // A package record for messages, titled "App 2.0".
  static NVPackageRef package();

  MacTree mac;
  TempDir images;
  TempDir originals;
};

// Snapshot of path, or an empty one when nothing is there.
Snapshot snapshotOf(const std::string& path);

// The names in folder, sorted; empty when it is missing.
std::vector<std::string> namesIn(const std::string& folder);
