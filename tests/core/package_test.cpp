/*
 * Checks how entries of a JSON index become package records and what those records answer. The
 * helpers turn JSON text into a QXValue and that into an NVPackage, so each test writes its input
 * as it would stand in an index. Wrongly typed, missing or unusable values mostly have to read as
 * absent instead of failing. The last test adds the state that is set from outside, which decides
 * together with the download whether a package can be installed.
 */
#include <gtest/gtest.h>

#include "NVPackage.h"

namespace {

// Input that does not parse is reported with the parser's message and then becomes an empty value,
// so the test goes on without reading a missing result.
QXValue parsed(std::string_view text) {
  std::string error;
  const auto value = QXJSON::parse(text, &error);
  EXPECT_TRUE(value) << error << ": " << text;
  return value.value_or(QXValue());
}

// A record for one entry written as JSON.
NVPackageRef record(std::string_view entry) {
  // This skips the admission check of listFromIndex, so a test can build records that the index
  // would refuse, such as one without a version.
  return std::make_shared<NVPackage>(parsed(entry).object());
}

}  // namespace

TEST(PackageIndex, AdmitsOnlyEntriesWithIdVersionAndDownloadObject) {
  const auto list = NVPackage::listFromIndex(parsed(R"({"site": 1, "packages": [
      {"id": "a", "version": "1", "download": {}},
      "a string", 42, null,
      {"id": "b", "version": "1"},
      {"id": "c", "version": "1", "download": "x", "downloads": {"i386": {}}},
      {"id": 7, "version": "1", "download": {}},
      {"id": "d", "version": 1, "download": {}},
      {"id": "a", "version": "2", "download": {"url": "https://x/a.dmg"}}]})"));
  ASSERT_TRUE(list);
  // Two of the nine items pass. "c" shows that per-architecture downloads do not make up for a
  // download that is not an object. Both entries with the id "a" stay, in their order: ids are not
  // made unique here.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]->version(), "1");
  EXPECT_EQ((*list)[1]->version(), "2");
  EXPECT_EQ((*list)[0]->state(), NVAbsent);
}

TEST(PackageIndex, RefusesDocumentsWithoutPackagesArray) {
  for (const char* text : {"[]", R"({"packages": {}})", R"({"other": []})", "\"packages\""})
    EXPECT_FALSE(NVPackage::listFromIndex(parsed(text))) << text;
  // An empty array is a valid index with no packages and must be told apart from a refused
  // document, which gives no list at all.
  const auto empty = NVPackage::listFromIndex(parsed(R"({"packages": []})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Package, ChoosesTheOwnArchitecturesDownload) {
  const auto both = record(R"({"id": "x", "version": "1",
      "download": {"url": "https://s/u.dmg", "name": "u.dmg", "size": 10, "sha256": "aa"},
      "downloads": {"ppc": {"url": "https://s/p.dmg"},
                    "i386": {"url": "https://s/i.dmg", "name": "dl/i.dmg", "size": 20.7}}})");
  // The i386 entry is used as a whole. Its missing sha256 is not filled in from the general
  // download's "aa", which belongs to another file. The size 20.7 is cut to 20, and the name loses
  // its folder.
  EXPECT_TRUE(both->hasHalves());
  EXPECT_EQ(*qxString(both->download(), "url"), "https://s/i.dmg");
  EXPECT_EQ(both->fileName(), "i.dmg");
  EXPECT_EQ(both->size(), 20);
  EXPECT_EQ(both->sha256(), std::nullopt);

  const auto ppcOnly = record(R"({"id": "x", "version": "1",
      "download": {"url": "https://s/u.dmg", "size": "12"}, "downloads": {"ppc": {}}})");
  // Having halves does not mean having one's own: with ppc alone, the general download is used.
  // Its size is a string and counts as 0, and no file name is made up from the URL.
  EXPECT_TRUE(ppcOnly->hasHalves());
  EXPECT_EQ(*qxString(ppcOnly->download(), "url"), "https://s/u.dmg");
  EXPECT_EQ(ppcOnly->size(), 0);
  EXPECT_EQ(ppcOnly->fileName(), std::nullopt);

  const auto none = record(R"({"id": "x", "version": "1", "download": {}, "downloads": {}})");
  EXPECT_FALSE(none->hasHalves());
}

