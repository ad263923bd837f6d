// JSON values of the kit: null, a boolean, a signed 64-bit integer, a double,
// a UTF-8 string, an array or an object.
//
// A tree lives in one document (QXDocument.h): a single heap block that holds
// every array, object and string of more than eight bytes of the tree, and
// that is freed as a whole when the last reference to it goes. Inside the
// block a value is 16 bytes: a scalar or a short string in place, anything
// larger as a distance to where it lies in the same block. An array is its
// elements in one run. An object is its values in one run, in the order of
// its keys, which lie in a key list that every object of the document with
// the same keys shares: the entries of an index mostly have the same keys,
// so each keeps only its values.
//
// Trees are immutable once made. The handles QXDict and QXList, and a QXValue
// held outside a document, keep the document alive, so handing out a
// sub-object is cheap and a tree may be read from any thread. Values reached
// by reference (array elements, members, find) live as long as the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

class QXValue;
class QXObject;
class QXArray;
class QXKeyList;
class QXDocumentBuilder;

// The document that holds a tree; every array and object knows its own.
void qx_document_retain(const void* document);
void qx_document_release(const void* document);

// A shared handle of an array or object of a document: null or the thing,
// keeping its document alive.
template <typename T>
class QXShared {
 public:
  QXShared() = default;
  QXShared(std::nullptr_t) {}
  QXShared(const QXShared& other) : thing_(other.thing_) { retain(); }
  QXShared(QXShared&& other) noexcept : thing_(std::exchange(other.thing_, nullptr)) {}
  QXShared& operator=(QXShared other) noexcept {
    std::swap(thing_, other.thing_);
    return *this;
  }
  ~QXShared() {
    if (thing_) qx_document_release(thing_->document());
  }

  const T* get() const { return thing_; }
  const T* operator->() const { return thing_; }
  const T& operator*() const { return *thing_; }
  explicit operator bool() const { return thing_ != nullptr; }
  friend bool operator==(const QXShared& a, const QXShared& b) { return a.thing_ == b.thing_; }
  friend bool operator==(const QXShared& a, std::nullptr_t) { return a.thing_ == nullptr; }

 private:
  friend class QXValue;
  friend class QXDocumentBuilder;
  // Shares the document that holds thing.
  explicit QXShared(const T* thing) : thing_(thing) { retain(); }
  void retain() const {
    if (thing_) qx_document_retain(thing_->document());
  }

  const T* thing_ = nullptr;
};

using QXDict = QXShared<QXObject>;  // none = nullptr
using QXList = QXShared<QXArray>;   // none = nullptr

// The 16 bytes of a value. A reference (an array, an object, a string of
// more than eight bytes) stored in a document holds in where the distance
// from the value itself to the thing (while a builder works, the thing's
// place in the block); a value that owns a reference to its document holds
// the thing's address in address.
struct QXCell {
  enum Kind : uint8_t { Null, Bool, Integer, Real, String, Array, Object };
  // kOutside: only while a document is built, a string that lies outside it.
  enum Flag : uint8_t { kShort = 1, kOwns = 2, kOutside = 4 };
  static constexpr size_t kShortText = 8;

  union {
    int64_t integer;
    double real;
    bool boolean;
    int64_t where;
    const char* address;
    char text[kShortText];
  };
  uint32_t size = 0;  // string length, element or member count
  Kind kind = Null;
  uint8_t flags = 0;

  QXCell() : integer(0) {}
  bool isReference() const {
    return kind == Array || kind == Object || (kind == String && !(flags & kShort));
  }
};
static_assert(sizeof(QXCell) == 16);

class QXValue {
 public:
  using Kind = QXCell::Kind;

  QXValue() = default;  // null
  QXValue(std::nullptr_t) {}
  QXValue(bool b);
  QXValue(int i) : QXValue(int64_t{i}) {}
  QXValue(int64_t i);
  QXValue(double d);
  // A string: short ones in place, longer ones in a document of their own.
  QXValue(std::string_view s);
  QXValue(const char* s) : QXValue(std::string_view(s)) {}
  QXValue(const std::string& s) : QXValue(std::string_view(s)) {}
  QXValue(const QXList& a);
  QXValue(const QXDict& o);
  QXValue(const QXValue& other);
  QXValue(QXValue&& other) noexcept;
  QXValue& operator=(QXValue other) noexcept;
  ~QXValue();

  Kind kind() const { return cell_.kind; }
  bool isNull() const { return kind() == Kind::Null; }
  // Booleans, integers and reals form the number family.
  bool isNumber() const;

  // Each answers the content when the value has that kind, else none.
  const bool* boolean() const { return kind() == Kind::Bool ? &cell_.boolean : nullptr; }
  const int64_t* integer() const { return kind() == Kind::Integer ? &cell_.integer : nullptr; }
  const double* real() const { return kind() == Kind::Real ? &cell_.real : nullptr; }
  // The bytes of a string, valid while the value (or its tree) lives.
  std::optional<std::string_view> string() const;
  QXList array() const;
  QXDict object() const;

