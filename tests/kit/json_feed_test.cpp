// Reading a JSON text while it arrives: whatever the pieces it comes in, the
// reader answers what it answers for the whole text, tree or error alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "QXArrivingText.h"
#include "QXJSON.h"
#include "QXResponse.h"

using namespace std::string_literals;

namespace {

// A text that grows by step bytes each time the reader asks for more.
class SteppedFeed : public QXJSONFeed {
 public:
  SteppedFeed(std::string text, size_t step) : text_(std::move(text)), step_(step) {}
  const char* data() const override { return text_.data(); }
  size_t expectedSize() const override { return 0; }
  size_t more(size_t there) override { return std::min(there + step_, text_.size()); }

 private:
  std::string text_;
  size_t step_;
};

// The compact text of what text reads as, or its error.
std::string readingOf(const std::optional<QXValue>& value, const std::string& error) {
  return value ? QXJSON::stringify(*value) : "error: " + error;
}

std::string readWhole(const std::string& text) {
  std::string error;
  const std::optional<QXValue> value = QXJSON::parse(text, &error);
  return readingOf(value, error);
}

std::string readInSteps(const std::string& text, size_t step) {
  SteppedFeed feed(text, step);
  std::string error;
  const std::optional<QXValue> value = QXJSON::parse(feed, &error);
  return readingOf(value, error);
}

// Every kind of token, each cut somewhere by some step: multi-byte UTF-8,
// escapes and a surrogate pair, words, numbers long and short, nesting.
const std::string kDocument =
    "\xEF\xBB\xBF {\"packages\": [{\"id\": \"caf\xC3\xA9\", \"name\": \"\xE6\x97\xA5\xE6\x9C\xAC "
    "\xF0\x9F\x98\x80 app\", \"summary\": \"a \\\"quoted\\\" line\\nand \\u00e9 \\uD83D\\uDE00 "
    "\\ud83d alone, a long plain stretch of text past sixteen bytes\", \"size\": 123456789012, "
    "\"ratio\": -1.25e-3, \"big\": 12345678901234567890, \"flags\": [true, false, null], "
    "\"empty\": {}, \"none\": [], \"k\\u0065y\": 0}, {\"id\": \"b\", \"n\": [[1], [2, [3]]]}]}\n";

}  // namespace

TEST(JsonFeed, ReadsATextInPiecesOfAnySizeAsTheWholeText) {
  const std::string whole = readWhole(kDocument);
  ASSERT_EQ(whole.rfind("error", 0), std::string::npos) << whole;
  for (size_t step : {1, 2, 3, 4, 5, 6, 7, 11, 16, 17, 31, 1000})
    EXPECT_EQ(readInSteps(kDocument, step), whole) << "in pieces of " << step;
}

TEST(JsonFeed, FailsAsTheWholeTextFailsWhereverItStops) {
  const std::vector<std::string> texts = {
      "{\"a\": [1, 2", "\"abc", "tru",       "\"\\u12", "\"\\ud83d\\u", "\"caf\xC3", "\"\xC3(\"",
      "[1, 2] x",      "nul",   "{\"a\" 1}", "[1,]",    "\"\\q\"",      "\xEF\xBB",  ""};
  for (const std::string& text : texts) {
    const std::string whole = readWhole(text);
    ASSERT_EQ(whole.rfind("error", 0), 0u) << text;
    for (size_t step : {1, 2, 3, 5})
      EXPECT_EQ(readInSteps(text, step), whole) << text << " in pieces of " << step;
  }
}

TEST(JsonFeed, ReadsWhileAnotherThreadReceivesTheText) {
  QXArrivingText text(1 << 20);
  const QXResponse answer(200, {{"content-length", std::to_string(kDocument.size())}}, "");
  std::thread receiving([&] {
    text.begin(answer, static_cast<int64_t>(kDocument.size()));
    for (size_t at = 0; at < kDocument.size(); at += 7)
      text.take(std::string_view(kDocument).substr(at, 7));
    text.close();
  });
  ASSERT_EQ(text.waitForBegin(), 200);
  std::string error;
  const std::optional<QXValue> value = QXJSON::parse(text, &error);
  receiving.join();
  EXPECT_EQ(readingOf(value, error), readWhole(kDocument));
  EXPECT_EQ(text.text(), kDocument);
}

TEST(JsonFeed, ATextClosedBeforeItBeganEndsTheWaitAndARefusedPieceTheText) {
  QXArrivingText text(4);
  text.close();
  EXPECT_EQ(text.waitForBegin(), 0);
  EXPECT_THROW(text.take("12345"), std::bad_alloc);
  text.take("1234");
  EXPECT_EQ(text.text(), "1234");
}
