/*
 * Lays a tree of JSON values into one heap block and hands it out behind a reference count. While
 * building, cells name values by place, an offset from the block's start; the Head takes the first
 * bytes, so no place is 0 and 0 can mean none. Children are laid out before their parent, whose
 * stored values hold distances to them. Objects get their key order and shared key list through
 * two tables, one looked up by the keys as they arrive, the other by the keys in order. finish
 * comes last, because it gives the block away.
 */
#include "QXDocument.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QXHugePages.h"

namespace {

// The start of every document block.
struct Head {
  std::atomic<size_t> references;
};

constexpr size_t kHead = sizeof(Head);
constexpr size_t kCellAlignment = alignof(QXCell);

// The document's address is the block's address; the count changes even through a const document.
Head* headOf(const void* document) { return static_cast<Head*>(const_cast<void*>(document)); }

void* allocated(void* block) {
  if (!block) throw std::bad_alloc();
  return block;
}

// Fills order with the places 0..count-1 of members sorted by key, keeping
// the original order among equal keys. Objects are small, so an insertion
// sort of the places does; large ones take a merge sort.
template <typename KeyOf>
void sortPlaces(size_t count, std::vector<uint32_t>& order, KeyOf keyOf) {
  order.resize(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  // Strictly less, so both sorts leave equal keys in arrival order; object relies on that to keep
  // the last of them.
  const auto byKey = [&keyOf](uint32_t a, uint32_t b) { return keyOf(a) < keyOf(b); };
  constexpr size_t kSmallObject = 48;
  if (count > kSmallObject) {
    std::stable_sort(order.begin(), order.end(), byKey);
    return;
  }
  for (size_t i = 1; i < count; ++i) {
    const uint32_t moving = order[i];
    size_t j = i;
    for (; j > 0 && byKey(moving, order[j - 1]); --j) order[j] = order[j - 1];
    order[j] = moving;
  }
}

// The word whose bytes are a text of at most eight bytes, zero after them,
// made in a register from two loads of a fixed size that may overlap: a copy
// of a variable size would call out to the library, and bytes stored one by
// one and read back as a word stall the processor.
uint64_t shortWord(std::string_view bytes) {
  static_assert(std::endian::native == std::endian::little);
  const size_t n = bytes.size();
  const char* from = bytes.data();
  if (n >= 4) {
    uint32_t low, high;
    std::memcpy(&low, from, 4);
    std::memcpy(&high, from + n - 4, 4);
    // For "abcdef", low is "abcd" and high is "cdef" moved up by two bytes; the shared "cd" lands
    // on itself, so the OR leaves it unchanged.
    return low | uint64_t{high} << (8 * (n - 4));
  }
  if (n >= 2) {
    uint16_t low, high;
    std::memcpy(&low, from, 2);
    std::memcpy(&high, from + n - 2, 2);
    return low | uint64_t{high} << (8 * (n - 2));
  }
  // The cast keeps a byte above 127 from spreading its sign over the upper bytes.
  return n == 1 ? static_cast<unsigned char>(*from) : 0;
}

}  // namespace

void qx_document_retain(const void* document) {
  // Relaxed is enough: the caller already holds a reference, so the block cannot go away
  // meanwhile.
  headOf(document)->references.fetch_add(1, std::memory_order_relaxed);
}

void qx_document_release(const void* document) {
  Head* head = headOf(document);
  // fetch_sub answers the count before, so 1 means this was the last reference. The ordering makes
  // other threads' use of the block end before it is freed.
  if (head->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  head->~Head();
  std::free(head);
}

const char* qx_document_text(std::string_view bytes) {
  // No terminating zero is added; the length has to be kept elsewhere.
  char* block = static_cast<char*>(allocated(std::malloc(kHead + bytes.size())));
  new (block) Head{1};
  std::memcpy(block + kHead, bytes.data(), bytes.size());
  return block + kHead;
}

// bytes must be exactly what qx_document_text answered, not a pointer further into the text.
const void* qx_document_of_text(const char* bytes) { return bytes - kHead; }

QXDocumentBuilder::QXDocumentBuilder(size_t expected, bool onHugePages)
    : block_(static_cast<char*>(allocated(std::malloc(kHead + expected)))),
      used_(kHead),
      capacity_(kHead + expected) {
  if (onHugePages) qx_ask_for_huge_pages(block_, capacity_);
}

// After finish has handed the block over this is free(nullptr), which does nothing.
QXDocumentBuilder::~QXDocumentBuilder() { std::free(block_); }

size_t QXDocumentBuilder::reserve(size_t bytes, size_t alignment) {
  // Rounds up to a multiple of alignment, which must be a power of two: used_ 13 at alignment 8
  // gives 20 & ~7 = 16.
  const size_t place = (used_ + alignment - 1) & ~(alignment - 1);
  if (place + bytes > capacity_) {
    // Doubling keeps the copying in proportion to the final size; the other operand serves a
    // single request larger than that.
    capacity_ = std::max(capacity_ * 2, place + bytes);
    // The block may move, so pointers and views into it do not outlast a reserve; places do.
    block_ = static_cast<char*>(allocated(std::realloc(block_, capacity_)));
  }
  used_ = place + bytes;
  return place;
}

// The view of a short cell points into the cell itself, so the cell must outlive it. That of a
// text in the block is good until the next reserve.
std::string_view QXDocumentBuilder::textOf(const QXCell& cell) const {
  if (cell.flags & QXCell::kShort) return {cell.text, cell.size};
  if (cell.flags & QXCell::kOutside) return {cell.address, cell.size};
  return {block_ + cell.where, cell.size};
}

QXCell QXDocumentBuilder::stored(QXCell cell, size_t place) {
  // A value stored at place 40 whose target lies at place 16 gets -24.
  if (cell.isReference()) cell.where -= static_cast<int64_t>(place);
  return cell;
}

QXCell QXDocumentBuilder::text(std::string_view bytes) {
  QXCell cell;
  cell.kind = QXCell::String;
  cell.size = static_cast<uint32_t>(bytes.size());
  if (bytes.size() <= QXCell::kShortText) {
    cell.flags = QXCell::kShort;
    // Sets all eight bytes at once, so those after the text are zero; nothing goes into the block.
    cell.integer = static_cast<int64_t>(shortWord(bytes));
    return cell;
  }
  const size_t place = reserve(bytes.size(), 1);
  std::memcpy(block_ + place, bytes.data(), bytes.size());
  cell.where = static_cast<int64_t>(place);
  return cell;
}

QXCell QXDocumentBuilder::key(std::string_view bytes, bool lasting) {
  // Bytes that will not last are copied at once, and a short key fits in its cell.
  if (!lasting || bytes.size() <= QXCell::kShortText) return text(bytes);
  QXCell cell;
  cell.kind = QXCell::String;
  cell.size = static_cast<uint32_t>(bytes.size());
  cell.flags = QXCell::kOutside;
  cell.address = bytes.data();
  return cell;
}

QXCell QXDocumentBuilder::array(const QXCell* elements, size_t count) {
  QXCell cell;
  cell.kind = QXCell::Array;
  cell.size = static_cast<uint32_t>(count);
  if (count == 0 && emptyArray_) {
    cell.where = static_cast<int64_t>(emptyArray_);
    return cell;
  }
  const size_t place = reserve(sizeof(QXArray) + count * sizeof(QXValue), kCellAlignment);
  // The first argument is the distance from the array back to the block's start, where the count
  // is.
  new (block_ + place) QXArray(-static_cast<int64_t>(place), cell.size);
  size_t at = place + sizeof(QXArray);
  for (size_t i = 0; i < count; ++i, at += sizeof(QXValue))
    new (block_ + at) QXValue(stored(elements[i], at));
  cell.where = static_cast<int64_t>(place);
  if (count == 0) emptyArray_ = place;
  return cell;
}

QXCell QXDocumentBuilder::object(QXPendingMember* members, size_t count,
                                 std::vector<uint32_t>& order) {
  QXCell cell;
  cell.kind = QXCell::Object;
  if (count == 0 && emptyObject_) {
    cell.where = static_cast<int64_t>(emptyObject_);
    return cell;
  }
  // Taken over the keys as they came, before any sorting, so that a remembered order can save the
  // sort.
  const uint64_t arrival = hashOfKeys(members, nullptr, count, false);
  size_t keys = 0;
  size_t kept = count;
  const uint32_t* places = rememberedOrder(arrival, members, count, &keys);
  if (!places) {
    sortPlaces(count, order, [&](uint32_t i) { return textOf(members[i].key); });
    // Of equal keys, next to each other now, only the last one stays.
    kept = 0;
    // Compacts in place: kept does not pass i, so no place is overwritten before it is read. Keys
    // b, a, b sort to places 1, 0, 2; place 0 is dropped and 1, 2 stay.
    for (size_t i = 0; i < count; ++i) {
      const bool repeated =
          i + 1 < count && textOf(members[order[i]].key) == textOf(members[order[i + 1]].key);
      if (!repeated) order[kept++] = order[i];
    }
    keys = keyListOf(members, order.data(), kept);
    // A shortened order would not cover count members, which rememberedOrder promises its caller.
    if (kept == count) rememberOrder(arrival, order.data(), count, keys);
    places = order.data();
  }
  // The key list had to be laid out before this, since the object stores its distance and its
  // values must follow it without a gap.
  const size_t place = reserve(sizeof(QXObject) + kept * sizeof(QXValue), kCellAlignment);
  new (block_ + place) QXObject(-static_cast<int64_t>(place),
                                static_cast<int64_t>(keys) - static_cast<int64_t>(place));
  size_t at = place + sizeof(QXObject);
  for (size_t i = 0; i < kept; ++i, at += sizeof(QXValue))
    new (block_ + at) QXValue(stored(members[places[i]].value, at));
  cell.size = static_cast<uint32_t>(kept);
  cell.where = static_cast<int64_t>(place);
  if (count == 0) emptyObject_ = place;
  return cell;
}

uint64_t QXDocumentBuilder::hashOfKeys(const QXPendingMember* members, const uint32_t* order,
                                       size_t count, bool whole) const {
  uint64_t hash = 14695981039346656037ULL;
  const auto mix = [&hash](uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 29;
  };
  for (size_t i = 0; i < count; ++i) {
    const std::string_view key = textOf(members[order ? order[i] : i].key);
    const size_t hashed = whole ? key.size() : std::min<size_t>(key.size(), 8);
    size_t at = 0;
    for (; at + 8 <= hashed; at += 8) {
      uint64_t word;
      std::memcpy(&word, key.data() + at, 8);
      mix(word);
    }
    uint64_t rest = 0;
    for (size_t shift = 0; at < hashed; ++at, shift += 8)
      rest |= uint64_t{static_cast<unsigned char>(key[at])} << shift;
    // At most seven bytes are left in rest, so its top byte is free for the length; this tells "a"
    // from "a" followed by a zero byte.
    mix(rest ^ key.size() << 56);
  }
  return hash;
}

const uint32_t* QXDocumentBuilder::rememberedOrder(uint64_t arrival, const QXPendingMember* members,
                                                   size_t count, size_t* keyList) const {
  if (rememberedOrders_.empty() || count > kLargestRememberedObject) return nullptr;
  const RememberedOrder& memo = rememberedOrders_[arrival % kRememberedOrders];
  // An equal hash is just a hint, as different keys may share one; the comparison below decides.
  if (memo.keyList == 0 || memo.arrival != arrival) return nullptr;
  // The key list holds each key once, in order: when the members' keys,
  // taken in the remembered order, are its keys, they are distinct and that
  // is their order.
  if (!holdsKeys(memo.keyList, members, memo.order, count)) return nullptr;
  *keyList = memo.keyList;
  return memo.order;
}

void QXDocumentBuilder::rememberOrder(uint64_t arrival, const uint32_t* order, size_t count,
                                      size_t keyList) {
  if (count > kLargestRememberedObject) return;
  if (rememberedOrders_.empty()) rememberedOrders_.resize(kRememberedOrders);
  // A later order that falls on the same entry replaces the earlier one, which costs a sort next
  // time but no correctness.
  RememberedOrder& memo = rememberedOrders_[arrival % kRememberedOrders];
  memo.arrival = arrival;
  memo.keyList = keyList;
  std::copy(order, order + count, memo.order);
}

size_t QXDocumentBuilder::keyListOf(QXPendingMember* members, const uint32_t* order, size_t count) {
  const uint64_t hash = hashOfKeys(members, order, count, true);
  // Keeps the table at most half full, so the probing below meets a free slot and ends. With 16
  // slots the ninth list makes it grow to 32.
  if (2 * (keyListCount_ + 1) > keyLists_.size()) growKeyLists();
  // Sizes are 16 doubled, thus powers of two, and the mask stands in for a remainder.
  const size_t mask = keyLists_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    KeyListSlot& slot = keyLists_[i];
    if (slot.place == 0) {
      // slot stays valid while the key list is laid out: that may move the block, but not this
      // table.
      slot = {hash, layKeyList(members, order, count)};
      ++keyListCount_;
      return slot.place;
    }
    if (slot.hash == hash && holdsKeys(slot.place, members, order, count)) return slot.place;
  }
}

bool QXDocumentBuilder::holdsKeys(size_t keyList, const QXPendingMember* members,
                                  const uint32_t* order, size_t count) const {
  const QXKeyList* list = reinterpret_cast<const QXKeyList*>(block_ + keyList);
  if (list->size() != count) return false;
  for (size_t i = 0; i < count; ++i)
    if (list->keys()[i].text() != textOf(members[order[i]].key)) return false;
  return true;
}

size_t QXDocumentBuilder::layKeyList(QXPendingMember* members, const uint32_t* order,
                                     size_t count) {
  // Long keys still outside are copied in first, because the list's values must lie side by side
  // and need their keys' final places. The views read here point outside the block, so they
  // survive its move.
  for (size_t i = 0; i < count; ++i) {
    QXCell& key = members[order[i]].key;
    if (key.flags & QXCell::kOutside) key = text(textOf(key));
  }
  const size_t place = reserve(sizeof(QXKeyList) + count * sizeof(QXValue), kCellAlignment);
  new (block_ + place) QXKeyList(static_cast<uint32_t>(count));
  size_t at = place + sizeof(QXKeyList);
  for (size_t i = 0; i < count; ++i, at += sizeof(QXValue))
    new (block_ + at) QXValue(stored(members[order[i]].key, at));
  return place;
}

void QXDocumentBuilder::growKeyLists() {
  std::vector<KeyListSlot> old(std::max<size_t>(16, keyLists_.size() * 2));
  old.swap(keyLists_);
  const size_t mask = keyLists_.size() - 1;
  for (const KeyListSlot& slot : old) {
    if (slot.place == 0) continue;
    // The old entries differ from one another, so a free slot is all that is looked for.
    size_t i = slot.hash & mask;
    while (keyLists_[i].place != 0) i = (i + 1) & mask;
    keyLists_[i] = slot;
  }
}

QXCell QXDocumentBuilder::copy(const QXValue& value) {
  switch (value.kind()) {
    case QXCell::String:
      return text(value.text());
    case QXCell::Array: {
      std::vector<QXCell> elements;
      for (const QXValue& element : *reinterpret_cast<const QXArray*>(value.target()))
        elements.push_back(copy(element));
      return array(elements.data(), elements.size());
    }
    case QXCell::Object: {
      std::vector<QXPendingMember> members;
      // The source stays in place during this call, so its keys can be passed as lasting and are
      // copied only if their key list is new.
      for (const QXMember member : reinterpret_cast<const QXObject*>(value.target())->members())
        members.push_back({key(member.key(), true), copy(member.value())});
      std::vector<uint32_t> order;
      return object(members.data(), members.size(), order);
    }
    default:
      // Values of the other kinds lie wholly in their cell.
      return value.cell_;
  }
}

QXValue QXDocumentBuilder::finish(const QXCell& root) {
  // The bytes are still in the builder's cell or block here, and the builder goes on to free that
  // block itself.
  if (root.kind == QXCell::String) return QXValue(textOf(root));
  if (!root.isReference()) return QXValue(root);
  // May move the block, so the root's address is worked out after it.
  block_ = static_cast<char*>(allocated(std::realloc(block_, used_)));
  new (block_) Head{1};
  QXCell owning = root;
  owning.flags = QXCell::kOwns;
  // Turns the root's place into an address and leaves block_ null, so the destructor does not free
  // what the value now owns.
  owning.address = std::exchange(block_, nullptr) + root.where;
  return QXValue(owning);
}
