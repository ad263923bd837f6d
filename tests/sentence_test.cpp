/*
 * Checks the capital letter and the closing full stop that QXSentence gives a fragment, with the
 * non-ASCII cases spelled as UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include "QXUtil.h"

TEST(Sentence, CapitalisesAndEndsFragments) {
  // "\xC3\x9F" and "e" are separate literals because a hexadecimal escape takes in all hex digits
  // that follow, and e is one.
  const std::pair<const char*, const char*> cases[] = {
      {"no answer", "No answer."},
      {"the list of packages could not be read (no packages in it)",
       "The list of packages could not be read (no packages in it)."},
      {"is it there?", "Is it there?"},
      {"stopped!", "Stopped!"},
      {"done.", "Done."},
      {"", ""},
      {"404 answered", "404 answered."},
      {"-5 bytes", "-5 bytes."},
      {"ends in a space ", "Ends in a space ."},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9."},      // é -> É
      {"\xC3\x9F" "e", "SSe."},                         // ß -> SS
      {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\xB2."},        // α -> Α
      {"\xFF" "x", "\xFF" "x."},                        // a stray byte stays
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QXSentence(in), out) << in;
}
