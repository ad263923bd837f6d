/*
 * Checks three plain functions with tables of inputs and expected answers: the order of version
 * texts, the short text for a size, and the test for a plain file name.
 */
#include <gtest/gtest.h>

#include "NVPackage.h"

struct VersionCase {
  const char* a;
  const char* b;
  int order;
};

TEST(CompareVersions, OrdersVersionTexts) {
  // Digits compare as numbers, so 1.10 is above 1.9 and 1.05 equals 1.5. Numbers too large for 64
  // bits stop at the maximum: the two of twenty digits are equal, yet above 9223372036854775806.
  const VersionCase cases[] = {
      {"", "", 0},
      {"", "1", -1},
      {"1", "", 1},
      {"1.10", "1.9", 1},
      {"1.0", "1.0.0", -1},
      {"1.0", "1.0.", 0},
      {"1.05", "1.5", 0},
      {"1.0b2", "1.0", 1},
      {"1.a", "1.0", 1},
      {"2.0", "10.0", -1},
      {"2.0a", "10.0a", -1},
      {"1.0-beta", "1.0", 1},
      {"1.0", "1.0-beta", -1},
      {"10a", "9a", -1},
      {"1..2", "1.0.2", -1},
      {".5", "0.5", -1},
      {"1-2", "1.2", 0},
      {"1.2 ", "1.2", 1},
      {"B", "a", -1},
      {"1.\xC3\xA9", "1.z", 1},
      {"99999999999999999999", "99999999999999999998", 0},
      {"99999999999999999999", "9223372036854775806", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NVCompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign, as sorting relies on it.
    EXPECT_EQ(NVCompareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(Size, WritesShortSizeTexts) {
  // The unit is chosen before rounding, so 1048575 stays 1024 KB. GB is the largest unit.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {-5, "-5 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {102400, "100 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {5000000, "4.8 MB"},
      {104857600, "100 MB"},
      {1073741824, "1.0 GB"},
      {int64_t{5} << 40, "5120 GB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(NVSize(n), text) << n;
}

TEST(PlainFileName, AcceptsOnlyOneNameWithoutSlashOrZeroByte) {
  using namespace std::string_view_literals;
  // The sv suffix keeps what follows a zero byte; without it \"a\0b\" would be tested as \"a\" and
  // accepted.
  const std::pair<std::string_view, bool> cases[] = {
      {"Editor.app", true}, {".hidden", true},  {"a b", true},   {"...", true}, {"", false},
      {".", false},         {"..", false},      {"a/b", false},  {"/", false},  {"a/", false},
      {"a\0b"sv, false},    {"..\0x"sv, false}, {"\0"sv, false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(NVIsPlainFileName(name), plain) << name;
}