TEST(Package, UsesNamesOnlyInPlainFileNameForm) {
  // The first of each pair is JSON text with its own quotes, so that a bare 3 can stand for a
  // number. A path is reduced to its last part, and that part must then be usable: "x/y/b.dmg"
  // gives "b.dmg", "x/.." gives nothing.
  const std::pair<const char*, std::optional<std::string>> names[] = {
      {"\"a.dmg\"", "a.dmg"},     {"\"x/y/b.dmg\"", "b.dmg"}, {"\"x/..\"", std::nullopt},
      {"\"dir/\"", std::nullopt}, {"\".\"", std::nullopt},    {"\"\"", std::nullopt},
      {"3", std::nullopt},
  };
  for (const auto& [name, expected] : names) {
    const auto p =
        record(std::string(R"({"id":"x","version":"1","download":{"name":)") + name + "}}");
    EXPECT_EQ(p->fileName(), expected) << name;
  }
  const auto p = record(R"({"id":"x","version":"1","download":{},
      "install": {"kind": "folder", "app": "../Evil.app", "folder": "Tools",
                  "keep": ["Data", "Data/Prefs.plist", "/etc/x", "a/../b", "a//b", "", 5, "./c", "ok/"]}})");
  // Unlike the download name, the app name is not cut down to its last part: "../Evil.app" is
  // refused, not turned into "Evil.app".
  EXPECT_EQ(p->appName(), std::nullopt);
  EXPECT_EQ(p->folderName(), "Tools");
  // A kept path must be relative with a plain name in every part. Absolute paths, dot parts,
  // doubled or trailing slashes and non-strings are dropped one by one, without spoiling the good
  // entries beside them.
  EXPECT_EQ(p->keepPaths(), (std::vector<std::string>{"Data", "Data/Prefs.plist"}));
  EXPECT_EQ(p->kind(), "folder");
}

// File-system calls stop at a zero byte: "..\0x" would be looked up as "..".
TEST(Package, RefusesNamesHoldingAZeroByte) {
  const auto p = record(R"({"id":"x","version":"1","download":{"name":"dl/..\u0000.dmg"},
      "install": {"kind": "folder", "app": "Editor.app\u0000x", "folder": "..\u0000x",
                  "keep": ["..\u0000/x", "Data\u0000", "Data/\u0000", "Data"]}})");
  EXPECT_EQ(p->fileName(), std::nullopt);
  EXPECT_EQ(p->appName(), std::nullopt);
  EXPECT_EQ(p->folderName(), std::nullopt);
  EXPECT_EQ(p->keepPaths(), std::vector<std::string>{"Data"});
}

TEST(Package, ReadsKeysInsideMissingObjectsAsAbsent) {
  const auto p = record(R"({"id": "x", "version": "1", "download": {}, "install": 5,
                            "requires": "base"})");
  EXPECT_EQ(p->kind(), std::nullopt);
  EXPECT_EQ(p->needs(), nullptr);
  EXPECT_EQ(p->appName(), std::nullopt);
  EXPECT_TRUE(p->keepPaths().empty());
  // A lone string is not taken as a list of one: "base" outside an array requires nothing.
  EXPECT_TRUE(p->requiredIds().empty());
  EXPECT_EQ(p->summary(), std::nullopt);
  EXPECT_EQ(p->iconURL(), std::nullopt);
  EXPECT_EQ(p->size(), 0);
}

