#include <charconv>

#include "QXJSON.h"

namespace {

// "%.17g" and "%lld" texts are at most 24 and 20 bytes long.
constexpr size_t kNumberBuffer = 32;

using Byte = unsigned char;

void write_value(std::string& out, const QXValue& value);

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const Byte c = static_cast<Byte>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          // "\u%04x" for the other control bytes, the zero byte included.
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(escape, sizeof escape);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Numbers are formatted as printf's "%lld" and "%.17g" format them in the C
// locale, whatever the process locale is.
template <typename Number, typename... Format>
void writeNumber(std::string& out, Number number, Format... format) {
  char text[kNumberBuffer];
  const auto result = std::to_chars(text, text + sizeof text, number, format...);
  out.append(text, result.ptr);
}

void writeArray(std::string& out, const QXArray& array) {
  out += '[';
  for (const QXValue& element : array) {
    if (&element != array.begin()) out += ',';
    write_value(out, element);
  }
  out += ']';
}

// Members are kept sorted by key, so they are written in order.
void writeObject(std::string& out, const QXObject& object) {
  out += '{';
  bool first = true;
  for (const QXMember& member : object.members()) {
    if (!first) out += ',';
    first = false;
    write_string(out, member.key());
    out += ':';
    write_value(out, member.value());
  }
  out += '}';
}

void write_value(std::string& out, const QXValue& value) {
  if (const auto s = value.string()) {
    write_string(out, *s);
  } else if (const bool* b = value.boolean()) {
    out += *b ? "true" : "false";
  } else if (const double* d = value.real()) {
    writeNumber(out, *d, std::chars_format::general, 17);
  } else if (const int64_t* i = value.integer()) {
    writeNumber(out, *i);
  } else if (const QXList list = value.array()) {
    writeArray(out, *list);
  } else if (const QXDict dict = value.object()) {
    writeObject(out, *dict);
  } else {
    out += "null";
  }
}

}  // namespace

std::string QXJSON::dataWithObject(const QXValue& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string QXJSON::stringify(const QXValue& value) { return QXJSON::dataWithObject(value); }
