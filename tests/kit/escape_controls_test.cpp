// Control characters made printable: what a terminal or a log line may show
// of text that came from outside.
#include <gtest/gtest.h>

#include "QXText.h"

TEST(EscapeControls, WritesEveryControlCharacterAndStrayByteAsAnEscapeAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Painter 1.0 · “café” …", "Painter 1.0 · “café” …"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"two\nlines\r\tend", "two\\nlines\\r\\tend"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"csi \xc2\x9b"
       "31m and nbsp \xc2\xa0",
       "csi \\u009b31m and nbsp \xc2\xa0"},
      {"cut \xe2\x80 and lone \x9b", "cut \\xe2\\x80 and lone \\x9b"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(qx_escape_controls(c.text), c.shown) << c.shown;
}