  // The number family as a 64-bit integer: a real toward zero (saturating
  // beyond the 64-bit range, 0 for NaN), a boolean 1 or 0; 0 for anything else.
  int64_t asLong() const;
  // true for the boolean true and for an integer or real other than 0.
  bool asBool() const;

 private:
  friend class QXObject;
  friend class QXMember;
  friend class QXKeyList;
  friend class QXDocumentBuilder;
  // A value stored in a document as the builder laid it out; it owns nothing.
  explicit QXValue(const QXCell& stored) : cell_(stored) {}

  // Where a reference points.
  const char* target() const;
  // The bytes of a value known to be a string.
  std::string_view text() const;
  // Turns a copy of a value stored in a document into one that owns a
  // reference.
  void own(const QXValue& stored);
  // The document of a value that owns a reference.
  const void* document() const;

  QXCell cell_;
};
static_assert(sizeof(QXValue) == 16);

// A member of an object: its key and its value, valid while the tree lives.
class QXMember {
 public:
  std::string_view key() const { return key_->text(); }
  const QXValue& value() const { return *value_; }

 private:
  friend class QXMembers;
  QXMember(const QXValue* key, const QXValue* value) : key_(key), value_(value) {}

  const QXValue* key_;
  const QXValue* value_;
};

// The keys of objects, sorted by plain byte order; lies in a document.
class QXKeyList {
 public:
  size_t size() const { return size_; }
  const QXValue* keys() const { return reinterpret_cast<const QXValue*>(this + 1); }

 private:
  friend class QXDocumentBuilder;
  explicit QXKeyList(uint32_t size) : size_(size) {}

  uint64_t size_;
};

// The members of an object in key order, as a range of QXMember.
class QXMembers {
 public:
  class Iterator {
   public:
    QXMember operator*() const { return {key_, value_}; }
    Iterator& operator++() {
      ++key_;
      ++value_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return key_ == other.key_; }

   private:
    friend class QXMembers;
    Iterator(const QXValue* key, const QXValue* value) : key_(key), value_(value) {}
    const QXValue* key_;
    const QXValue* value_;
  };

  Iterator begin() const { return {keys_, values_}; }
  Iterator end() const { return {keys_ + size_, values_ + size_}; }
  QXMember operator[](size_t i) const { return {keys_ + i, values_ + i}; }
  size_t size() const { return size_; }

 private:
  friend class QXObject;
  QXMembers(const QXValue* keys, const QXValue* values, size_t size)
      : keys_(keys), values_(values), size_(size) {}

  const QXValue* keys_;
  const QXValue* values_;
  size_t size_;
};

// An object: each key once, kept sorted by plain byte order of the keys.
// Lives in a document, its values right behind it.
class QXObject {
 public:
  // The value under key, or nullptr.
  const QXValue* find(std::string_view key) const;
  QXMembers members() const { return {keyList().keys(), values(), size()}; }
  size_t size() const { return keyList().size(); }
  bool empty() const { return size() == 0; }
  const void* document() const { return reinterpret_cast<const char*>(this) + toDocument_; }

 private:
  friend class QXDocumentBuilder;
  QXObject(int64_t toDocument, int64_t toKeys) : toDocument_(toDocument), toKeys_(toKeys) {}
  const QXKeyList& keyList() const {
    return *reinterpret_cast<const QXKeyList*>(reinterpret_cast<const char*>(this) + toKeys_);
  }
  const QXValue* values() const { return reinterpret_cast<const QXValue*>(this + 1); }

  int64_t toDocument_;
  int64_t toKeys_;
};

// An array: its elements in order. Lives in a document, its elements right
// behind it.
class QXArray {
 public:
  const QXValue* begin() const { return reinterpret_cast<const QXValue*>(this + 1); }
  const QXValue* end() const { return begin() + size_; }
  const QXValue& operator[](size_t i) const { return begin()[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const void* document() const { return reinterpret_cast<const char*>(this) + toDocument_; }

 private:
  friend class QXDocumentBuilder;
  QXArray(int64_t toDocument, uint32_t size) : toDocument_(toDocument), size_(size) {}

  int64_t toDocument_;
  uint32_t size_;
};

// Typed getters: the value under key when it has the asked kind, else none,
// 0 or false. Asked of a missing object they answer as for a missing key.
std::optional<std::string_view> qxString(const QXDict& object, std::string_view key);
QXDict qxDict(const QXDict& object, std::string_view key);
QXList qxArray(const QXDict& object, std::string_view key);
int64_t qxLong(const QXDict& object, std::string_view key);
bool qxBool(const QXDict& object, std::string_view key);

// A key and its value, as given to QXMakeDict.
using QXField = std::pair<std::string_view, QXValue>;

// Makes an object or array of a new document from copies of the given
// members or elements; for a repeated key the later member wins.
QXDict QXMakeDict(std::span<const QXField> members);
QXDict QXMakeDict(std::initializer_list<QXField> members);
QXList QXMakeList(std::span<const QXValue> elements);
QXList QXMakeList(std::initializer_list<QXValue> elements);
