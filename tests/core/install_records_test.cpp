/*
 * Exercises a store of install records that lives in a property list file. Each test gives an
 * InstallRecords a path in a temporary folder and calls store, then looks at the file apart from
 * that object, as raw text or through qxplist. This separates what the object remembers from what
 * reached the disk. The cases go from a plain write through damaged input, foreign records and odd
 * ids to writes that fail.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "InstallRecords.h"
#include "PlistBytes.h"
#include "QXPlist.h"
#include "TempDir.h"

namespace {

// Turns a node into XML text so that nodes from two separately read trees can be compared by
// content. The buffer belongs to libplist: it is copied by its length first and then given back
// with plist_to_xml_free.
std::string xmlOf(void* node) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(node), &xml, &length);
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

// A records file holding "a" and a record of another id with every kind of value.
const char* const kTwoRecords = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>a</key>
	<dict><key>version</key><string>1.0</string><key>path</key><string>/Applications/A.app</string></dict>
	<key>gone.from.index</key>
	<dict>
		<key>version</key><integer>7</integer>
		<key>list</key><array><true/><real>1.5</real><data>AAEC</data></array>
		<key>date</key><date>2007-05-01T12:00:00Z</date>
	</dict>
</dict>
</plist>
)";

}  // namespace

TEST(InstallRecords, WritesAnXMLRecordWithADateAndOnlyTheKeysItHas) {
  const TempDir dir;
  const std::string file = dir / "Library/Application Support/Norvane/Installed.plist";
  InstallRecords records(file);
  EXPECT_FALSE(records.has("app"));
  records.store("app", "2.0", "ab12", std::string("/Applications/App.app"));
  records.store("pkg", "1.1", std::nullopt, std::nullopt);

  const std::string text = readFile(file);
  EXPECT_TRUE(text.starts_with("<?xml")) << text;
  const qxplist::Plist root = qxplist::readDictionary(file);
  ASSERT_TRUE(root);
  // The nodes from here on are borrowed from root, so root has to outlive them.
  void* app = qxplist::dictionaryItem(root.get(), "app");
  EXPECT_EQ(qxplist::dictionaryString(app, "version"), "2.0");
  EXPECT_EQ(qxplist::dictionaryString(app, "sha256"), "ab12");
  EXPECT_EQ(qxplist::dictionaryString(app, "path"), "/Applications/App.app");
  void* date = qxplist::dictionaryItem(app, "date");
  ASSERT_TRUE(date);
  ASSERT_EQ(plist_get_node_type(date), PLIST_DATE);
  int32_t seconds = 0, micros = 0;
  plist_get_date_val(date, &seconds, &micros);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Property list dates count from the start of 2001, the system clock from 1970; 978307200 is the
  // number of seconds between the two. A minute of slack allows for a slow run.
  EXPECT_NEAR(seconds + 978307200.0, std::chrono::duration<double>(now).count(), 60);

  void* pkg = qxplist::dictionaryItem(root.get(), "pkg");
  EXPECT_EQ(plist_dict_get_size(static_cast<plist_t>(pkg)), 2u);  // version and date
  EXPECT_FALSE(qxplist::dictionaryItem(pkg, "sha256"));
  EXPECT_FALSE(qxplist::dictionaryItem(pkg, "path"));

  // A second object has to load the file, so these answers cannot come from what the first one
  // holds in memory.
  const InstallRecords reread(file);
  EXPECT_EQ(reread.text("app", "path"), "/Applications/App.app");
  EXPECT_EQ(reread.text("pkg", "path"), std::nullopt);
}

TEST(InstallRecords, ADamagedFileCountsAsEmptyAndIsReplacedByADictionary) {
  // The inputs fail at different depths: no property list at all, an empty file, a valid one whose
  // root is an array, a binary header with nonsense after it, XML cut off inside a record, and an
  // id that is itself unusable.
  const std::string damaged[] = {
      "garbage \x01\x02",
      "",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
      "bplist00\xff\xff\xff",
      "<plist><dict><key>a</key><dict><key>version</key>",
      // a record whose id, in UTF-16, holds a zero character
      binaryPlist(
          {binaryDictionary({{1, 2}}), std::string("\x62\0a\0\0", 5), binaryDictionary({})}),
  };
  for (const auto& bytes : damaged) {
    const TempDir dir;
    const std::string file = dir.write("Installed.plist", bytes);
    InstallRecords records(file);
    // Several inputs do contain an "a", as an array item or as the key of the cut-off record. None
    // of them may be salvaged as a record.
    EXPECT_FALSE(records.has("a")) << bytes;
    records.store("b", "1", std::nullopt, std::nullopt);
    const qxplist::Plist root = qxplist::readDictionary(file);
    ASSERT_TRUE(root) << bytes;
    // A size of one means that "b" stands alone and nothing of the damaged content was carried
    // over.
    EXPECT_EQ(plist_dict_get_size(static_cast<plist_t>(root.get())), 1u) << bytes;
  }
}

TEST(InstallRecords, ReplacesOneRecordAndWritesOthersBackUnchanged) {
  const TempDir dir;
  const std::string file = dir.write("Installed.plist", kTwoRecords);
  // Read before the first store, so this tree keeps the original records for the comparison below.
  const qxplist::Plist before = qxplist::readDictionary(file);
  InstallRecords records(file);
  EXPECT_EQ(records.text("a", "version"), "1.0");
  EXPECT_EQ(records.text("gone.from.index", "version"), std::nullopt);  // an integer

  // A store replaces the whole record instead of merging into it. The first call passes no path,
  // so the path from the file goes; the second brings a sha256. Both must be gone or there as the
  // last call says.
  records.store("a", "1.1", std::nullopt, std::nullopt);
  records.store("a", "1.2", "ff", std::nullopt);
  const qxplist::Plist after = qxplist::readDictionary(file);
  ASSERT_TRUE(after);
  // Comparing the XML covers the integer, the array with its real and data items, and the date at
  // once, none of which InstallRecords writes with these types itself except the date.
  EXPECT_EQ(xmlOf(qxplist::dictionaryItem(after.get(), "gone.from.index")),
            xmlOf(qxplist::dictionaryItem(before.get(), "gone.from.index")));
  void* a = qxplist::dictionaryItem(after.get(), "a");
  EXPECT_EQ(qxplist::dictionaryString(a, "version"), "1.2");
  EXPECT_EQ(qxplist::dictionaryString(a, "sha256"), "ff");
  EXPECT_FALSE(qxplist::dictionaryItem(a, "path"));
  EXPECT_EQ(plist_dict_get_size(static_cast<plist_t>(after.get())), 2u);
}

TEST(InstallRecords, AnIdWithAZeroByteNeverStandsForAnother) {
  const TempDir dir;
  const std::string file = dir.write("Installed.plist", kTwoRecords);
  InstallRecords records(file);
  // The length is given because the literal would otherwise end at its zero byte. Read as a C
  // string this id is "a", which the file does hold.
  const std::string sneaky("a\0b", 3);
  EXPECT_FALSE(records.has(sneaky));
  records.store(sneaky, "9.9", std::nullopt, std::nullopt);
  EXPECT_EQ(records.text("a", "version"), "1.0");
  // The store is ignored altogether: the file keeps its exact bytes and is not even written again
  // in another layout.
  EXPECT_EQ(readFile(file), kTwoRecords);
}

TEST(InstallRecords, AFailedWriteIsLoggedAndLeavesTheFileAsItWas) {
  const TempDir dir;
  const std::string file = dir.write("Norvane/Installed.plist", kTwoRecords);
  InstallRecords records(file);

  // Writes past 256 bytes fail with EFBIG, even for root; the log line is shorter.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignoring it makes the write return an error, which the
  // code under test can handle.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Lowering just the soft limit leaves the hard one alone, so the old value can be set again
  // afterwards.
  small.rlim_cur = 256;
  setrlimit(RLIMIT_FSIZE, &small);
  testing::internal::CaptureStderr();
  records.store("a", "2.0", std::nullopt, std::nullopt);
  const std::string log = testing::internal::GetCapturedStderr();
  // Limit and handler are put back before the checks, which read and may print more than the small
  // limit would let them write.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(log, "Norvane: could not write " + file + "\n");
  EXPECT_EQ(readFile(file), kTwoRecords);
  EXPECT_EQ(records.text("a", "version"), "2.0");  // kept in memory
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "Norvane"))
    ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind

  // A folder that cannot be made is a failed write too.
  const std::string blocked = dir.write("plain-file", "x") + "/Norvane/Installed.plist";
  // The path runs through "plain-file", a regular file, so no folder can be created below it.
  InstallRecords nowhere(blocked);
  testing::internal::CaptureStderr();
  nowhere.store("a", "1", std::nullopt, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Norvane: could not write " + blocked + "\n");
}
