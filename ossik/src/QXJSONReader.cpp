#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "QXJSON.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QXDocument.h"
#include "QXText.h"

namespace {

constexpr int kMaxDepth = 64;
constexpr size_t kNumberBuffer = 64;  // number texts are at most 63 bytes long

using Byte = unsigned char;

struct Reader {
  // A whole text of size bytes at start, or the first size bytes of a feed's.
  Reader(const Byte* text, size_t size, QXJSONFeed* textFeed, size_t expectedSize)
      : start(text),
        p(text),
        end(text + size),
        feed(textFeed),
        final(textFeed == nullptr),
        document(expected(expectedSize), textFeed == nullptr) {}
  // The tree of a package index takes less than one and a half times its
  // text; twice as much seldom has to grow, and what is not used is given
  // back when the tree is finished. Only a whole text's size is known well
  // enough for huge pages.
  static size_t expected(size_t size) { return size * 2; }

  const Byte* start;
  const Byte* p;
  const Byte* end;  // of the bytes there so far
  QXJSONFeed* feed;
  bool final;  // whether end is the end of the whole text
  int depth = 0;
  std::optional<std::string> error;
  // Where the tree is laid out as it is read.
  QXDocumentBuilder document;
  // Scratch stacks shared by every nesting level: an array's elements and an
  // object's members gather here until the document takes them.
  std::vector<QXCell> elements;
  std::vector<QXPendingMember> members;
  // Where strings with escapes are decoded before they are copied out.
  std::string unescaped;
  // The key order of the object being finished, as places in members.
  std::vector<uint32_t> order;
};

// Waits for more of a feed's text. Answers false, and marks the text final,
// when none comes. Kept out of line: the reading loops only call it at the
// end of the bytes there.
[[gnu::noinline, gnu::cold]] bool more(Reader& r) {
  if (r.final) return false;
  const size_t there = static_cast<size_t>(r.end - r.start);
  const size_t now = r.feed->more(there);
  r.end = r.start + now;
  r.final = now <= there;
  return !r.final;
}

// Whether n bytes from r.p are there, waiting for them while a feed's text
// may still bring them.
bool have(Reader& r, size_t n) {
  while (static_cast<size_t>(r.end - r.p) < n)
    if (!more(r)) return false;
  return true;
}

bool fail(Reader& r, std::string message) {
  if (!r.error) r.error = std::move(message);
  return false;
}

bool failUnexpected(Reader& r, Byte byte) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "unexpected '%c'", byte);
  return fail(r, std::string(text, static_cast<size_t>(n)));
}

void skip_ws(Reader& r) {
  do {
    while (r.p < r.end && (*r.p == ' ' || *r.p == '\t' || *r.p == '\n' || *r.p == '\r')) ++r.p;
  } while (r.p == r.end && more(r));
}

// The value of four hexadecimal digits at p, or -1.
int hex4(const Byte* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = qx_hex_digit(static_cast<char>(p[i]));
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The offset of the first quote, backslash or byte from 0x80 up among the 16
// bytes at p, or 16 when there is none.
#if defined(__SSE2__)
int firstStop16(const Byte* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quotes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  // movemask takes bit 7 of each byte, so the bytes themselves flag 0x80 and up.
  const int stops = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quotes, backslashes), bytes));
  return stops ? std::countr_zero(static_cast<unsigned>(stops)) : 16;
}
#endif

// Steps over string bytes that are neither a quote nor a backslash, sixteen at
// a time while they are ASCII, checking multi-byte UTF-8 sequences on the way.
// Answers where it stopped (a quote, a backslash or end); clears *utf8 when a
// byte is not part of well-formed UTF-8. Unless end is final it also stops
// before a sequence that the next bytes may complete.
const Byte* scanPlain(const Byte* p, const Byte* end, bool final, bool* utf8) {
  for (;;) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      const int offset = firstStop16(p);
      p += offset;
      if (offset < 16) break;
    }
#endif
    while (p < end && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    if (p == end || *p < 0x80) return p;
    if (!final && end - p < 4) return p;
    const size_t n = qx_utf8_sequence(p, end);
    if (n == 0) *utf8 = false;
    p += n ? n : 1;
  }
}

// Steps r.p over string bytes that are neither a quote nor a backslash,
// waiting for more of a feed's text; stops on a quote, a backslash or the end
// of the whole text.
void scanString(Reader& r, bool* utf8) {
  r.p = scanPlain(r.p, r.end, r.final, utf8);
  while (r.p < r.end ? *r.p != '"' && *r.p != '\\' : !r.final) {
    more(r);
    r.p = scanPlain(r.p, r.end, r.final, utf8);
  }
}

