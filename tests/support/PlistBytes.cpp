/*
 * Writes property lists byte by byte, so that a test can choose nesting and references freely.
 * Each object builder gives the bytes of one object, which names others by their index in the list
 * later handed to binaryPlist. Those numbers are not checked, so loops and shared children are
 * possible. binaryPlist joins the objects and adds the header, the offset table and the trailer.
 */
#include "PlistBytes.h"

namespace {

// Fixed however few objects there are; the trailer repeats it so that a reader knows how to step
// through the numbers.
constexpr int kWidth = 4;  // of references and offsets

void appendBigEndian(std::string& out, uint64_t value, int width) {
  // The highest byte goes first: 0x0102 at width 4 becomes 00 00 01 02.
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

// A marker of kind (high four bits) with count, inline or as an integer.
std::string marker(unsigned kind, size_t count) {
  std::string out;
  // The low four bits hold counts up to 14, and 15 says that an integer follows. An array of 3
  // starts with A3, one of 20 with AF 13 and then 20 in eight bytes.
  if (count < 15) {
    out += static_cast<char>(kind << 4 | count);
  } else {
    out += static_cast<char>(kind << 4 | 0x0F);
    out += static_cast<char>(0x13);  // an integer of 8 bytes
    appendBigEndian(out, count, 8);
  }
  return out;
}

const char* const kKeys[] = {"CFBundleIdentifier", "CFBundleShortVersionString", "Deep"};

}  // namespace

std::string deepXMLInfo(size_t levels) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.editor</string>
<key>CFBundleShortVersionString</key><string>1.0</string>
<key>Deep</key>)";
  for (size_t i = 0; i < levels; ++i) xml += "<array>";
  xml += "<string>x</string>";
  for (size_t i = 0; i < levels; ++i) xml += "</array>";
  return xml + "</dict></plist>\n";
}

std::string deepBinaryInfo(size_t levels) {
  // 0 the dictionary, 1-3 its keys, 4-5 two values, 6 the first of the arrays.
  std::vector<std::string> objects = {binaryDictionary({{1, 4}, {2, 5}, {3, 6}})};
  // The order of these pushes must match the numbers used in the dictionary: keys at 1 to 3, then
  // values at 4 and 5.
  for (const char* key : kKeys) objects.push_back(binaryString(key));
  objects.push_back(binaryString("org.example.editor"));
  objects.push_back(binaryString("1.0"));
  // size() is read before the push, so it is the new array's own number and the reference points
  // at the object after it. With 2 levels, 6 holds 7, 7 holds 8, and 8 is the string; with 0
  // levels, 6 is the string.
  for (size_t i = 0; i < levels; ++i) objects.push_back(binaryArray({objects.size() + 1}));
  objects.push_back(binaryString("x"));
  return binaryPlist(objects);
}

std::string binaryArray(const std::vector<size_t>& refs) {
  std::string out = marker(0xA, refs.size());
  for (size_t ref : refs) appendBigEndian(out, ref, kWidth);
  return out;
}

std::string binaryDictionary(const std::vector<std::pair<size_t, size_t>>& entries) {
  std::string out = marker(0xD, entries.size());
  // The format wants all key references first and then all value references in the same order,
  // hence two loops.
  for (const auto& entry : entries) appendBigEndian(out, entry.first, kWidth);
  for (const auto& entry : entries) appendBigEndian(out, entry.second, kWidth);
  return out;
}

std::string binaryString(const std::string& text) { return marker(0x5, text.size()) + text; }

std::string binaryPlist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const auto& object : objects) {
    // Offsets count from the start of the file, so the first object is at 8, after the header.
    offsets.push_back(out.size());
    out += object;
  }
  const size_t table = out.size();
  for (size_t offset : offsets) appendBigEndian(out, offset, kWidth);
  // The trailer is 32 bytes: six unused, the two widths, then the object count, the top object's
  // number and the table's offset in eight bytes each.
  out += std::string(6, '\0');
  out += static_cast<char>(kWidth);
  out += static_cast<char>(kWidth);
  appendBigEndian(out, objects.size(), 8);
  appendBigEndian(out, 0, 8);
  appendBigEndian(out, table, 8);
  return out;
}
