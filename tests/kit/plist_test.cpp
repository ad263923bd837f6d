#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PlistBytes.h"
#include "QXPlist.h"
#include "QXPlistBounds.h"

using qxplist::boundedDepth;

TEST(QXPlist, RefusesNestingBeyondTheBoundInBothForms) {
  const struct {
    std::string bytes;
    bool readable;
  } cases[] = {
      {deepXMLInfo(200), true},     {deepBinaryInfo(200), true},  {deepXMLInfo(300), false},
      {deepBinaryInfo(300), false}, {deepXMLInfo(200000), false}, {deepBinaryInfo(200000), false},
  };
  for (const auto& c : cases) {
    const qxplist::Plist root = qxplist::parsePlist(c.bytes);
    EXPECT_EQ(qxplist::dictionaryString(root.get(), "CFBundleIdentifier"),
              c.readable ? std::optional<std::string>("org.example.editor") : std::nullopt)
        << c.bytes.substr(0, 8) << " " << c.bytes.size();
  }
}

// Each object counts once on a path: the dictionary, the arrays, the leaf.
TEST(QXPlist, MeasuresTheDepthOfBinaryListsAcrossSharedReferences) {
  EXPECT_EQ(boundedDepth(deepBinaryInfo(10)), 12u);
  EXPECT_EQ(boundedDepth(binaryPlist({binaryString("alone")})), 1u);

  // Object i holds object i + 1 twice: 20 levels expand to 2^20 leaves,
  // 40 levels (405 bytes) to 2^40, which the parser would copy out.
  const auto fanOut = [](size_t levels) {
    std::vector<std::string> objects;
    for (size_t i = 0; i < levels; ++i) objects.push_back(binaryArray({i + 1, i + 1}));
    objects.push_back(binaryString("x"));
    return binaryPlist(objects);
  };
  EXPECT_EQ(boundedDepth(fanOut(10)), 11u);
  EXPECT_TRUE(qxplist::parsePlist(fanOut(10)));
  EXPECT_EQ(boundedDepth(fanOut(20)), std::nullopt);
  EXPECT_EQ(qxplist::parsePlist(fanOut(40)), nullptr);

  const std::string loops[] = {
      binaryPlist({binaryArray({0})}),
      binaryPlist({binaryArray({1}), binaryArray({2, 0}), binaryString("x")}),
      binaryPlist({binaryArray({1}), binaryArray({7})}),  // no object 7
  };
  for (const auto& bytes : loops) EXPECT_EQ(boundedDepth(bytes), std::nullopt);
}

// The parser takes a key with a zero character: an ASCII one is cut short,
// a UTF-16 one stopped the program on an assertion in the parser's library
// when the dictionary was walked.
TEST(QXPlist, RefusesBinaryKeysThatTheDictionaryWalkCannotTake) {
  const auto withKey = [](const std::string& key) {
    return binaryPlist({binaryDictionary({{1, 2}}), key, binaryString("1")});
  };
  const std::string refused[] = {
      withKey(binaryString(std::string("a\0b", 3))),
      withKey(std::string("\x62\0a\0\0", 5)),  // UTF-16 "a" and a zero
      withKey("\x10\x07"),                     // the integer 7
  };
  for (const auto& bytes : refused) EXPECT_EQ(qxplist::parsePlist(bytes), nullptr);

  const qxplist::Plist root = qxplist::parsePlist(withKey(std::string("\x62\0a\x01\x00", 5)));
  std::string keys;
  qxplist::forEachItem(root.get(), [&keys](const std::string& key, void*) { keys += key + ";"; });
  EXPECT_EQ(keys, "a\u0100;");
}

// The scan counts elements; it refuses what two readers could end apart.
TEST(QXPlist, MeasuresXMLAndRefusesConstructsWithTwoReadings) {
  const std::pair<std::string, std::optional<size_t>> cases[] = {
      {R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>a</key><array/></dict></plist>)",
       3},
      {"<plist><array><!-- </array> --><array ><string>a</string></array\n></array></plist>", 4},
      {"<plist><string><![CDATA[<array</string]]></string></plist>", 2},
      {deepXMLInfo(10), 13},
      {"no tags at all", 0},
      {"<plist><array></dict></array></plist>", std::nullopt},
      {"<plist><array x=\"a>b\"></array></plist>", std::nullopt},
      {"<plist><array x='a>b'></array></plist>", std::nullopt},
      {"<plist><array><!--> </array> <array> --></array></plist>", std::nullopt},
      {"<plist><!-- a -- b --></plist>", std::nullopt},
      {"<plist><string><![CDATA[a>b]]></string></plist>", std::nullopt},
      {"<?pi > ?><plist/>", std::nullopt},
      {R"(<!DOCTYPE plist [ <!ENTITY e "x"> ]><plist/>)", std::nullopt},
      {"<plist><a<b></b></plist>", std::nullopt},
      {"<plist><array>", 2},
      {"<plist><array", std::nullopt},
  };
  for (const auto& [bytes, depth] : cases) EXPECT_EQ(boundedDepth(bytes), depth) << bytes;
}
