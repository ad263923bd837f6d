/*
 * Turns index text into a hash map from UTF-16 sequence to byte range and scans text against it.
 * Each accepted line also sets a bit for its first unit and may raise the longest length. The scan
 * reads the bit to decide whether to try a position and the length to choose its first candidate.
 * A line that fails any check adds nothing to the three.
 */
#include "QXEmojiIndex.h"

#include <charconv>
#include <optional>

namespace {

// The fields of line separated by single spaces; an empty field stays.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t space = line.find(' ', start);
    // Without a further space the count is huge, and substr cuts it to the rest of the line.
    fields.push_back(line.substr(start, space - start));
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

// text as a whole number in base, or none when it is anything else
// (empty, signed, out of range, or with trailing bytes).
std::optional<std::uint64_t> numberIn(std::string_view text, int base) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

void appendUnits(std::u16string& units, std::uint64_t codePoint) {
  if (codePoint > 0xFFFF) {
    // 1F468 less 10000 is F468, whose upper bits give D83D; its low ten bits, 068, give DC68.
    units.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  } else {
    units.push_back(static_cast<char16_t>(codePoint));
  }
}

// The UTF-16 units of "1F468-200D-1F469", or none when a code point is not
// a hexadecimal number of Unicode's range or there is none.
std::optional<std::u16string> sequenceIn(std::string_view field) {
  std::u16string units;
  // The first pass always runs, so a result holds at least one unit, which add relies on when it
  // takes the front.
  for (std::size_t start = 0; units.size() + 2 <= QXEmojiIndex::kMaxUnits;) {
    const std::size_t dash = field.find('-', start);
    const auto codePoint = numberIn(field.substr(start, dash - start), 16);
    if (!codePoint || *codePoint > 0x10FFFF) return std::nullopt;
    appendUnits(units, *codePoint);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return units;
}

}  // namespace

void QXEmojiIndex::read(std::string_view text, std::uint64_t packSize) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t feed = text.find('\n', start);
    const auto fields = fieldsOf(text.substr(start, feed - start));
    start = feed == std::string_view::npos ? text.size() + 1 : feed + 1;
    if (fields.size() != 3) continue;
    const auto offset = numberIn(fields[1], 10);
    const auto length = numberIn(fields[2], 10);
    // The offset is checked first so that the subtraction cannot wrap. In a pack of 100 bytes,
    // offset 90 allows length 10 but not 11.
    if (!offset || !length || *offset > packSize || *length > packSize - *offset) continue;
    if (auto sequence = sequenceIn(fields[0])) add(std::move(*sequence), {*offset, *length});
  }
}

void QXEmojiIndex::add(std::u16string sequence, QXEmojiRange range) {
  const char16_t first = sequence.front();
  maxLength_ = std::max(maxLength_, sequence.size());
  // One bit per possible unit: D83D sets bit 5 of byte 6919.
  starts_[first / 8] |= static_cast<std::uint8_t>(1u << (first % 8));
  ranges_.insert_or_assign(std::move(sequence), range);
}

const QXEmojiRange* QXEmojiIndex::find(std::u16string_view sequence) const {
  const auto found = ranges_.find(sequence);
  return found == ranges_.end() ? nullptr : &found->second;
}

std::vector<QXEmojiMatch> QXEmojiIndex::findIn(std::u16string_view text, std::size_t from,
                                               std::size_t to) const {
  std::vector<QXEmojiMatch> matches;
  to = std::min(to, text.size());
  for (std::size_t i = from; i < to;) {
    // Capping at to - i keeps a match from running past the end of the range.
    std::size_t length = starts(text[i]) ? std::min(maxLength_, to - i) : 0;
    for (; length > 0; --length) {
      const auto found = ranges_.find(text.substr(i, length));
      if (found == ranges_.end()) continue;
      matches.push_back({i, length, found->first});
      break;
    }
    // Length is 0 here when no candidate matched.
    i += length > 0 ? length : 1;
  }
  return matches;
}
