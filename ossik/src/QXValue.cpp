/*
 * Makes, copies and reads JSON values whose larger contents lie in reference-counted documents. A
 * value marked kOwns holds one reference and gives it back in its destructor; a value stored
 * inside a document owns nothing and finds larger content by a distance from its own address.
 * Copying or moving such a stored reference therefore yields an owning value. The typed getters
 * look a key up by binary search and then convert, while the makers copy their input through a
 * builder into a new document.
 */
#include "QXValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "QXDocument.h"

QXValue::QXValue(bool b) {
  cell_.kind = Kind::Bool;
  cell_.boolean = b;
}

QXValue::QXValue(int64_t i) {
  cell_.kind = Kind::Integer;
  cell_.integer = i;
}

QXValue::QXValue(double d) {
  cell_.kind = Kind::Real;
  cell_.real = d;
}

QXValue::QXValue(std::string_view s) {
  cell_.kind = Kind::String;
  cell_.size = static_cast<uint32_t>(s.size());
  // The limit is inclusive: 8 bytes stay in the cell, 9 go to the heap.
  if (s.size() <= QXCell::kShortText) {
    cell_.flags = QXCell::kShort;
    s.copy(cell_.text, s.size());
  } else {
    cell_.flags = QXCell::kOwns;
    cell_.address = qx_document_text(s);
  }
}

QXValue::QXValue(const QXList& a) {
  // A null handle leaves the cell as it was initialised, so the value is JSON null.
  if (!a) return;
  cell_.kind = Kind::Array;
  cell_.size = static_cast<uint32_t>(a->size());
  cell_.flags = QXCell::kOwns;
  cell_.address = reinterpret_cast<const char*>(a.get());
  // The raw address keeps nothing alive; this reference does, and the destructor releases it.
  qx_document_retain(a->document());
}

QXValue::QXValue(const QXDict& o) {
  if (!o) return;
  cell_.kind = Kind::Object;
  cell_.size = static_cast<uint32_t>(o->size());
  cell_.flags = QXCell::kOwns;
  cell_.address = reinterpret_cast<const char*>(o.get());
  qx_document_retain(o->document());
}

// A copy held outside a document owns a reference: to the same document
// for an array or object, to a document of its own for a longer string.
QXValue::QXValue(const QXValue& other) : cell_(other.cell_) {
  if (cell_.flags & QXCell::kOwns)
    qx_document_retain(document());
  else if (cell_.isReference())
    own(other);
}

// An owner hands over its reference and becomes null, so its destructor releases nothing. A stored
// reference cannot be handed over, since its distance counts from its own place; it is copied and
// the source stays intact.
QXValue::QXValue(QXValue&& other) noexcept : cell_(other.cell_) {
  if (cell_.flags & QXCell::kOwns)
    other.cell_ = QXCell();
  else if (cell_.isReference())
    own(other);
}

// The parameter is already a separate value, so after the swap its destructor releases what this
// value held before, and self-assignment is harmless.
QXValue& QXValue::operator=(QXValue other) noexcept {
  std::swap(cell_, other.cell_);
  return *this;
}

QXValue::~QXValue() {
  if (cell_.flags & QXCell::kOwns) qx_document_release(document());
}

// The distance copied into cell_ would count from the wrong address here, so the content is
// located through stored. For arrays and objects the address must be set before document() reads
// it.
void QXValue::own(const QXValue& stored) {
  cell_.flags = QXCell::kOwns;
  if (kind() == Kind::String) {
    cell_.address = qx_document_text(stored.text());
  } else {
    cell_.address = stored.target();
    qx_document_retain(document());
  }
}

const void* QXValue::document() const {
  if (kind() == Kind::String) return qx_document_of_text(cell_.address);
  if (kind() == Kind::Array) return reinterpret_cast<const QXArray*>(cell_.address)->document();
  return reinterpret_cast<const QXObject*>(cell_.address)->document();
}

const char* QXValue::target() const {
  if (cell_.flags & QXCell::kOwns) return cell_.address;
  // A value at address 1000 with where 48 refers to address 1048.
  return reinterpret_cast<const char*>(this) + cell_.where;
}

std::string_view QXValue::text() const {
  if (cell_.flags & QXCell::kShort) return {cell_.text, cell_.size};
  return {target(), cell_.size};
}

