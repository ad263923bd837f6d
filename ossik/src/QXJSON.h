// JSON text of the kit: the reader (QXJSONReader.cpp) and the compact
// writer (QXJSONWriter.cpp) of the values in QXValue.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QXValue.h"

// A JSON text that arrives while it is read: its bytes start at one place
// that never moves and grow at the end. A feed holds less than 4 GiB.
class QXJSONFeed {
 public:
  virtual ~QXJSONFeed() = default;
  // Where the text starts.
  virtual const char* data() const = 0;
  // A guess of the text's whole size, or 0.
  virtual size_t expectedSize() const = 0;
  // Waits until more than there bytes have arrived or none will come; answers
  // the bytes there now (there itself when the text is over).
  virtual size_t more(size_t there) = 0;
};

struct QXJSON {
  // Reads one JSON text. Answers the top-level value of any kind, or none
  // with the first problem met stored in *error (when given). On success
  // *error is left untouched. Never reads outside data. The tree holds
  // copies of what it needs, so data may go once the call returns. A text
  // of 4 GiB or more is not read ("not JSON").
  static std::optional<QXValue> parse(std::string_view data, std::string* error);
  // parse, reading the text while it arrives. The text must stay in place
  // until the call returns.
  static std::optional<QXValue> parse(QXJSONFeed& feed, std::string* error);
  // The compact JSON text of value: no whitespace, object keys sorted.
  static std::string dataWithObject(const QXValue& value);
  // The same text as dataWithObject.
  static std::string stringify(const QXValue& value);
};
