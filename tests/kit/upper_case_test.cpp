// The kit's upper-case table against the Unicode data files it was made from
// (Debian's unicode-data package), for every code point.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QXText.h"

namespace {

const std::string kUnicodeData = "/usr/share/unicode/";

// The fields of each line of a data file, comments and lines without fields
// left out. Fields keep their spaces.
std::vector<std::vector<std::string>> records(const std::string& name) {
  std::ifstream file(kUnicodeData + name);
  EXPECT_TRUE(file) << kUnicodeData + name;
  std::vector<std::vector<std::string>> result;
  for (std::string line; std::getline(file, line);) {
    line = line.substr(0, line.find('#'));
    if (line.find(';') == std::string::npos) continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
    result.push_back(std::move(fields));
  }
  return result;
}

bool blank(const std::string& field) { return field.find_first_not_of(' ') == std::string::npos; }

// Code points written as hexadecimal words, in UTF-8.
std::string utf8(const std::string& hexWords) {
  std::istringstream in(hexWords);
  std::string out;
  for (std::string word; in >> word;) qx_append_utf8(out, std::stoul(word, nullptr, 16));
  return out;
}

// Every code point's full upper case without conditions, where it is not
// the code point itself.
std::map<char32_t, std::string> expectedUpperCases() {
  std::map<char32_t, std::string> expected;
  for (const auto& fields : records("UnicodeData.txt"))
    if (fields.size() > 12 && !blank(fields[12]))
      expected[std::stoul(fields[0], nullptr, 16)] = utf8(fields[12]);
  for (const auto& fields : records("SpecialCasing.txt"))
    if (fields.size() > 4 && blank(fields[4]))
      expected[std::stoul(fields[0], nullptr, 16)] = utf8(fields[3]);
  return expected;
}

}  // namespace

TEST(UpperCase, FollowsTheUnicodeDataFilesForEveryCodePoint) {
  const std::map<char32_t, std::string> expected = expectedUpperCases();
  ASSERT_GT(expected.size(), 1400u);
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto it = expected.find(c);
    std::string self;
    qx_append_utf8(self, c);
    const std::string& upper = it == expected.end() ? self : it->second;
    if (qx_upper_case(c) != upper) {
      ++wrong;
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << ": " << qx_upper_case(c)
                    << " instead of " << upper;
    }
  }
}
