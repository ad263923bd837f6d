// The per-user settings store: types, other keys kept, damaged files, the
// place of the list and writes from several threads.
#include <gtest/gtest.h>

#include <thread>

#include "QXDefaults.h"
#include "QXPlist.h"
#include "TempDir.h"

namespace {

// The list starts with keys this test does not set, and one of them holds a string where a number
// is asked for later.
TEST(Defaults, KeepsEachTypeAndTheKeysItDidNotWrite) {
  TempDir dir;
  const std::string path = dir.write("Library/Preferences/org.example.test.plist",
                                     R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>Other</key><string>kept</string><key>Count</key><string>not a number</string></dict></plist>
)");
  QXDefaults settings(path);
  EXPECT_TRUE(settings.setString("IndexURL", "https://site.test/packages.json"));
  EXPECT_TRUE(settings.setStrings("OfferedUpdates", {"a 1.0", "b 2.0"}));
  EXPECT_TRUE(settings.setInteger("Serial", 41));

  // A second object on the same path must see what the first one wrote.
  QXDefaults again(path);
  EXPECT_EQ(again.string("IndexURL"), "https://site.test/packages.json");
  EXPECT_EQ(again.strings("OfferedUpdates"), (std::vector<std::string>{"a 1.0", "b 2.0"}));
  EXPECT_EQ(again.integer("Serial"), 41);
  EXPECT_EQ(again.string("Other"), "kept");
  // A value of another type answers none.
  EXPECT_EQ(again.integer("Count"), std::nullopt);
  EXPECT_EQ(again.string("OfferedUpdates"), std::nullopt);
  EXPECT_EQ(again.strings("Missing"), std::nullopt);

  EXPECT_TRUE(again.remove("IndexURL"));
  // The key was removed through the other object, so this one must not answer from what it set
  // earlier.
  EXPECT_EQ(settings.string("IndexURL"), std::nullopt);
  EXPECT_EQ(settings.string("Other"), "kept");
}

TEST(Defaults, AMissingOrDamagedListReadsEmptyAndIsWrittenAnew) {
  // The empty string stands for a missing file, as nothing is written for it below. The last
  // content is a property list whose root is an array instead of a dictionary.
  for (const char* content : {"", "not a property list", "<plist><array/></plist>"}) {
    TempDir dir;
    const std::string path = dir / "Prefs/x.plist";
    if (*content) dir.write("Prefs/x.plist", content);
    QXDefaults settings(path);
    EXPECT_EQ(settings.string("IndexURL"), std::nullopt) << content;
    EXPECT_TRUE(settings.setString("IndexURL", "u")) << content;
    EXPECT_TRUE(qxplist::readDictionary(path)) << content;
    EXPECT_EQ(settings.string("IndexURL"), "u") << content;
  }
}

TEST(Defaults, AListThatCannotBeWrittenIsLeftAsItWas) {
  TempDir dir;
  // The path leads through a plain file, so no folder can be made there, and the write fails even
  // for root.
  const std::string path = dir.write("file", "x") + "/under-a-file.plist";
  QXDefaults settings(path);
  EXPECT_FALSE(settings.setString("IndexURL", "u"));
  EXPECT_EQ(readFile(dir / "file"), "x");
}

TEST(Defaults, LivesInTheHomeFoldersPreferences) {
  TempDir home;
  ::setenv("HOME", (home.path() + "/").c_str(), 1);
  // HOME was set with a slash at its end, yet the path must hold a single one there.
  EXPECT_EQ(QXDefaults::pathFor("org.example.norvane"),
            home.path() + "/Library/Preferences/org.example.norvane.plist");
}

// Each write has to keep the keys written by the other threads; two overlapping updates that both
// started from the old list would drop one.
TEST(Defaults, WritesFromSeveralThreadsLoseNoKey) {
  TempDir dir;
  QXDefaults settings(dir / "x.plist");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&settings, t] {
      for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(settings.setInteger("k" + std::to_string(t * 10 + i), i));
    });
  // Joining first makes sure that the writes are done before the keys are read.
  for (std::thread& writer : writers) writer.join();
  for (int k = 0; k < 40; ++k) EXPECT_EQ(settings.integer("k" + std::to_string(k)), k % 10) << k;
}

}  // namespace
