/*
 * Checks that QXSentence turns a fragment into a sentence by upper-casing its first letter and
 * adding a full stop where no end mark stands. A second table covers letters whose upper case is
 * several letters long.
 */
#include <gtest/gtest.h>

#include "QXUtil.h"

TEST(Sentence, CapitalisesAndEndsFragments) {
  // Only the very last character decides about the full stop, so a trailing space gets one after
  // it. The empty text stays empty.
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
      {"été", "Été."},
      {"ße", "SSe."},
      {"αβ", "Αβ."},
      {"\377x", "\377x."},          // a stray byte stays
      {"\300\200x", "\300\200x."},  // so does an overlong zero
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QXSentence(in), out) << in;
}

// Unicode's full upper case, with no locale involved.
TEST(Sentence, UpperCasesToSeveralLettersWhereUnicodeDoes) {
  // The x shows that only the first code point changes, even where it grows: "ﬃx" becomes "FFIx.".
  // ǆ becomes the upper case Ǆ, not the title case ǅ.
  const std::pair<const char*, const char*> cases[] = {
      {"ﬃx", "FFIx."}, {"ﬄx", "FFLx."}, {"ﬅx", "STx."}, {"ﬆx", "STx."}, {"ﬀx", "FFx."},
      {"ﬁx", "FIx."},  {"ﬂx", "FLx."},  {"ŉx", "ʼNx."}, {"ǰx", "J̌x."},  {"ΐx", "Ϊ́x."},
      {"ᾳx", "ΑΙx."},  {"ᾀx", "ἈΙx."},  {"ﬓx", "ՄՆx."}, {"ևx", "ԵՒx."}, {"ǆx", "Ǆx."},
      {"ǅx", "Ǆx."},   {"ix", "Ix."},   {"ıx", "Ix."},  {"ſx", "Sx."},  {"ẞx", "ẞx."},
      {"𐐨x", "𐐀x."},   {"ꭰx", "Ꭰx."}, {"ⓐx", "Ⓐx."},  {"ɐx", "Ɐx."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QXSentence(in), out) << in;
}