TEST(Package, RequiresKeepsNonEmptyStringsInOrder) {
  const auto p = record(R"({"id": "x", "version": "1", "download": {},
                            "requires": [3, "", "base", null, "extra"]})");
  EXPECT_EQ(p->requiredIds(), (std::vector<std::string>{"base", "extra"}));
}

// One row of the title test: fields is a piece of JSON placed inside a record whose id is "x", and
// the other two are the expected answers.
struct TitleCase {
  const char* fields;
  const char* name;
  const char* title;
};

TEST(Package, DisplayNameAndTitle) {
  // The version replaces the name's last word when it begins with that word: "Editor 2" and "2.1"
  // give "Editor 2.1", but with "3.0" both stay. It is a comparison of text, so "X" and "X2" join
  // too. An edition that is a string, even an empty one, turns this off, while the number 5 counts
  // as no edition. Without a name the id is used.
  const TitleCase cases[] = {
      {R"("name": "Editor", "edition": "Pro", "version": "3")", "Editor, Pro", "Editor, Pro 3"},
      {R"("name": "Editor 3", "edition": "", "version": "3.1")", "Editor 3", "Editor 3 3.1"},
      {R"("name": "Editor 2", "version": "2.1")", "Editor 2", "Editor 2.1"},
      {R"("name": "Editor 2", "version": "3.0")", "Editor 2", "Editor 2 3.0"},
      {R"("name": "Editor", "version": "1.0")", "Editor", "Editor 1.0"},
      {R"("name": "Editor ", "version": "1.0")", "Editor ", "Editor  1.0"},
      {R"("name": "Big Editor X", "version": "X2")", "Big Editor X", "Big Editor X2"},
      {R"("name": "Editor 2", "edition": 5, "version": "2.1")", "Editor 2", "Editor 2.1"},
      {R"("version": "1.0")", "x", "x 1.0"},
  };
  for (const auto& c : cases) {
    const auto p = record(std::string(R"({"id": "x", "download": {}, )") + c.fields + "}");
    EXPECT_EQ(p->name(), c.name) << c.fields;
    EXPECT_EQ(p->title(), c.title) << c.fields;
  }
}

TEST(Package, CanInstallOnlyWithADownloadAndNothingAgainstIt) {
  const auto p = record(
      R"({"id": "x", "version": "2", "download": {"url": "https://s/x.dmg", "name": "x.dmg"}})");
  EXPECT_TRUE(p->canInstall());
  p->setState(NVOlder, "1", "/Applications/X.app");
  EXPECT_TRUE(p->canInstall());
  EXPECT_EQ(p->installedVersion(), "1");
  EXPECT_EQ(p->installedPath(), "/Applications/X.app");
  // Blocked and unmet are set one at a time, with the other cleared, so each is shown to be enough
  // to refuse.
  p->setBlocked("needs Mac OS X 10.5");
  EXPECT_FALSE(p->canInstall());
  p->setBlocked(std::nullopt);
  p->setUnmet("base cannot be installed");
  EXPECT_FALSE(p->canInstall());
  p->setUnmet(std::nullopt);
  // A newer installed copy refuses the install, while an equal one below allows it, so the same
  // version can be installed again.
  p->setState(NVNewer, "3", std::nullopt);
  EXPECT_FALSE(p->canInstall());
  p->setState(NVCurrent, "2", std::nullopt);
  EXPECT_TRUE(p->canInstall());

  EXPECT_FALSE(
      record(R"({"id": "x", "version": "2", "download": {"name": "x.dmg"}})")->canInstall());
  EXPECT_FALSE(record(R"({"id": "x", "version": "2", "download": {"url": 5}})")->canInstall());
  // A download needs a file name to be kept under.
  for (const char* name : {"", R"(, "name": "a/..")", R"(, "name": 5)"})
    EXPECT_FALSE(
        record(std::string(R"({"id": "x", "download": {"url": "https://s/x.dmg")") + name + "}}")
            ->canInstall())
        << name;
}
