#include "QXPlistBounds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qxplist {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr size_t kTrailerSize = 32;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A tag body that no reader can end anywhere but at its first ">": no "<"
// in it, and no ">" that a reader honouring quotes would skip.
bool plainTagBody(std::string_view body) {
  return body.find('<') == std::string_view::npos &&
         std::count(body.begin(), body.end(), '"') % 2 == 0 &&
         std::count(body.begin(), body.end(), '\'') % 2 == 0;
}

// Walks XML tag by tag, keeping the names of the open elements. Each step
// answers the position after the construct at `at`, or none to refuse.
class XMLScan {
 public:
  explicit XMLScan(std::string_view bytes) : bytes_(bytes) {}

  std::optional<size_t> depth() {
    for (size_t at = bytes_.find('<'); at != std::string_view::npos; at = bytes_.find('<', at)) {
      const auto next = step(at);
      if (!next) return std::nullopt;
      at = *next;
    }
    return deepest_;
  }

 private:
  std::optional<size_t> step(size_t at);
  std::optional<size_t> comment(size_t at) const;
  std::optional<size_t> cdata(size_t at) const;
  std::optional<size_t> instruction(size_t at) const;
  std::optional<size_t> declaration(size_t at) const;
  std::optional<size_t> closeTag(size_t at);
  std::optional<size_t> openTag(size_t at);

  bool startsWith(size_t at, std::string_view text) const {
    return bytes_.substr(at).starts_with(text);
  }

  std::string_view bytes_;
  std::vector<std::string_view> open_;
  size_t deepest_ = 0;
};

std::optional<size_t> XMLScan::step(size_t at) {
  if (startsWith(at, "<!--")) return comment(at);
  if (startsWith(at, "<![CDATA[")) return cdata(at);
  if (startsWith(at, "<?")) return instruction(at);
  if (startsWith(at, "<!")) return declaration(at);
  if (startsWith(at, "</")) return closeTag(at);
  return openTag(at);
}

// "<!--" up to the first "--", which must be followed by ">". A body that
// starts with ">" or "->" could also end at once.
std::optional<size_t> XMLScan::comment(size_t at) const {
  const size_t body = at + 4;
  if (startsWith(body, ">") || startsWith(body, "->")) return std::nullopt;
  const size_t dashes = bytes_.find("--", body);
  if (dashes == std::string_view::npos || !startsWith(dashes + 2, ">")) return std::nullopt;
  return dashes + 3;
}

// "<![CDATA[" up to "]]>", with no other ">" inside.
std::optional<size_t> XMLScan::cdata(size_t at) const {
  const size_t body = at + 9;
  const size_t end = bytes_.find("]]>", body);
  if (end == std::string_view::npos ||
      bytes_.substr(body, end - body).find('>') != std::string_view::npos)
    return std::nullopt;
  return end + 3;
}

// "<?" up to the first ">", which must follow a "?" of the body.
std::optional<size_t> XMLScan::instruction(size_t at) const {
  const size_t end = bytes_.find('>', at + 2);
  if (end == std::string_view::npos || end < at + 3 || bytes_[end - 1] != '?') return std::nullopt;
  return end + 1;
}

// "<!DOCTYPE ...>" up to the first ">"; a reader would end one with an
// internal subset elsewhere.
std::optional<size_t> XMLScan::declaration(size_t at) const {
  const size_t end = bytes_.find('>', at + 2);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view body = bytes_.substr(at + 2, end - at - 2);
  if (body.find('[') != std::string_view::npos || !plainTagBody(body)) return std::nullopt;
  return end + 1;
}

// "</name>" (space allowed before ">") closes the innermost open element.
std::optional<size_t> XMLScan::closeTag(size_t at) {
  const size_t end = bytes_.find('>', at + 2);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view name = bytes_.substr(at + 2, end - at - 2);
  while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
  if (open_.empty() || open_.back() != name) return std::nullopt;
  open_.pop_back();
  return end + 1;
}