bool QXValue::isNumber() const {
  const Kind k = kind();
  return k == Kind::Bool || k == Kind::Integer || k == Kind::Real;
}

std::optional<std::string_view> QXValue::string() const {
  if (kind() != Kind::String) return std::nullopt;
  return text();
}

QXList QXValue::array() const {
  if (kind() != Kind::Array) return nullptr;
  // The handle takes a reference of its own, so it may outlive this value.
  return QXList(reinterpret_cast<const QXArray*>(target()));
}

QXDict QXValue::object() const {
  if (kind() != Kind::Object) return nullptr;
  return QXDict(reinterpret_cast<const QXObject*>(target()));
}

int64_t QXValue::asLong() const {
  if (const int64_t* i = integer()) return *i;
  if (const bool* b = boolean()) return *b ? 1 : 0;
  const double* d = real();
  if (!d || std::isnan(*d)) return 0;
  // Out-of-range reals saturate instead of overflowing the conversion.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // 2^63 is exact as a double but one more than the largest int64_t, hence >= here. -2^63 does
  // fit, hence the strict < below. A real of -2.7 passes both tests and gives -2.
  if (*d >= kLimit) return std::numeric_limits<int64_t>::max();
  if (*d < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(*d);
}

bool QXValue::asBool() const {
  if (const bool* b = boolean()) return *b;
  if (const int64_t* i = integer()) return *i != 0;
  // NaN is unequal to 0 and so counts as true, although asLong turns it into 0.
  if (const double* d = real()) return *d != 0;
  return false;
}

const QXValue* QXObject::find(std::string_view key) const {
  const QXValue* keys = keyList().keys();
  const QXValue* end = keys + size();
  // The search relies on the keys being sorted by the same byte order that < uses here. Keys and
  // values run in parallel, so a match at keys[2] answers values()[2].
  const QXValue* it = std::lower_bound(
      keys, end, key, [](const QXValue& k, std::string_view wanted) { return k.text() < wanted; });
  return it != end && it->text() == key ? &values()[it - keys] : nullptr;
}

namespace {

const QXValue* member(const QXDict& object, std::string_view key) {
  return object ? object->find(key) : nullptr;
}

}  // namespace

std::optional<std::string_view> qxString(const QXDict& object, std::string_view key) {
  const QXValue* v = member(object, key);
  return v ? v->string() : std::nullopt;
}

QXDict qxDict(const QXDict& object, std::string_view key) {
  const QXValue* v = member(object, key);
  return v ? v->object() : nullptr;
}

QXList qxArray(const QXDict& object, std::string_view key) {
  const QXValue* v = member(object, key);
  return v ? v->array() : nullptr;
}

int64_t qxLong(const QXDict& object, std::string_view key) {
  const QXValue* v = member(object, key);
  // A real 3.9 gives 3, a string "12" gives 0.
  return v ? v->asLong() : 0;
}

bool qxBool(const QXDict& object, std::string_view key) {
  const QXValue* v = member(object, key);
  return v && v->asBool();
}

namespace {

constexpr size_t kSmallDocument = 256;

}  // namespace

QXDict QXMakeDict(std::span<const QXField> members) {
  QXDocumentBuilder builder(kSmallDocument);
  std::vector<QXPendingMember> pending;
  pending.reserve(members.size());
  for (const auto& [key, value] : members)
    pending.push_back({builder.key(key, true), builder.copy(value)});
  std::vector<uint32_t> order;
  // The returned handle holds its own reference, so the document survives the temporary that
  // finish returns.
  return builder.finish(builder.object(pending.data(), pending.size(), order)).object();
}

QXDict QXMakeDict(std::initializer_list<QXField> members) {
  return QXMakeDict(std::span<const QXField>(members.begin(), members.size()));
}

QXList QXMakeList(std::span<const QXValue> elements) {
  QXDocumentBuilder builder(kSmallDocument);
  std::vector<QXCell> cells;
  cells.reserve(elements.size());
  // Each element becomes a cell first, as the builder takes the array as one contiguous run.
  for (const QXValue& element : elements) cells.push_back(builder.copy(element));
  return builder.finish(builder.array(cells.data(), cells.size())).array();
}

QXList QXMakeList(std::initializer_list<QXValue> elements) {
  return QXMakeList(std::span<const QXValue>(elements.begin(), elements.size()));
}
