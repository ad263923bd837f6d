// The index of an emoji pack and the longest-match scan over UTF-16 text.
//
// An index text ("emoji.idx") has one entry per line, lines separated by
// line feeds. An entry is exactly three fields separated by single spaces:
// the sequence as hexadecimal code points joined by "-", then the decimal
// byte offset and byte length of its picture in the pack ("emoji.pack").
// Every other line is skipped: a wrong number of fields (two spaces in a
// row make an empty field), a field that is not a number, a negative number,
// a range that runs past the end of the pack. A later entry for the same
// sequence replaces the earlier one.
//
// Sequences are kept as UTF-16 code units, code points above FFFF as
// surrogate pairs, at most kMaxUnits of them: a code point is taken only
// while two units are still free, and the rest of the field is ignored.
//
// Plain C++ with no toolkit, so that the reader can be fuzzed alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A picture's bytes in the pack.
struct QXEmojiRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One sequence found in text: its start and length in UTF-16 units and the
// sequence (a view of the index's own key, valid while the index lives).
struct QXEmojiMatch {
  std::size_t start = 0;
  std::size_t length = 0;
  std::u16string_view sequence;
};

class QXEmojiIndex {
 public:
  static constexpr std::size_t kMaxUnits = 64;

  // Adds the entries of the index text whose ranges lie within a pack of
  // packSize bytes; the lines that do not qualify are skipped.
  void read(std::string_view text, std::uint64_t packSize);

  std::size_t count() const { return ranges_.size(); }
  // The length of the longest sequence, in UTF-16 units.
  std::size_t maxLength() const { return maxLength_; }
  // The picture's range of sequence, or nullptr when it is not a sequence.
  const QXEmojiRange* find(std::u16string_view sequence) const;
  // Whether some sequence begins with unit.
  bool starts(char16_t unit) const { return starts_[unit / 8] & (1u << (unit % 8)); }

  // The sequences in text[from, to), in text order. At each position whose
  // unit can begin a sequence, the longest candidate that is a sequence wins
  // and the scan goes on after it; elsewhere the scan moves one unit on.
  std::vector<QXEmojiMatch> findIn(std::u16string_view text, std::size_t from,
                                   std::size_t to) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const {
      return std::hash<std::u16string_view>()(s);
    }
  };

  void add(std::u16string sequence, QXEmojiRange range);

  std::unordered_map<std::u16string, QXEmojiRange, Hash, std::equal_to<>> ranges_;
  std::array<std::uint8_t, 8192> starts_{};
  std::size_t maxLength_ = 0;
};