// A Unicode escape; r.p is on the byte after the u. A surrogate pair makes one
// code point; a lone surrogate becomes U+FFFD.
bool readUnicodeEscape(Reader& r, std::string& out) {
  const int h = have(r, 4) ? hex4(r.p) : -1;
  if (h < 0) return fail(r, "a bad \\u escape");
  r.p += 4;
  uint32_t cp = static_cast<uint32_t>(h);
  if (h >= 0xD800 && h <= 0xDBFF && have(r, 6) && r.p[0] == '\\' && r.p[1] == 'u') {
    const int lo = hex4(r.p + 2);
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
      cp = 0x10000 + ((static_cast<uint32_t>(h) - 0xD800) << 10) +
           (static_cast<uint32_t>(lo) - 0xDC00);
      r.p += 6;
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  qx_append_utf8(out, cp);
  return true;
}

// One escape; r.p is on the byte after the backslash (r.p < r.end).
bool readEscape(Reader& r, std::string& out) {
  const Byte c = *r.p++;
  switch (c) {
    case '"':
    case '/':
    case '\\':
      out += static_cast<char>(c);
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      return readUnicodeEscape(r, out);
    default:
      return fail(r, "a bad escape");
  }
}

bool failNotUtf8(Reader& r) { return fail(r, "a string is not UTF-8"); }

// The rest of a string from its first backslash (r.p); start is the byte
// after the opening quote. Decodes into the reader's buffer.
std::string_view readEscapedString(Reader& r, const Byte* start, bool utf8) {
  std::string& text = r.unescaped;
  text.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(r.p - start));
  for (;;) {
    ++r.p;  // the backslash
    if (!have(r, 1)) {
      fail(r, "a string does not end");
      return {};
    }
    if (!readEscape(r, text)) return {};
    const Byte* plain = r.p;
    scanString(r, &utf8);
    text.append(reinterpret_cast<const char*>(plain), static_cast<size_t>(r.p - plain));
    if (r.p == r.end) {
      fail(r, "a string does not end");
      return {};
    }
    if (*r.p == '"') break;
  }
  ++r.p;
  if (!utf8) failNotUtf8(r);
  return text;
}

// A string; r.p is on the opening quote. Answers its bytes, which lie in the
// text itself or, when it has escapes, in the reader's buffer until the next
// string is read. On failure the error is set.
std::string_view read_string(Reader& r) {
  const Byte* start = ++r.p;
  bool utf8 = true;
  scanString(r, &utf8);
  if (r.p == r.end) {
    fail(r, "a string does not end");
    return {};
  }
  if (*r.p == '\\') return readEscapedString(r, start, utf8);
  ++r.p;
  if (!utf8) failNotUtf8(r);
  return std::string_view(reinterpret_cast<const char*>(start),
                          static_cast<size_t>(r.p - 1 - start));
}

bool read_word(Reader& r, std::string_view word) {
  if (!have(r, word.size())) return false;
  if (std::memcmp(r.p, word.data(), word.size()) != 0) return false;
  r.p += word.size();
  return true;
}

