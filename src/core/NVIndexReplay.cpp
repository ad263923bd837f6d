#include "NVIndexReplay.h"

#include <charconv>
#include <vector>

#include "QXDefaults.h"
#include "host/Log.h"

namespace {

constexpr char kSerialsKey[] = "IndexSerials";

// Whether text has the form "YYYY-MM-DDTHH:MM:SSZ", each letter of the
// pattern a digit.
bool hasTimeForm(std::string_view text) {
  constexpr std::string_view pattern = "0000-00-00T00:00:00Z";
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] == '0' ? text[i] < '0' || text[i] > '9' : text[i] != pattern[i]) return false;
  return true;
}

// The number of the digits text[at, at + count).
int digitsAt(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// The serial of entry ("SERIAL ADDRESS") when its address is url.
std::optional<long long> serialOf(std::string_view entry, std::string_view url) {
  const size_t space = entry.find(' ');
  if (space == std::string_view::npos || entry.substr(space + 1) != url) return std::nullopt;
  long long serial = 0;
  const auto [end, failure] = std::from_chars(entry.data(), entry.data() + space, serial);
  if (failure != std::errc() || end != entry.data() + space) return std::nullopt;
  return serial;
}

// The highest serial accepted from url before, or none.
std::optional<long long> highestSerial(const QXDefaults& store, const std::string& url) {
  for (const std::string& entry : store.strings(kSerialsKey).value_or(std::vector<std::string>{}))
    if (const std::optional<long long> serial = serialOf(entry, url)) return serial;
  return std::nullopt;
}

// Keeps serial as the highest of url, in place of its entry or as a new one.
void keepSerial(QXDefaults& store, const std::string& url, long long serial) {
  std::vector<std::string> entries =
      store.strings(kSerialsKey).value_or(std::vector<std::string>{});
  std::erase_if(entries,
                [&url](const std::string& entry) { return serialOf(entry, url).has_value(); });
  entries.push_back(std::to_string(serial) + " " + url);
  if (!store.setStrings(kSerialsKey, entries))
    host::log("Norvane: the highest serial of " + url + " could not be kept");
}

// The sentence for an "expires" that is unreadable or has passed, or none.
std::optional<std::string> expiryRefusal(const QXValue* expires, std::time_t now) {
  if (!expires) return std::nullopt;
  const auto text = expires->string();
  const std::optional<std::time_t> expiry = text ? NVParseUTCTime(*text) : std::nullopt;
  if (!expiry) return "the list of packages has an expiry time that cannot be read";
  if (now > *expiry) return "the list of packages expired on " + std::string(*text);
  return std::nullopt;
}

}  // namespace

std::optional<std::time_t> NVParseUTCTime(std::string_view text) {
  if (!hasTimeForm(text)) return std::nullopt;
  std::tm fields{};
  fields.tm_year = digitsAt(text, 0, 4) - 1900;
  fields.tm_mon = digitsAt(text, 5, 2) - 1;
  fields.tm_mday = digitsAt(text, 8, 2);
  fields.tm_hour = digitsAt(text, 11, 2);
  fields.tm_min = digitsAt(text, 14, 2);
  fields.tm_sec = digitsAt(text, 17, 2);
  std::tm asked = fields;
  const std::time_t time = timegm(&fields);
  // timegm carries fields over their ranges (31 February is 3 March); a
  // time that does not come back as written was no valid time.
  std::tm back{};
  if (time == -1 || !gmtime_r(&time, &back)) return std::nullopt;
  if (back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon ||
      back.tm_mday != asked.tm_mday || back.tm_hour != asked.tm_hour ||
      back.tm_min != asked.tm_min || back.tm_sec != asked.tm_sec)
    return std::nullopt;
  return time;
}

std::optional<std::string> NVAcceptSignedIndex(const std::string& url, const QXDict& document,
                                               QXDefaults& store, std::time_t now) {
  if (std::optional<std::string> refusal = expiryRefusal(document->find("expires"), now))
    return refusal;
  const QXValue* serialValue = document->find("serial");
  if (!serialValue) return std::nullopt;
  const int64_t* serial = serialValue->integer();
  if (!serial) return "the list of packages has a serial that is not a whole number";
  const std::optional<long long> highest = highestSerial(store, url);
  if (highest && *serial < *highest)
    return "the list of packages has serial " + std::to_string(*serial) + ", below the " +
           std::to_string(*highest) + " read before";
  if (!highest || *serial > *highest) keepSerial(store, url, *serial);
  return std::nullopt;
}
