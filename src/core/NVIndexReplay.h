// The replay rule of a signed package index.
//
// Whoever controls a server or a mirror cannot forge a signed index, but can
// serve an old one, signed long ago. A signed index may therefore carry two
// top-level fields: "serial", a whole number the site raises with each new
// index, and "expires", a UTC time in ISO 8601 form ("2027-01-31T12:00:00Z").
// An index whose serial is below the highest one accepted before from the
// same address is refused, and so is an index whose time has passed. The
// highest serial of each address is kept in the per-user settings under
// "IndexSerials", one "SERIAL ADDRESS" text per address. Unsigned indexes
// are not held to either field.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "QXValue.h"

class QXDefaults;

// The time of text in the form "YYYY-MM-DDTHH:MM:SSZ", or none when text is
// not a valid UTC time of that form.
std::optional<std::time_t> NVParseUTCTime(std::string_view text);

// Checks the signed index document read from url at the time now: answers
// none and keeps its serial in store as the highest of url when it is
// accepted, else the sentence why it is refused (store then unchanged).
[[nodiscard]] std::optional<std::string> NVAcceptSignedIndex(const std::string& url,
                                                             const QXDict& document,
                                                             QXDefaults& store, std::time_t now);