bool isNumberByte(Byte c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// A whole number text of at most 18 bytes, read as strtoll reads it: an
// optional minus, then the digits up to the first other byte (none gives 0).
// Eighteen bytes never overflow 64 bits.
int64_t wholeNumber(const Byte* text, size_t length) {
  size_t i = text[0] == '-' ? 1 : 0;
  const bool negative = i == 1;
  int64_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

// The value strtod gives for a text too large or too small for a double:
// infinity when its decimal magnitude is positive, else zero, with its sign.
double outOfRangeReal(const char* text, const char* stop) {
  const bool negative = *text == '-';
  const char* p = text + (negative ? 1 : 0);
  long magnitude = 0;  // the value is 0.ddd times ten to this, before the exponent
  bool significant = false;
  bool afterPoint = false;
  for (; p < stop && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      afterPoint = true;
    } else if (!afterPoint) {
      significant = significant || *p != '0';
      if (significant) ++magnitude;
    } else if (!significant) {
      significant = *p != '0';
      if (!significant) --magnitude;
    }
  }
  long exponent = 0;
  if (p < stop) {
    ++p;
    const bool negativeExponent = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < stop; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 100000L);
    if (negativeExponent) exponent = -exponent;
  }
  const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

// Any other number text, read as strtod reads it in the C locale: the longest
// decimal prefix, correctly rounded; no usable prefix gives 0.
double realNumber(const Byte* text, size_t length) {
  const char* begin = reinterpret_cast<const char*>(text);
  double value = 0;
  const auto [stop, ec] = std::from_chars(begin, begin + length, value);
  if (ec == std::errc::invalid_argument) return 0;
  if (ec == std::errc::result_out_of_range) return outOfRangeReal(begin, stop);
  return value;
}

// Each read step answers the value it read, or null with the error set.
QXCell failed(Reader& r, std::string message) {
  fail(r, std::move(message));
  return QXCell();
}

QXCell integerCell(int64_t value) {
  QXCell cell;
  cell.kind = QXCell::Integer;
  cell.integer = value;
  return cell;
}

QXCell realCell(double value) {
  QXCell cell;
  cell.kind = QXCell::Real;
  cell.real = value;
  return cell;
}

QXCell booleanCell(bool value) {
  QXCell cell;
  cell.kind = QXCell::Bool;
  cell.boolean = value;
  return cell;
}

QXCell readNumber(Reader& r) {
  const Byte* start = r.p;
  if (*r.p == '-') ++r.p;
  bool whole = true;
  do {
    while (r.p < r.end && isNumberByte(*r.p)) {
      if (*r.p == '.' || *r.p == 'e' || *r.p == 'E') whole = false;
      ++r.p;
    }
  } while (r.p == r.end && more(r));
  const size_t length = static_cast<size_t>(r.p - start);
  if (length < 1 || length >= kNumberBuffer) return failed(r, "a bad number");
  if (whole && length <= 18) return integerCell(wholeNumber(start, length));
  return realCell(realNumber(start, length));
}

QXCell read_value(Reader& r);

QXCell readArray(Reader& r) {
  ++r.p;
  skip_ws(r);
  if (r.p < r.end && *r.p == ']') {
    ++r.p;
    return r.document.array(nullptr, 0);
  }
  const size_t base = r.elements.size();
  for (;;) {
    r.elements.push_back(read_value(r));
    if (r.error) return QXCell();
    skip_ws(r);
    if (r.p == r.end) return failed(r, "an array is not closed");
    const Byte c = *r.p++;
    if (c == ']') break;
    if (c != ',') return failed(r, "an array is not closed");
  }
  const QXCell list = r.document.array(&r.elements[base], r.elements.size() - base);
  r.elements.resize(base);
  return list;
}

// One key and its value, gathered on the reader's member stack.
bool readMember(Reader& r) {
  skip_ws(r);
  if (r.p == r.end || *r.p != '"') return fail(r, "an object key is not a string");
  const std::string_view key = read_string(r);
  if (r.error) return false;
  // The key is gathered in its place; the value follows once read, as
  // reading it may move the stack. A key read from the text itself stays
  // there; one with escapes lies in the buffer, which the next string
  // overwrites.
  const size_t slot = r.members.size();
  r.members.push_back({r.document.key(key, key.data() != r.unescaped.data()), QXCell()});
  skip_ws(r);
  if (r.p == r.end || *r.p != ':') return fail(r, "an object misses a colon");
  ++r.p;
  const QXCell value = read_value(r);
  if (r.error) return false;
  r.members[slot].value = value;
  return true;
}

// Lays out the members gathered from base on as an object.
QXCell takeObject(Reader& r, size_t base) {
  const QXCell object = r.document.object(&r.members[base], r.members.size() - base, r.order);
  r.members.resize(base);
  return object;
}

QXCell readObject(Reader& r) {
  ++r.p;
  skip_ws(r);
  if (r.p < r.end && *r.p == '}') {
    ++r.p;
    return r.document.object(nullptr, 0, r.order);
  }
  const size_t base = r.members.size();
  for (;;) {
    if (!readMember(r)) return QXCell();
    skip_ws(r);
    if (r.p == r.end) return failed(r, "an object is not closed");
    const Byte c = *r.p++;
    if (c == '}') break;
    if (c != ',') return failed(r, "an object is not closed");
  }
  return takeObject(r, base);
}

QXCell readScalarWord(Reader& r) {
  const Byte c = *r.p;
  if (c == 't' && read_word(r, "true")) return booleanCell(true);
  if (c == 'f' && read_word(r, "false")) return booleanCell(false);
  if (c == 'n' && read_word(r, "null")) return QXCell();
  failUnexpected(r, c);
  return QXCell();
}

QXCell readByFirstByte(Reader& r) {
  const Byte c = *r.p;
  if (c == '"') return r.document.text(read_string(r));
  if (c == '-' || (c >= '0' && c <= '9')) return readNumber(r);
  if (c == '[') return readArray(r);
  if (c == '{') return readObject(r);
  return readScalarWord(r);
}

// One value of any kind. Every value, scalars included, is one nesting level.
QXCell read_value(Reader& r) {
  skip_ws(r);
  if (r.p == r.end) return failed(r, "the text ends early");
  if (++r.depth > kMaxDepth) return failed(r, "too deep");
  const QXCell value = readByFirstByte(r);
  --r.depth;
  return value;
}

// Reads the one value of the text and checks that nothing but white space
// follows it.
std::optional<QXValue> readDocument(Reader& r, std::string* error) {
  if (have(r, 3) && std::memcmp(r.p, "\xEF\xBB\xBF", 3) == 0) r.p += 3;
  const QXCell value = read_value(r);
  if (!r.error) {
    skip_ws(r);
    if (r.p == r.end) return r.document.finish(value);
    fail(r, "text after the value");
  }
  if (error) *error = r.error.value_or("not JSON");
  return std::nullopt;
}

}  // namespace

std::optional<QXValue> QXJSON::parse(std::string_view data, std::string* error) {
  // A document counts string lengths and sizes in 32 bits, which holds
  // every text below 4 GiB.
  if (data.size() > UINT32_MAX) {
    if (error) *error = "not JSON";
    return std::nullopt;
  }
  Reader r(reinterpret_cast<const Byte*>(data.data()), data.size(), nullptr, data.size());
  return readDocument(r, error);
}

std::optional<QXValue> QXJSON::parse(QXJSONFeed& feed, std::string* error) {
  Reader r(reinterpret_cast<const Byte*>(feed.data()), 0, &feed, feed.expectedSize());
  return readDocument(r, error);
}