// "<name attributes>" opens an element, "<name attributes/>" is one.
std::optional<size_t> XMLScan::openTag(size_t at) {
  const size_t end = bytes_.find('>', at + 1);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view body = bytes_.substr(at + 1, end - at - 1);
  const std::string_view name = body.substr(0, body.find_first_of(" \t\r\n/"));
  if (name.empty() || !plainTagBody(body)) return std::nullopt;
  if (!body.ends_with('/')) {
    open_.push_back(name);
    deepest_ = std::max(deepest_, open_.size());
    if (open_.size() > kDeepestNesting) return std::nullopt;
  }
  return end + 1;
}

uint64_t bigEndian(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool isIntegerWidth(uint64_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// An object's marker taken apart: its kind (the high four bits), its count
// of elements, bytes or characters, and where its contents begin.
struct Marker {
  unsigned kind = 0;
  uint64_t count = 0;
  size_t at = 0;
};

// The references an object holds: `count` of them from `at` on, the first
// `keys` of them a dictionary's keys; none for a leaf.
struct References {
  size_t at = 0;
  size_t count = 0;
  size_t keys = 0;
};

// Walks a binary list's objects from the top one, depth first with a stack
// of its own. Each object's depth and expanded node count are kept once
// found, so an object named from many places is walked once.
class BinaryScan {
 public:
  explicit BinaryScan(std::string_view bytes) : bytes_(bytes), end_(bytes.size() - kTrailerSize) {}

  std::optional<size_t> depth();

 private:
  struct Frame {
    size_t object;
    References refs;
    size_t next = 0;
    size_t deepestChild = 0;
    size_t nodes = 1;
  };
  static constexpr uint16_t kOnPath = UINT16_MAX;

  bool readTrailer();
  std::optional<Marker> markerOf(size_t object) const;
  std::optional<References> referencesOf(size_t object) const;
  bool plainKey(size_t object);
  bool enter(size_t object, std::vector<Frame>& path);
  void account(Frame& parent, size_t child) const;

  std::string_view bytes_;
  size_t end_;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  size_t objects_ = 0;
  size_t top_ = 0;
  size_t table_ = 0;
  std::vector<uint16_t> depth_;  // 0: not walked yet
  std::vector<uint32_t> nodes_;  // at most kMostNodes + 1
  std::vector<bool> plainKeys_;  // objects already found to be plain keys
};

bool BinaryScan::readTrailer() {
  const uint64_t offsetSize = static_cast<unsigned char>(bytes_[end_ + 6]);
  const uint64_t refSize = static_cast<unsigned char>(bytes_[end_ + 7]);
  const uint64_t objects = bigEndian(bytes_, end_ + 8, 8);
  const uint64_t top = bigEndian(bytes_, end_ + 16, 8);
  const uint64_t table = bigEndian(bytes_, end_ + 24, 8);
  if (!isIntegerWidth(offsetSize) || !isIntegerWidth(refSize) || objects == 0 || top >= objects ||
      table < kBinaryMagic.size() || table > end_ || objects > (end_ - table) / offsetSize)
    return false;
  offsetSize_ = offsetSize;
  refSize_ = refSize;
  objects_ = objects;
  top_ = top;
  table_ = table;
  return true;
}

// The count follows the marker, in its low four bits or, when those are
// all set, as an integer object of its own.
std::optional<Marker> BinaryScan::markerOf(size_t object) const {
  const uint64_t offset = bigEndian(bytes_, table_ + object * offsetSize_, offsetSize_);
  if (offset < kBinaryMagic.size() || offset >= table_) return std::nullopt;
  const auto marker = static_cast<unsigned char>(bytes_[offset]);
  Marker m{static_cast<unsigned>(marker >> 4), marker & 0x0Fu, static_cast<size_t>(offset) + 1};
  if (m.count == 0x0F) {
    if (m.at >= end_) return std::nullopt;
    const auto size = static_cast<unsigned char>(bytes_[m.at]);
    const size_t width = size_t{1} << (size & 0x0F);
    if (size >> 4 != 1 || width > 8 || width > end_ - m.at - 1) return std::nullopt;
    m.count = bigEndian(bytes_, m.at + 1, width);
    m.at += 1 + width;
  }
  return m;
}

// Arrays, ordered sets, sets (one reference per element) and dictionaries
// (a key and a value, the keys first) hold references.
std::optional<References> BinaryScan::referencesOf(size_t object) const {
  const auto marker = markerOf(object);
  if (!marker) return std::nullopt;
  if (marker->kind < 0xA || marker->kind > 0xD) return References{};
  const uint64_t perElement = marker->kind == 0xD ? 2 : 1;
  if (marker->count > (end_ - marker->at) / refSize_ / perElement) return std::nullopt;
  const auto count = static_cast<size_t>(marker->count);
  return References{marker->at, count * perElement, marker->kind == 0xD ? count : 0};
}

// A dictionary key must be an ASCII or UTF-16 string without a zero
// character: the parser takes one with a zero, and the dictionary walk then
// stops the program on an assertion.
bool BinaryScan::plainKey(size_t object) {
  if (plainKeys_[object]) return true;
  const auto marker = markerOf(object);
  if (!marker || (marker->kind != 0x5 && marker->kind != 0x6)) return false;
  const size_t unit = marker->kind == 0x6 ? 2 : 1;
  if (marker->count > (end_ - marker->at) / unit) return false;
  const std::string_view text = bytes_.substr(marker->at, marker->count * unit);
  for (size_t i = 0; i < text.size(); i += unit)
    if (text[i] == 0 && text[i + unit - 1] == 0) return false;
  plainKeys_[object] = true;
  return true;
}

void BinaryScan::account(Frame& parent, size_t child) const {
  parent.deepestChild = std::max<size_t>(parent.deepestChild, depth_[child]);
  parent.nodes = std::min(parent.nodes + nodes_[child], kMostNodes + 1);
}

// Starts walking object: a leaf is finished at once, a container goes on
// the path. False when it cannot be read or the path grows too deep.
bool BinaryScan::enter(size_t object, std::vector<Frame>& path) {
  const auto refs = referencesOf(object);
  if (!refs) return false;
  if (refs->count == 0) {
    depth_[object] = 1;
    nodes_[object] = 1;
    return true;
  }
  depth_[object] = kOnPath;
  path.push_back({object, *refs});
  return path.size() <= kDeepestNesting;
}

std::optional<size_t> BinaryScan::depth() {
  if (!readTrailer()) return std::nullopt;
  depth_.assign(objects_, 0);
  nodes_.assign(objects_, 0);
  plainKeys_.assign(objects_, false);
  std::vector<Frame> path;
  if (!enter(top_, path)) return std::nullopt;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next == frame.refs.count) {
      const Frame done = frame;
      path.pop_back();
      if (done.nodes > kMostNodes) return std::nullopt;
      depth_[done.object] = static_cast<uint16_t>(done.deepestChild + 1);
      nodes_[done.object] = static_cast<uint32_t>(done.nodes);
      if (!path.empty()) account(path.back(), done.object);
      continue;
    }
    const bool key = frame.next < frame.refs.keys;
    const uint64_t child = bigEndian(bytes_, frame.refs.at + frame.next++ * refSize_, refSize_);
    if (child >= objects_ || depth_[child] == kOnPath) return std::nullopt;
    if (key && !plainKey(child)) return std::nullopt;
    if (depth_[child] == 0 && !enter(child, path)) return std::nullopt;
    if (depth_[child] != kOnPath) account(path.back(), child);
  }
  return depth_[top_];
}

}  // namespace

std::optional<size_t> boundedDepth(std::string_view bytes) {
  if (bytes.starts_with(kBinaryMagic)) {
    if (bytes.size() < kBinaryMagic.size() + kTrailerSize) return std::nullopt;
    return BinaryScan(bytes).depth();
  }
  return XMLScan(bytes).depth();
}

}  // namespace qxplist
