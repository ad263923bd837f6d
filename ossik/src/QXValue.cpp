#include "QXValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QXKeyOrder.h"

bool QXValue::isNumber() const {
  const Kind k = kind();
  return k == Kind::Bool || k == Kind::Integer || k == Kind::Real;
}

QXList QXValue::array() const {
  const QXList* list = std::get_if<QXList>(&v_);
  return list ? *list : nullptr;
}

QXDict QXValue::object() const {
  const QXDict* dict = std::get_if<QXDict>(&v_);
  return dict ? *dict : nullptr;
}

int64_t QXValue::asLong() const {
  if (const int64_t* i = integer()) return *i;
  if (const bool* b = boolean()) return *b ? 1 : 0;
  const double* d = real();
  if (!d || std::isnan(*d)) return 0;
  // Out-of-range reals saturate instead of overflowing the conversion.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (*d >= kLimit) return std::numeric_limits<int64_t>::max();
  if (*d < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(*d);
}

bool QXValue::asBool() const {
  if (const bool* b = boolean()) return *b;
  if (const int64_t* i = integer()) return *i != 0;
  if (const double* d = real()) return *d != 0;
  return false;
}

namespace {

using Member = QXObject::Member;

bool strictlySorted(const std::vector<Member>& members) {
  for (size_t i = 1; i < members.size(); ++i) {
    if (!(members[i - 1].first < members[i].first)) return false;
  }
  return true;
}

// Fills order with the places 0..count-1 of members sorted by key, keeping
// the original order among equal keys. Objects are small, so an insertion
// sort of the places does; large ones take a merge sort.
void sortPlaces(const Member* members, size_t count, std::vector<uint32_t>& order) {
  order.resize(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  const auto byKey = [members](uint32_t a, uint32_t b) {
    return members[a].first < members[b].first;
  };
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

}  // namespace

std::vector<Member> qx_members_in_key_order(Member* members, size_t count,
                                            std::vector<uint32_t>& order) {
  sortPlaces(members, count, order);
  std::vector<Member> sorted;
  sorted.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const bool repeated = i + 1 < count && members[order[i]].first == members[order[i + 1]].first;
    if (!repeated) sorted.push_back(std::move(members[order[i]]));
  }
  return sorted;
}

QXObject::QXObject(std::initializer_list<Member> members)
    : QXObject(std::vector<Member>(members)) {}

QXObject::QXObject(std::vector<Member> members) {
  if (strictlySorted(members)) {
    members_ = std::move(members);
  } else {
    std::vector<uint32_t> order;
    members_ = qx_members_in_key_order(members.data(), members.size(), order);
  }
}

const QXValue* QXObject::find(std::string_view key) const {
  const auto it = std::lower_bound(members_.begin(), members_.end(), key,
                                   [](const Member& m, std::string_view k) { return m.first < k; });
  return it != members_.end() && it->first == key ? &it->second : nullptr;
}

void QXObject::set(std::string key, QXValue value) {
  const auto it =
      std::lower_bound(members_.begin(), members_.end(), key,
                       [](const Member& m, const std::string& k) { return m.first < k; });
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    members_.emplace(it, std::move(key), std::move(value));
  }
}

namespace {

const QXValue* member(const QXDict& object, std::string_view key) {
  return object ? object->find(key) : nullptr;
}

}  // namespace

const std::string* qxString(const QXDict& object, std::string_view key) {
  const QXValue* v = member(object, key);
  return v ? v->string() : nullptr;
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
  return v ? v->asLong() : 0;
}

bool qxBool(const QXDict& object, std::string_view key) {
  const QXValue* v = member(object, key);
  return v && v->asBool();
}

QXDict QXMakeDict(std::initializer_list<QXObject::Member> members) {
  return std::make_shared<const QXObject>(members);
}

QXList QXMakeList(std::initializer_list<QXValue> elements) {
  return std::make_shared<const QXArray>(elements);
}
