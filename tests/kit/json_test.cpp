/*
 * Pins what the JSON reader accepts, how it words its errors, what the writer prints and how the
 * getters answer. Reader tests go through parseError(), which turns the outcome into one phrase,
 * or parsed(), which records a failure and hands back a value to look into. Objects and arrays are
 * reached through QXDict and QXList handles, which are null when the value is of another kind.
 * Several tests compare trees by their written text, which works because the writer puts out keys
 * in sorted order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "QXJSON.h"

using namespace std::string_literals;

namespace {

// The message parse reports for text, or "parsed" when it succeeds.
std::string parseError(const std::string& text) {
  // The preset text shows whether a successful parse leaves the caller's string alone; if it does
  // not, the phrase returned matches no expected message.
  std::string error = "untouched";
  const auto value = QXJSON::parse(text, &error);
  if (value) return error == "untouched" ? "parsed" : "parsed, error touched";
  return error;
}

// On failure the caller gets a null value instead of an empty optional, so its own checks fail in
// the ordinary way.
QXValue parsed(const std::string& text) {
  std::string error;
  const auto value = QXJSON::parse(text, &error);
  EXPECT_TRUE(value) << text << ": " << error;
  return value.value_or(QXValue());
}

// The placeholder makes a value of another kind fail the comparison visibly. The result is a
// string of its own, since the value read here ends with this function.
std::string parsedString(const std::string& text) {
  const QXValue value = parsed(text);
  return std::string(value.string().value_or("<not a string>"));
}

// nested(2, "1") gives "[[1]]".
std::string nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Holds std::string rather than char pointers, since one text and its message contain a zero byte.
struct ErrorCase {
  std::string text;
  std::string message;
};

}  // namespace

TEST(JsonReader, ReportsTheFirstProblemAsOnePhrase) {
  const ErrorCase cases[] = {
      {"", "the text ends early"},
      {" \t\r\n", "the text ends early"},
      {"\xEF\xBB\xBF", "the text ends early"},
      {"[", "the text ends early"},
      {"{\"a\":", "the text ends early"},
      {nested(65, ""), "too deep"},
      {nested(64, "1"), "too deep"},
      {"+1", "unexpected '+'"},
      {".5", "unexpected '.'"},
      {"tru", "unexpected 't'"},
      {"fals", "unexpected 'f'"},
      {"nul", "unexpected 'n'"},
      {"True", "unexpected 'T'"},
      {"[1,]", "unexpected ']'"},
      {"{\"a\":}", "unexpected '}'"},
      {"\x01", "unexpected '\x01'"},
      {"\0"s, "unexpected '\0'"s},
      {"1" + std::string(63, '0'), "a bad number"},
      {"-" + std::string(63, '1'), "a bad number"},
      {"\"abc", "a string does not end"},
      {"\"ab\\n", "a string does not end"},
      {"\"ab\\", "a string does not end"},
      {"\"\xFF", "a string does not end"},
      {"\"\xFF\"", "a string is not UTF-8"},
      {"\"\xFF\\n\"", "a string is not UTF-8"},
      {"\"\\n\xFF\"", "a string is not UTF-8"},
      {"\"abcdefghij\xC3\"", "a string is not UTF-8"},
      {"\"\xC0\xAF\"", "a string is not UTF-8"},
      {"\"\xED\xA0\x80\"", "a string is not UTF-8"},
      {"\"\xF4\x90\x80\x80\"", "a string is not UTF-8"},
      {"\"\xE2\x82\"", "a string is not UTF-8"},
      {"\"\\x\"", "a bad escape"},
      {"\"\\'\"", "a bad escape"},
      {"\"\\u12\"", "a bad \\u escape"},
      {"\"\\u12G4\"", "a bad \\u escape"},
      {"\"\\u123", "a bad \\u escape"},
      {"[1", "an array is not closed"},
      {"[1 2]", "an array is not closed"},
      {"[1}", "an array is not closed"},
      {"{", "an object key is not a string"},
      {"{1:2}", "an object key is not a string"},
      {"{\"a\":1,}", "an object key is not a string"},
      {"{\"a\" 1}", "an object misses a colon"},
      {"{\"a\"", "an object misses a colon"},
      {"{\"a\":1", "an object is not closed"},
      {"{\"a\":1 \"b\":2}", "an object is not closed"},
      {"[] x", "text after the value"},
      {"truex", "text after the value"},
      {"1 2", "text after the value"},
      {"\"a\"\"b\"", "text after the value"},
      // Only the first failure is reported, not those of the outer levels.
      {"[\"abc]", "a string does not end"},
      {"{\"a\":[1,{\"b\":\"x}]}", "a string does not end"},
      {"{\"a\":[1,2}", "an array is not closed"},
      {"[{\"a\":1]", "an object is not closed"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.message) << "text: " << c.text;
}

TEST(JsonReader, AcceptsWholeTextsAndLeavesTheErrorUntouched) {
  const char* texts[] = {
      "[]",   "{}",   " [1, 2] \n\t\r", "\xEF\xBB\xBF[1]",          "\"x\"",       "42",
      "null", "true", "false",          "{\"a\" : [ { } , [ ] ] }", "\"\\u0000\"",
  };
  for (const char* text : texts) EXPECT_EQ(parseError(text), "parsed") << text;
  // The deepest texts accepted: 64 arrays, or 63 around a number.
  EXPECT_EQ(parseError(nested(64, "")), "parsed");
  EXPECT_EQ(parseError(nested(63, "1")), "parsed");
  // The error pointer may be null, both when the parse fails and when it succeeds.
  EXPECT_FALSE(QXJSON::parse("[", nullptr));
  EXPECT_TRUE(QXJSON::parse("[]", nullptr));
}

// A number without a point or exponent is an integer up to 18 characters, sign included, which
// fits int64_t whatever the digits are. One character more makes it a real, as the first two real
// cases show.
TEST(JsonReader, WholeShortNumbersAreIntegersAndTheRestReals) {
  struct IntegerCase {
    const char* text;
    int64_t value;
  };
  // The reader is lenient here: a run of number characters is one token, and its value is taken
  // from the leading part that makes sense. So "1-2" is 1 with no complaint about text after the
  // value, and a sign without digits is 0.
  const IntegerCase integers[] = {
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"1-2", 1},
      {"-", 0},
      {"--5", 0},
      {"-12", -12},
      {"5+", 5},
      {"123456789012345678", 123456789012345678},
      {"-12345678901234567", -12345678901234567},
  };
  for (const auto& c : integers) {
    const QXValue v = parsed(c.text);
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(v.integer()) << c.text;
    EXPECT_EQ(*v.integer(), c.value) << c.text;
  }
  struct RealCase {
    std::string text;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The longest sensible start counts here too: "1.2.3" is 1.2 and "1e+" is 1. "-.5" is read
  // although ".5" is refused, as a value may start with a minus sign but not with a point. Too
  // large an exponent gives infinity rather than an error.
  const RealCase reals[] = {
      {"1234567890123456789", 1234567890123456789.0},
      {"-123456789012345678", -123456789012345678.0},
      {"1" + std::string(62, '0'), 1e62},
      {"0.1", 0.1},
      {"1.2.3", 1.2},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1E2", 100.0},
      {"2.5e-3", 0.0025},
      {"1.e5", 1e5},
      {"-.5", -0.5},
      {"-.", 0.0},
      {"-e5", 0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e400", inf},
      {"-1e400", -inf},
      {"0.000001e-400", 0.0},
      {"1000000e-330", 0.0},  // below half the smallest subnormal
      {"4.9e-324", 4.9e-324},
  };
  for (const auto& c : reals) {
    const QXValue v = parsed(c.text);
    ASSERT_TRUE(v.real()) << c.text;
    EXPECT_EQ(*v.real(), c.value) << c.text;
  }
  // Zero and minus zero compare equal, so the sign kept by the underflow needs a check of its own.
  EXPECT_TRUE(std::signbit(*parsed("-1e-400").real()));
}

TEST(JsonReader, RealsMatchStrtodOnAWideSpread) {
  // Texts that are hard to round. 9007199254740993 is 2^53 + 1, exactly halfway between two
  // doubles, and goes to the even one, 9007199254740992; others lie near the ends of the range or
  // among the subnormals.
  const char* texts[] = {"3.141592653589793238462643383279",
                         "2.2250738585072011e-308",
                         "9007199254740993.0",
                         "0.30000000000000004",
                         "123456.789e-20",
                         "1e23",
                         "8.98846567431158e307",
                         "-2.4e-324",
                         "1.5e-323"};
  for (const char* text : texts) {
    const QXValue v = parsed(text);
    ASSERT_TRUE(v.real()) << text;
    // The comparison is exact, so an error in the last bit fails.
    EXPECT_EQ(*v.real(), std::strtod(text, nullptr)) << text;
  }
}

TEST(JsonReader, DecodesEscapes) {
  // The raw literal leaves the backslashes for the reader to decode instead of the compiler.
  EXPECT_EQ(parsedString(R"("\"\\\/\b\f\n\r\t")"), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(parsedString(R"("\u0041\u00e9\u20AC")"), "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(parsedString(R"("\u0000")"), "\0"s);
  // The pair combines as 0x10000 + (0x3d << 10) + 0x200 = 0x1F600, which takes four bytes in
  // UTF-8.
  EXPECT_EQ(parsedString(R"("\ud83d\ude00")"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(parsedString(R"("\uD83D\uDE00!")"), "\xF0\x9F\x98\x80!");
  // Lone surrogates become U+FFFD; what follows is read on its own.
  EXPECT_EQ(parsedString(R"("\ud83d")"), "\xEF\xBF\xBD");
  EXPECT_EQ(parsedString(R"("\ude00")"), "\xEF\xBF\xBD");
  EXPECT_EQ(parsedString(R"("\ud83dx")"), "\xEF\xBF\xBDx");
  // The expected text is split because the compiler would otherwise read the 'A' as one more hex
  // digit of \xBD.
  EXPECT_EQ(parsedString(R"("\ud83d\u0041")"),
            "\xEF\xBF\xBD"
            "A");
  // The first half is alone, but the second one pairs with what follows it, so a failed pairing
  // must not use up the next escape.
  EXPECT_EQ(parsedString(R"("\ud83d\ud83d\ude00")"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
  EXPECT_EQ(parsedString(R"("\ude00\ud83d")"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(JsonReader, KeepsRawBytesOfWellFormedStrings) {
  // Unescaped control bytes inside a string, here 0x01 and a newline, are accepted and kept as
  // they are.
  const std::string raw = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x01\n\x7F/";
  EXPECT_EQ(parsedString("\"" + raw + "\""), raw);
  EXPECT_EQ(parsedString("\"" + raw + "\\n" + raw + "\""), raw + "\n" + raw);
}

// The reader looks at strings eight bytes at a time: put every kind of stop
// byte at every offset of a word.
TEST(JsonReader, FindsStopBytesAtEveryOffset) {
  // Lengths 0 to 19 pass over each offset of an eight-byte word at least twice, and the same
  // padding after the stop byte shifts the closing quote as well.
  for (size_t k = 0; k < 20; ++k) {
    const std::string pad(k, 'a');
    EXPECT_EQ(parsedString("\"" + pad + "\""), pad);
    EXPECT_EQ(parsedString("\"" + pad + "\\t" + pad + "\""), pad + "\t" + pad);
    EXPECT_EQ(parsedString("\"" + pad + "\xC3\xA9" + pad + "\""), pad + "\xC3\xA9" + pad);
    EXPECT_EQ(parseError("\"" + pad + "\xFF" + pad + "\""), "a string is not UTF-8") << k;
    // The text ends inside a character; the missing quote is what must be reported.
    EXPECT_EQ(parseError("\"" + pad + "\xE2\x82"), "a string does not end") << k;
    EXPECT_EQ(parseError("\"" + pad), "a string does not end") << k;
  }
}

TEST(JsonReader, BuildsObjectsWithEachKeyOnce) {
  const QXValue v = parsed(R"({"b":1,"a":{"x":[1,"two",null,true,2.5]},"b":3})");
  const QXDict d = v.object();
  ASSERT_TRUE(d);
  // The repeated "b" counts once and keeps its last value, 3.
  EXPECT_EQ(d->size(), 2u);
  EXPECT_EQ(qxLong(d, "b"), 3);
  const QXList list = qxArray(qxDict(d, "a"), "x");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 5u);
  EXPECT_EQ(*(*list)[0].integer(), 1);
  EXPECT_EQ(*(*list)[1].string(), "two");
  EXPECT_TRUE((*list)[2].isNull());
  EXPECT_EQ(*(*list)[3].boolean(), true);
  EXPECT_EQ(*(*list)[4].real(), 2.5);
  // Members come in key order, not in the order of the text, where "b" stands first.
  EXPECT_EQ(d->members()[0].key(), "a");
}

// Large objects take another sorting path than small ones.
TEST(JsonReader, SortsObjectsOfEverySizeKeepingTheLastRepeat) {
  // The counts lie on both sides of 48 and right at it, to reach both sorting paths.
  for (const int count : {3, 47, 48, 49, 200}) {
    std::string text = "{";
    // The keys are written from the highest down, so the text is not already sorted. With a count
    // of 3 it holds k2, k1, k0 and then k0 and k1 again: five members, of which three remain, with
    // -1 and -2 as the values of the repeated ones.
    for (int i = count - 1; i >= 0; --i)
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k0\":-1,\"k1\":-2}";
    const QXDict d = parsed(text).object();
    ASSERT_TRUE(d) << count;
    ASSERT_EQ(d->size(), static_cast<size_t>(count));
    EXPECT_EQ(qxLong(d, "k0"), -1);
    EXPECT_EQ(qxLong(d, "k1"), -2);
    EXPECT_EQ(qxLong(d, "k" + std::to_string(count - 1)), count - 1);
    // Strictly rising keys prove both the order and the absence of repeats. The order is by bytes,
    // so k10 comes before k2.
    for (size_t i = 1; i < d->members().size(); ++i)
      EXPECT_LT(d->members()[i - 1].key(), d->members()[i].key());
  }
}

// Objects with the same keys share one key list: each must still answer its
// own values, and objects of other key sets theirs.
TEST(JsonReader, ObjectsWithTheSameKeysKeepTheirOwnValues) {
  std::string text = "[";
  for (int i = 0; i < 200; ++i) {
    // Fifty key sets, each used four times: objects 7, 57, 107 and 157 have the same keys but
    // different numbers. The odd sets have a third key, so neighbours differ in size too.
    const int set = i % 50;
    text += "{\"a long key number " + std::to_string(set) + "\":" + std::to_string(i) +
            ",\"id\":" + std::to_string(i) + (set % 2 ? ",\"odd\":true" : "") + "},";
  }
  text += R"({"an escaped \u006bey":"escaped"},{"an escaped key":"plain"},{},{}])";
  const QXList list = parsed(text).array();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 204u);
  for (int i = 0; i < 200; ++i) {
    const QXDict d = (*list)[i].object();
    const int set = i % 50;
    ASSERT_TRUE(d) << i;
    EXPECT_EQ(d->size(), set % 2 ? 3u : 2u) << i;
    EXPECT_EQ(qxLong(d, "a long key number " + std::to_string(set)), i);
    EXPECT_EQ(qxLong(d, "id"), i);
    EXPECT_EQ(qxBool(d, "odd"), set % 2 == 1) << i;
  }
  EXPECT_EQ(qxString((*list)[200].object(), "an escaped key"), "escaped");
  EXPECT_EQ(qxString((*list)[201].object(), "an escaped key"), "plain");
  EXPECT_EQ((*list)[202].object()->size(), 0u);
  EXPECT_EQ(QXJSON::stringify((*list)[203]), "{}");
}

// An object whose keys come in the order of one met before takes that
// object's key order; keys that agree in their first bytes and length, in
// another order or repeated, must still be sorted by their whole bytes.
TEST(JsonReader, ObjectsInAnOrderMetBeforeAndTheirLookAlikes) {
  // The long keys agree in their first nine bytes and in length, so only the last byte tells them
  // apart. The third object swaps the order of the first, the fourth repeats a key, and the fifth
  // has a new last digit.
  const char* const objects[] = {
      R"({"key_aaaa_1":1,"key_aaaa_2":2,"id":3})", R"({"key_aaaa_1":1,"key_aaaa_2":2,"id":3})",
      R"({"key_aaaa_2":2,"key_aaaa_1":1,"id":3})", R"({"key_aaaa_1":0,"key_aaaa_1":1,"id":3})",
      R"({"key_aaaa_1":1,"key_aaaa_3":2,"id":3})", R"({"key_aaaa_2":2,"key_aaaa_1":1,"id":3})",
  };
  std::string text = "[";
  for (const char* object : objects) text += std::string(object) + ",";
  // Replaces the comma left by the loop.
  text.back() = ']';
  const QXList list = parsed(text).array();
  ASSERT_TRUE(list);
  for (size_t i = 0; i < std::size(objects); ++i) {
    const QXDict d = (*list)[i].object();
    ASSERT_TRUE(d) << i;
    // Read among the others, each object must give the same text as when read alone, where no
    // earlier object can affect it.
    EXPECT_EQ(QXJSON::stringify((*list)[i]), QXJSON::stringify(parsed(objects[i]))) << i;
    EXPECT_EQ(qxLong(d, "key_aaaa_1"), 1) << i;
    EXPECT_EQ(qxLong(d, "id"), 3) << i;
    for (size_t k = 1; k < d->members().size(); ++k)
      EXPECT_LT(d->members()[k - 1].key(), d->members()[k].key()) << i;
  }
  EXPECT_EQ((*list)[3].object()->size(), 2u);
}

TEST(JsonWriter, WritesCompactTextWithSortedKeys) {
  // 0.1 is written with 17 significant digits, which shows the rounding of the stored double.
  const QXDict d = QXMakeDict({{"b", 1}, {"a", QXMakeList({0.1, -5, true, false, nullptr})}});
  EXPECT_EQ(QXJSON::stringify(d), R"({"a":[0.10000000000000001,-5,true,false,null],"b":1})");
  EXPECT_EQ(QXJSON::dataWithObject(d), QXJSON::stringify(d));
  EXPECT_EQ(QXJSON::stringify(QXMakeDict({})), "{}");
  EXPECT_EQ(QXJSON::stringify(QXMakeList({})), "[]");
  EXPECT_EQ(QXJSON::stringify(QXValue()), "null");
  // An empty handle is written as null, unlike an object without members, which is {}.
  EXPECT_EQ(QXJSON::stringify(QXDict()), "null");
  // The magnitude of this number does not fit int64_t, so negating it first would overflow.
  EXPECT_EQ(QXJSON::stringify(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  // Keys sort by byte value: the empty one first, capitals before small letters, and a key before
  // its extensions.
  EXPECT_EQ(QXJSON::stringify(QXMakeDict({{"Z", 1}, {"a", 2}, {"", 3}, {"ab", 4}})),
            R"({"":3,"Z":1,"a":2,"ab":4})");
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlBytes) {
  EXPECT_EQ(QXJSON::stringify("a\"b\tc"), R"("a\"b\tc")");
  EXPECT_EQ(QXJSON::stringify("\\\n\r\b\f\x1f\x01"), R"("\\\n\r\u0008\u000c\u001f\u0001")");
  // The slash, 0x7F and the bytes from 0x80 up pass through unchanged, even 0xFF, which is not
  // UTF-8.
  EXPECT_EQ(QXJSON::stringify("/\x7F\xC3\xA9\xFF"), "\"/\x7F\xC3\xA9\xFF\"");
  // A zero byte is kept as an escape rather than ending the text there.
  EXPECT_EQ(QXJSON::stringify("a\0b"s), R"("a\u0000b")");
}

TEST(JsonWriter, FormatsRealsAsPrintfDoes) {
  // This format writes 100.0 as 100, minus zero as -0 and the infinities as inf and -inf.
  // Seventeen digits are enough to tell any two finite doubles apart.
  const double values[] = {0.1,
                           1.5,
                           100.0,
                           -0.0,
                           1e21,
                           1e-7,
                           5e-324,
                           1.7976931348623157e308,
                           123456789.123,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (const double d : values) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.17g", d);
    EXPECT_EQ(QXJSON::stringify(d), expected);
  }
}

TEST(JsonWriter, ReadsBackWhatItWrites) {
  // The text is already in the writer's own form, with sorted keys, no spaces and lower-case
  // escapes, so it must come back byte for byte.
  const std::string text =
      "{\"a\":[1,-2.5,\"x\\u0001\\\"\",{\"k\":null}],\"b\":\"\xE2\x82\xAC\",\"c\":true}";
  const QXValue once = parsed(text);
  const std::string written = QXJSON::stringify(once);
  EXPECT_EQ(written, text);
  EXPECT_EQ(QXJSON::stringify(parsed(written)), written);
}

TEST(JsonGetters, AnswerOnlyTheAskedKind) {
  const QXDict d = parsed(R"({"s":"12","i":12,"r":12.9,"n":-12.9,"t":true,"f":false,"z":0,
                               "big":1e300,"o":{"kind":"app"},"a":[1],"null":null})")
                       .object();
  ASSERT_TRUE(d);
  // A string of digits is not converted to a number.
  EXPECT_EQ(qxLong(d, "s"), 0);
  EXPECT_EQ(qxLong(d, "i"), 12);
  // Reals are cut toward zero, so 12.9 gives 12 and -12.9 gives -12; one beyond the range, such as
  // 1e300, gives the nearest limit.
  EXPECT_EQ(qxLong(d, "r"), 12);
  EXPECT_EQ(qxLong(d, "n"), -12);
  EXPECT_EQ(qxLong(d, "t"), 1);
  EXPECT_EQ(qxLong(d, "f"), 0);
  EXPECT_EQ(qxLong(d, "big"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(qxLong(d, "missing"), 0);
  EXPECT_EQ(qxString(d, "i"), std::nullopt);
  ASSERT_NE(qxString(d, "s"), std::nullopt);
  EXPECT_EQ(*qxString(d, "s"), "12");
  EXPECT_EQ(qxDict(d, "a"), nullptr);
  EXPECT_EQ(qxArray(d, "o"), nullptr);
  ASSERT_TRUE(qxArray(d, "a"));
  EXPECT_EQ(*qxString(qxDict(d, "o"), "kind"), "app");
  EXPECT_TRUE(qxBool(d, "t"));
  // A number other than zero counts as true, but a string does not, even "12".
  EXPECT_TRUE(qxBool(d, "i"));
  EXPECT_FALSE(qxBool(d, "f"));
  EXPECT_FALSE(qxBool(d, "z"));
  EXPECT_FALSE(qxBool(d, "s"));
  EXPECT_FALSE(qxBool(d, "null"));
}

TEST(JsonGetters, AnswerForAMissingObjectAsForAMissingKey) {
  const QXDict d = parsed(R"({"name":"x"})").object();
  // The key is missing, so the handle is null. Passing it on to the getters must be harmless,
  // which lets callers chain them without a check at each step.
  const QXDict install = qxDict(d, "install");
  EXPECT_EQ(install, nullptr);
  EXPECT_EQ(qxString(install, "kind"), std::nullopt);
  EXPECT_EQ(qxDict(install, "kind"), nullptr);
  EXPECT_EQ(qxArray(install, "kind"), nullptr);
  EXPECT_EQ(qxLong(install, "kind"), 0);
  EXPECT_FALSE(qxBool(install, "kind"));
}

TEST(JsonMakers, KeepTheLastOfARepeatedKeyInKeyOrder) {
  // The makers follow the reader's rule: of the two "b" entries the last one stays, so five
  // entries leave four members.
  const QXDict object = QXMakeDict(
      {{"b", 1}, {"a", 2}, {"b", 3}, {"", true}, {"a key of more than eight bytes", "x"}});
  EXPECT_EQ(object->size(), 4u);
  EXPECT_EQ(qxLong(object, "b"), 3);
  EXPECT_EQ(qxLong(object, "a"), 2);
  EXPECT_EQ(object->find("d"), nullptr);
  std::string keys;
  for (const QXMember& member : object->members()) keys.append(member.key()).append(",");
  // The long key sorts between "a" and "b", so a key's length must not affect its place.
  EXPECT_EQ(keys, ",a,a key of more than eight bytes,b,");
}

// A tree is one block freed with its last reference: every handle, and every
// value copied out of it, keeps what it shows alive after the rest is gone.
TEST(JsonTree, PartsOutliveTheTreeTheyCameFrom) {
  // Declared outside the block below, so that these parts outlive the root they are taken from.
  QXDict install;
  QXList keep;
  QXValue longText, shortText, element, made;
  {
    const QXValue root =
        parsed(R"({"install":{"kind":"app","keep":["Plug-ins","Settings/user.plist"]},
                                    "long":"more than eight bytes","short":"eight by"})");
    install = qxDict(root.object(), "install");
    keep = qxArray(install, "keep");
    longText = *root.object()->find("long");
    shortText = *root.object()->find("short");
    // The handle and value made here end with this statement, so the element must be copied out as
    // a value that holds on to its tree.
    element = QXValue(keep)  // an array value copied out of a value held outside the tree
                  .array()
                  ->begin()[1];
    // Puts parts of the first tree into a second one, which must then keep the first alive.
    made = QXMakeDict({{"install", install}, {"copied", longText}});
  }
  EXPECT_EQ(qxString(install, "kind"), "app");
  ASSERT_TRUE(keep);
  EXPECT_EQ((*keep)[0].string(), "Plug-ins");
  EXPECT_EQ(longText.string(), "more than eight bytes");
  EXPECT_EQ(shortText.string(), "eight by");
  EXPECT_EQ(element.string(), "Settings/user.plist");
  // Moving hands over the hold on the tree, so the text must stay readable through the new value.
  const QXValue moved = std::move(longText);
  EXPECT_EQ(moved.string(), "more than eight bytes");
  // With these two handles gone, the object inside the second tree still has to be complete when
  // it is written out below.
  install = nullptr;
  keep = nullptr;
  EXPECT_EQ(
      QXJSON::stringify(made),
      R"({"copied":"more than eight bytes","install":{"keep":["Plug-ins","Settings/user.plist"],"kind":"app"}})");
}
