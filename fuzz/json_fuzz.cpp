// Feeds arbitrary bytes to the JSON reader. Besides running clean under the
// sanitizers it checks that a failure always carries one of the reader's
// phrases, and that whatever was read is written as text that reads back to
// the same tree and is written the same way again.
//   build-fuzz/fuzz/json_fuzz -dict=fuzz/json.dict -max_total_time=600 CORPUS fuzz/corpus/json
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto value =
      QXJSON::parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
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
