/*
 * Checks what NVSystem reads from a Mac and writes to it: the system version, the caches folder
 * and the record of installs. Each test builds a MacTree first and then makes the NVSystem that
 * works on it, so the tree must outlive the calls. Records are checked on disk through qxplist,
 * and also through a second NVSystem, since the file is what links one run of the program to the
 * next.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <filesystem>

#include "MacTree.h"
#include "NVSystem.h"
#include "QXJSON.h"
#include "QXPlist.h"

namespace {

NVPackageRef package(std::string_view json) {
  const auto value = QXJSON::parse(json, nullptr);
  // Text that does not parse gives a package made from a null dictionary, not a failed test.
  return std::make_shared<NVPackage>(value ? value->object() : nullptr);
}

std::string recordsFile(const MacTree& tree) {
  return tree.home() + "/Library/Application Support/Norvane/Installed.plist";
}

}  // namespace

TEST(NVSystem, ReadsTheSystemVersionWithTheDefaultsForMissingParts) {
  // A missing or non-numeric part becomes 0, as in 10.6.x, and a fourth part is dropped. Text
  // without any leading number falls back to 10.4.0 as a whole.
  const std::pair<const char*, const char*> cases[] = {
      {"10.4.11", "10.4.11"}, {"10.5", "10.5.0"}, {"10.6.x", "10.6.0"},
      {"garbage", "10.4.0"},  {"", "10.4.0"},     {"11.2.3.4", "11.2.3"},
  };
  for (const auto& [product, expected] : cases) {
    const MacTree tree;
    tree.systemVersion(product);
    EXPECT_EQ(NVSystem().systemVersion(), expected) << product;
  }
  const MacTree tree;
  EXPECT_EQ(NVSystem().systemVersion(), "10.4.0");  // no SystemVersion.plist
  // The same tree gains the file only now, so the new NVSystem must look again; the binary form
  // must read like the XML one.
  MacTree::writePlist(tree.mac("/System/Library/CoreServices/SystemVersion.plist"),
                      {{"ProductVersion", "10.4.9"}}, PlistForm::Binary);
  EXPECT_EQ(NVSystem().systemVersion(), "10.4.9");
}

TEST(NVSystem, MakesTheCachesFolderAndAnswersItsPathEvenWhenThatFails) {
  const MacTree tree;
  const std::string expected = tree.home() + "/Library/Caches/Norvane";
  NVSystem system;
  EXPECT_EQ(system.cachesFolder(), expected);
  struct stat st {};
  ASSERT_EQ(stat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(system.cachesFolder(), expected);

  std::filesystem::remove_all(tree.home() + "/Library");
  std::filesystem::create_directories(tree.home() + "/Library");
  // A plain file where the parent folder belongs makes creation fail even for root, whom
  // permissions would not stop.
  const std::string blocker = tree.home() + "/Library/Caches";
  FILE* file = fopen(blocker.c_str(), "w");
  ASSERT_TRUE(file);
  fclose(file);
  EXPECT_EQ(system.cachesFolder(), expected);
}

TEST(NVSystem, RecordsAnInstallAndReadsItBackAtTheNextStart) {
  const MacTree tree;
  NVSystem system;
  system.record(*package(R"({"id":"app","version":"1.0","download":{"sha256":"aa"}})"),
                std::string("/Applications/App.app"));
  // The same id replaces its earlier entry, so three records leave two entries.
  system.record(*package(R"({"id":"app","version":"1.1","download":{"sha256":"bb"}})"),
                std::string("/Applications/App.app"));
  system.record(*package(R"({"id":"pkg","version":"2","download":{}})"), std::nullopt);

  const qxplist::Plist root = qxplist::readDictionary(recordsFile(tree));
  ASSERT_TRUE(root);
  EXPECT_EQ(plist_dict_get_size(static_cast<plist_t>(root.get())), 2u);
  void* app = qxplist::dictionaryItem(root.get(), "app");
  EXPECT_EQ(qxplist::dictionaryString(app, "version"), "1.1");
  EXPECT_EQ(qxplist::dictionaryString(app, "sha256"), "bb");
  void* pkg = qxplist::dictionaryItem(root.get(), "pkg");
  // Without a checksum or a path the key is left out, not written empty.
  EXPECT_FALSE(qxplist::dictionaryItem(pkg, "sha256"));
  EXPECT_FALSE(qxplist::dictionaryItem(pkg, "path"));
  EXPECT_TRUE(qxplist::dictionaryItem(pkg, "date"));

  // The folder of a "folder" package is judged by the record the next run reads.
  std::filesystem::create_directories(tree.mac("/Applications/Tools"));
  // Separate objects do the recording and the examining, so version 3 can only arrive through the
  // file.
  NVSystem().record(*package(R"({"id":"tools","version":"3","download":{}})"),
                    tree.mac("/Applications/Tools"));
  const auto tools = package(
      R"({"id":"tools","version":"3","download":{},"install":{"kind":"folder","folder":"Tools"}})");
  NVSystem().examine({tools});
  EXPECT_EQ(tools->state(), NVCurrent);
  EXPECT_EQ(tools->installedVersion(), "3");
}

TEST(NVSystem, ADamagedRecordsFileIsEmptyAndReplacedAtTheNextInstall) {
  // The second text is a well-formed plist, but its top is an array where a dictionary is needed.
  for (const char* damaged : {"not a plist", "<plist><array><string>x</string></array></plist>"}) {
    const MacTree tree;
    std::filesystem::create_directories(std::filesystem::path(recordsFile(tree)).parent_path());
    FILE* file = fopen(recordsFile(tree).c_str(), "w");
    fputs(damaged, file);
    fclose(file);
    NVSystem system;
    system.record(*package(R"({"id":"a","version":"1","download":{}})"), std::nullopt);
    const qxplist::Plist root = qxplist::readDictionary(recordsFile(tree));
    ASSERT_TRUE(root) << damaged;
    EXPECT_EQ(qxplist::dictionaryString(qxplist::dictionaryItem(root.get(), "a"), "version"), "1");
  }
}
