// The emoji pack's index: any index text against any pack size reads
// without a crash, keeps only ranges inside the pack and sequences of at
// most 64 units, and the scan over any text stays inside the text.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "QXEmojiIndex.h"

namespace {

// The input is "SIZE\nINDEX": the first line is the pack's size in bytes.
void checkIndex(std::string_view input) {
  const std::size_t feed = input.find('\n');
  if (feed == std::string_view::npos) return;
  std::uint64_t packSize = 0;
  for (const char c : input.substr(0, std::min<std::size_t>(feed, 12)))
    packSize = packSize * 10 + static_cast<unsigned char>(c) % 10;
  const std::string_view index = input.substr(feed + 1);
  QXEmojiIndex emoji;
  emoji.read(index, packSize);
  if (emoji.maxLength() > QXEmojiIndex::kMaxUnits) std::abort();

  // Scan the index text itself, read as UTF-16, over a range that runs past it.
  std::u16string text(index.size() / 2, u'\0');
  std::memcpy(text.data(), index.data(), text.size() * 2);
  std::size_t after = 0;
  for (const QXEmojiMatch& match : emoji.findIn(text, 0, text.size() + 5)) {
    if (match.start < after || match.start + match.length > text.size()) std::abort();
    const QXEmojiRange* range = emoji.find(match.sequence);
    if (!range || range->offset > packSize || range->length > packSize - range->offset)
      std::abort();
    after = match.start + match.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkIndex({reinterpret_cast<const char*>(data), size});
  return 0;
}
