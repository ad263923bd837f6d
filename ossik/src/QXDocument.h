// The document of a JSON tree (see QXValue.h): one heap block that starts
// with a reference count and holds the tree's arrays, objects and strings of
// more than eight bytes, children before their parents.
//
// A builder lays a tree out into a growing block, in the order a reader meets
// the values: strings as they are read, an array or object once its last
// element is. Until the tree is finished a cell it answers refers to a place
// in the block; a value stored in the block refers to its children by their
// distance from itself, so the block may move while it grows. Finishing
// shrinks the block to its size and hands it to the root value; the
// builder frees a block that was not handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "QXValue.h"

// A document of one string: answers where its bytes lie. The document's one
// reference belongs to the caller, who finds it again with
// qx_document_of_text.
const char* qx_document_text(std::string_view bytes);
const void* qx_document_of_text(const char* bytes);

// A member being gathered: its key and its value as cells of a builder. The
// key's bytes are laid out only when its key list is new.
struct QXPendingMember {
  QXCell key;
  QXCell value;
};

class QXDocumentBuilder {
 public:
  // expected is a guess of the bytes the document takes; the block grows
  // beyond it as needed. A block on huge pages is filled with far fewer page
  // faults, but holds whole huge pages of 2 MiB: worth it where expected is
  // known well, as from a whole text.
  explicit QXDocumentBuilder(size_t expected, bool onHugePages = false);
  ~QXDocumentBuilder();
  QXDocumentBuilder(const QXDocumentBuilder&) = delete;
  QXDocumentBuilder& operator=(const QXDocumentBuilder&) = delete;

  // Each lays out one value and answers its cell.
  QXCell text(std::string_view bytes);
  // The cell of an object key. A lasting key's bytes, which stay in place
  // until the tree is finished, are copied only into a new key list.
  QXCell key(std::string_view bytes, bool lasting);
  QXCell array(const QXCell* elements, size_t count);
  // Members in key order (plain byte order); of a repeated key only the last
  // is kept. Objects with the same keys share one key list. Changes the
  // members' key cells; order is scratch space.
  QXCell object(QXPendingMember* members, size_t count, std::vector<uint32_t>& order);
  // A copy of value and everything under it, from any document.
  QXCell copy(const QXValue& value);

  // The tree whose root is root, as a value that owns its document.
  QXValue finish(const QXCell& root);

 private:
  // Makes room for bytes at the given alignment; answers their place.
  size_t reserve(size_t bytes, size_t alignment);
  std::string_view textOf(const QXCell& cell) const;
  // The cell as it is stored at place: a reference becomes a distance.
  static QXCell stored(QXCell cell, size_t place);
  // A hash of the keys of count members, taken in order (in their own order
  // when order is null): of their whole bytes, or quickly of their first
  // eight bytes and their lengths where every key is compared anyway.
  uint64_t hashOfKeys(const QXPendingMember* members, const uint32_t* order, size_t count,
                      bool whole) const;
  // The places of count members in key order, and their key list, when their
  // keys came in an order remembered before; else null.
  const uint32_t* rememberedOrder(uint64_t arrival, const QXPendingMember* members, size_t count,
                                  size_t* keyList) const;
  void rememberOrder(uint64_t arrival, const uint32_t* order, size_t count, size_t keyList);
  // The place of the key list of count members in order, laid out when new.
  size_t keyListOf(QXPendingMember* members, const uint32_t* order, size_t count);
  size_t layKeyList(QXPendingMember* members, const uint32_t* order, size_t count);
  bool holdsKeys(size_t keyList, const QXPendingMember* members, const uint32_t* order,
                 size_t count) const;
  void growKeyLists();

  char* block_ = nullptr;
  size_t used_ = 0;
  size_t capacity_ = 0;
  // Every empty array, and every empty object, of a document is one; 0 while
  // there is none yet.
  size_t emptyArray_ = 0;
  size_t emptyObject_ = 0;
  // The key lists laid out so far, an open-addressed table by the hash of
  // their keys; a place of 0 marks a free slot.
  struct KeyListSlot {
    uint64_t hash = 0;
    size_t place = 0;
  };
  std::vector<KeyListSlot> keyLists_;
  size_t keyListCount_ = 0;
  // The entries of an index bring their keys in a few orders, over and over.
  // The last object of each order met, by the hash of its keys as they came:
  // an object whose keys come the same way takes its key order and key list
  // without sorting. Only objects without a repeated key are remembered.
  static constexpr size_t kRememberedOrders = 64;
  static constexpr size_t kLargestRememberedObject = 32;
  struct RememberedOrder {
    uint64_t arrival = 0;
    size_t keyList = 0;  // 0 while unused
    uint32_t order[kLargestRememberedObject];
  };
  std::vector<RememberedOrder> rememberedOrders_;
};
