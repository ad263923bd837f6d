// Feeds arbitrary bytes to the JSON reader. Besides running clean under the
// sanitizers it checks that a failure always carries one of the reader's
// phrases, and that whatever was read is written as text that reads back to
// the same tree and is written the same way again; and that the same bytes
// fed in small pieces, as a text that is still arriving, read the same.
//   build-fuzz/fuzz/json_fuzz -dict=fuzz/json.dict -max_total_time=600 CORPUS fuzz/corpus/json
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "QXJSON.h"

namespace {

bool knownMessage(const std::string& error) {
  static const std::set<std::string> messages = {"the text ends early",
                                                 "too deep",
                                                 "a bad number",
                                                 "a string does not end",
                                                 "a string is not UTF-8",
                                                 "a bad escape",
                                                 "a bad \\u escape",
                                                 "an array is not closed",
                                                 "an object key is not a string",
                                                 "an object misses a colon",
                                                 "an object is not closed",
                                                 "text after the value"};
  if (messages.count(error)) return true;
  return error.size() == 14 && error.compare(0, 12, "unexpected '") == 0 && error[13] == '\'';
}

// Infinity has no JSON text, so trees holding one cannot read back.
bool allFinite(const QXValue& v) {
  if (const double* d = v.real()) return std::isfinite(*d);
  if (const QXList list = v.array()) {
    for (const QXValue& element : *list)
      if (!allFinite(element)) return false;
  }
  if (const QXDict dict = v.object()) {
    for (const QXMember& member : dict->members())
      if (!allFinite(member.value())) return false;
  }
  return true;
}

// An integer and a real are the same when they hold the same number: the
// writer prints whole reals without a point.
bool sameNumber(const QXValue& a, const QXValue& b) {
  if (a.integer() && b.integer()) return *a.integer() == *b.integer();
  const double x = a.real() ? *a.real() : static_cast<double>(*a.integer());
  const double y = b.real() ? *b.real() : static_cast<double>(*b.integer());
  return x == y;
}

bool sameTree(const QXValue& a, const QXValue& b);

bool sameList(const QXArray& a, const QXArray& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!sameTree(a[i], b[i])) return false;
  return true;
}

bool sameDict(const QXObject& a, const QXObject& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a.members()[i].key() != b.members()[i].key()) return false;
    if (!sameTree(a.members()[i].value(), b.members()[i].value())) return false;
  }
  return true;
}

bool sameTree(const QXValue& a, const QXValue& b) {
  const bool aNumeric = a.integer() || a.real();
  const bool bNumeric = b.integer() || b.real();
  if (aNumeric || bNumeric) return aNumeric && bNumeric && sameNumber(a, b);
  if (a.kind() != b.kind()) return false;
  if (a.boolean()) return *a.boolean() == *b.boolean();
  if (a.string()) return *a.string() == *b.string();
  if (a.array()) return sameList(*a.array(), *b.array());
  if (a.object()) return sameDict(*a.object(), *b.object());
  return true;
}

// The bytes, growing by step each time the reader asks for more.
class SteppedFeed : public QXJSONFeed {
 public:
  SteppedFeed(std::string_view text, size_t step) : text_(text), step_(step) {}
  const char* data() const override { return text_.data(); }
  size_t expectedSize() const override { return 0; }
  size_t more(size_t there) override { return std::min(there + step_, text_.size()); }

 private:
  std::string_view text_;
  size_t step_;
};

// The compact text of a reading, or its error.
std::string readingOf(const std::optional<QXValue>& value, const std::string& error) {
  return value ? QXJSON::stringify(*value) : "error: " + error;
}

// The bytes read in pieces of 1 to 8 bytes (chosen by the last byte) must
// read as the whole text does.
void readInPieces(std::string_view text, const std::optional<QXValue>& whole,
                  const std::string& wholeError) {
  SteppedFeed feed(text, text.empty() ? 1 : 1 + static_cast<uint8_t>(text.back()) % 8);
  std::string error;
  const auto value = QXJSON::parse(feed, &error);
  if (readingOf(value, error) != readingOf(whole, wholeError)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = QXJSON::parse(text, &error);
  readInPieces(text, value, error);
  if (!value) {
    if (!knownMessage(error)) std::abort();
    return 0;
  }
  if (!error.empty()) std::abort();
  if (!allFinite(*value)) return 0;
  const std::string written = QXJSON::stringify(*value);
  const auto again = QXJSON::parse(written, &error);
  if (!again || !sameTree(*value, *again)) std::abort();
  // Whole reals come back as integers and -0 as 0; after that the text is stable.
  const std::string rewritten = QXJSON::stringify(*again);
  if (QXJSON::stringify(*QXJSON::parse(rewritten, nullptr)) != rewritten) std::abort();
  return 0;
}
