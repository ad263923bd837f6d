// JSON values of the kit: null, a boolean, a signed 64-bit integer, a double,
// a UTF-8 string, an array or an object. Arrays and objects are immutable
// once made and shared by pointer, so copying a value or handing out a
// sub-object is cheap and a tree may be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class QXValue;
class QXObject;
using QXArray = std::vector<QXValue>;
using QXDict = std::shared_ptr<const QXObject>;  // none = nullptr
using QXList = std::shared_ptr<const QXArray>;   // none = nullptr

class QXValue {
 public:
  enum class Kind : uint8_t { Null, Bool, Integer, Real, String, Array, Object };

  QXValue() = default;  // null
  QXValue(std::nullptr_t) {}
  QXValue(bool b) : v_(b) {}
  QXValue(int i) : v_(int64_t{i}) {}
  QXValue(int64_t i) : v_(i) {}
  QXValue(double d) : v_(d) {}
  QXValue(std::string s) : v_(std::move(s)) {}
  QXValue(const char* s) : v_(std::string(s)) {}
  QXValue(QXList a) : v_(std::move(a)) {}
  QXValue(QXDict o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  // Booleans, integers and reals form the number family.
  bool isNumber() const;

  // Each answers the content when the value has that kind, else none.
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const int64_t* integer() const { return std::get_if<int64_t>(&v_); }
  const double* real() const { return std::get_if<double>(&v_); }
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  QXList array() const;
  QXDict object() const;

  // The number family as a 64-bit integer: a real toward zero (saturating
  // beyond the 64-bit range, 0 for NaN), a boolean 1 or 0; 0 for anything else.
  int64_t asLong() const;
  // true for the boolean true and for an integer or real other than 0.
  bool asBool() const;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, QXList, QXDict> v_;
};

// An object: each key once, kept sorted by plain byte order of the keys.
class QXObject {
 public:
  using Member = std::pair<std::string, QXValue>;

  QXObject() = default;
  QXObject(std::initializer_list<Member> members);
  // Takes members in any order; for a repeated key the later one wins.
  explicit QXObject(std::vector<Member> members);

  // The value under key, or nullptr.
  const QXValue* find(std::string_view key) const;
  // Sets or replaces the value under key.
  void set(std::string key, QXValue value);

  const std::vector<Member>& members() const { return members_; }
  size_t size() const { return members_.size(); }

 private:
  std::vector<Member> members_;
};

// Typed getters: the value under key when it has the asked kind, else none,
// 0 or false. Asked of a missing object they answer as for a missing key.
const std::string* qxString(const QXDict& object, std::string_view key);
QXDict qxDict(const QXDict& object, std::string_view key);
QXList qxArray(const QXDict& object, std::string_view key);
int64_t qxLong(const QXDict& object, std::string_view key);
bool qxBool(const QXDict& object, std::string_view key);

// Makes a shared object or array from the given members or elements.
QXDict QXMakeDict(std::initializer_list<QXObject::Member> members);
QXList QXMakeList(std::initializer_list<QXValue> elements);
