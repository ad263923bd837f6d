// JSON text of the kit: the reader (QXJSONReader.cpp) and the compact
// writer (QXJSONWriter.cpp) of the values in QXValue.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QXValue.h"

struct QXJSON {
  // Reads one JSON text. Answers the top-level value of any kind, or none
  // with the first problem met stored in *error (when given). On success
  // *error is left untouched. Never reads outside data. The tree holds
  // copies of what it needs, so data may go once the call returns. A text
  // of 4 GiB or more is not read ("not JSON").
  static std::optional<QXValue> parse(std::string_view data, std::string* error);
  // The compact JSON text of value: no whitespace, object keys sorted.
  static std::string dataWithObject(const QXValue& value);
  // The same text as dataWithObject.
  static std::string stringify(const QXValue& value);
};
