/*
 * Wraps one entry of the package index and derives its values on request: the accessors read the
 * immutable dictionary anew at each call, so nothing derived is cached. Entries reach a record
 * through listFromIndex, which lets admits drop the unusable ones. Index texts that become file
 * names or paths pass the plain-name checks here first. What the examination found is stored
 * beside the entry through the setters, and canInstall combines it with the presence of a
 * download. Comparing versions and writing sizes are free functions without state.
 */
#include "NVPackage.h"

#include <climits>
#include <cstdio>

namespace {

// Makes an owned string of the view, so that the result does not depend on the life of the text it
// points into.
std::optional<std::string> copied(std::optional<std::string_view> s) {
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

std::optional<std::string> plainName(std::optional<std::string_view> s) {
  return s && NVIsPlainFileName(*s) ? std::optional<std::string>(*s) : std::nullopt;
}

// Splits a version at "." and "-"; a separator at the very end adds no part.
std::vector<std::string_view> parts(std::string_view version) {
  // The parts are views into version's text, which must outlive them.
  std::vector<std::string_view> result;
  size_t pos = 0;
  // Two separators in a row leave an empty part: "1..2" gives "1", "" and "2". An empty version
  // gives no parts.
  while (pos < version.size()) {
    const size_t sep = version.find_first_of(".-", pos);
    const size_t stop = sep == std::string_view::npos ? version.size() : sep;
    result.push_back(version.substr(pos, stop - pos));
    if (stop == version.size()) break;
    pos = stop + 1;
  }
  return result;
}

bool all_digits(std::string_view part) {
  // An empty part is no number, so it compares as text and sorts before every non-empty part.
  if (part.empty()) return false;
  for (const char c : part)
    if (c < '0' || c > '9') return false;
  return true;
}

// The value of an all-digits part; beyond the 64-bit range the largest value.
int64_t numberOf(std::string_view digits) {
  int64_t value = 0;
  for (const char c : digits) {
    const int d = c - '0';
    // Tested before the multiplication, because signed overflow is undefined. Two parts beyond the
    // range both become INT64_MAX and compare as equal.
    if (value > (INT64_MAX - d) / 10) return INT64_MAX;
    value = value * 10 + d;
  }
  return value;
}

int sign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int comparePart(std::string_view a, std::string_view b) {
  // As numbers 10 is newer than 9 and "01" equals "1"; as texts "10" would sort before "9".
  if (all_digits(a) && all_digits(b)) return sign(numberOf(a), numberOf(b));
  // Byte order of UTF-8 is the order of the code points.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int NVCompareVersions(std::string_view a, std::string_view b) {
  const auto pa = parts(a);
  const auto pb = parts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    // When the shared parts are equal, the version with more parts is newer: "1.2" is older than
    // "1.2.0", and "" is older than "1".
    if (i >= pa.size()) return -1;
    if (i >= pb.size()) return 1;
    if (const int c = comparePart(pa[i], pb[i]); c != 0) return c;
  }
  return 0;
}

std::string NVSize(int64_t n) {
  char text[64];
  if (n < 1024) {
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(n));
    return text;
  }
  const char* unit = "KB";
  double v = static_cast<double>(n) / 1024.0;
  if (n >= 1073741824) {
    unit = "GB";
    v = static_cast<double>(n) / 1073741824.0;
  } else if (n >= 1048576) {
    unit = "MB";
    v = static_cast<double>(n) / 1048576.0;
  }
  // Values under 100 keep one decimal: 1536 bytes give "1.5 KB", while 102400 bytes give "100 KB".
  std::snprintf(text, sizeof text, v < 100 ? "%.1f %s" : "%.0f %s", v, unit);
  return text;
}

bool NVIsPlainFileName(std::string_view name) {
  // The length 2 keeps the zero byte in the searched set; without it the literal would end there
  // and only "/" would be found.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool NVIsKeepPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    // For the last component slash is npos, and substr cuts the oversized length at the end of the
    // path. Empty components fail, so "a//b" and "a/" are refused.
    if (!NVIsPlainFileName(path.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

NVPackage::NVPackage(QXDict entry) : info_(std::move(entry)) {}

bool NVPackage::admits(const QXValue& element) {
  const QXDict entry = element.object();
  return entry && qxString(entry, "id") && qxString(entry, "version") && qxDict(entry, "download");
}

std::optional<NVPackageList> NVPackage::listFromIndex(const QXValue& document) {
  const QXList entries = qxArray(document.object(), "packages");
  // None means there is no package array; an array without an admitted entry gives an empty list
  // instead.
  if (!entries) return std::nullopt;
  NVPackageList records;
  for (const QXValue& element : *entries)
    if (admits(element)) records.push_back(std::make_shared<NVPackage>(element.object()));
  return records;
}

std::optional<std::string> NVPackage::string(std::string_view key) const {
  return copied(qxString(info_, key));
}

std::string NVPackage::ident() const { return string("id").value_or(""); }
std::string NVPackage::version() const { return string("version").value_or(""); }
std::optional<std::string> NVPackage::summary() const { return string("summary"); }
QXDict NVPackage::install() const { return qxDict(info_, "install"); }
std::optional<std::string> NVPackage::kind() const { return copied(qxString(install(), "kind")); }
QXDict NVPackage::needs() const { return qxDict(info_, "needs"); }

QXDict NVPackage::download() const {
  // The object for this architecture replaces "download" whole: a field it lacks is not filled in
  // from there.
  if (QXDict own = qxDict(qxDict(info_, "downloads"), NVArchitecture)) return own;
  return qxDict(info_, "download");
}

bool NVPackage::hasHalves() const {
  // Keys of other architectures count too, so this can be true while download() falls back to
  // "download".
  const QXDict halves = qxDict(info_, "downloads");
  return halves && halves->size() > 0;
}

std::optional<std::string> NVPackage::fileName() const {
  const auto name = qxString(download(), "name");
  if (!name) return std::nullopt;
  const size_t slash = name->find_last_of('/');
  // "files/Tool.dmg" gives "Tool.dmg"; a name ending in "/" leaves an empty text, which the check
  // below refuses.
  const std::string_view last = slash == std::string_view::npos ? *name : name->substr(slash + 1);
  return NVIsPlainFileName(last) ? std::optional<std::string>(last) : std::nullopt;
}

int64_t NVPackage::size() const { return qxLong(download(), "size"); }
std::optional<std::string> NVPackage::sha256() const {
  return copied(qxString(download(), "sha256"));
}
std::optional<std::string> NVPackage::iconURL() const { return string("icon"); }

std::vector<std::string> NVPackage::requiredIds() const {
  std::vector<std::string> ids;
  if (const QXList list = qxArray(info_, "requires"))
    for (const QXValue& v : *list)
      if (const auto id = v.string(); id && !id->empty()) ids.emplace_back(*id);
  return ids;
}

std::optional<std::string> NVPackage::appName() const {
  return plainName(qxString(install(), "app"));
}
std::optional<std::string> NVPackage::folderName() const {
  return plainName(qxString(install(), "folder"));
}

std::vector<std::string> NVPackage::keepPaths() const {
  std::vector<std::string> paths;
  if (const QXList list = qxArray(install(), "keep"))
    for (const QXValue& v : *list)
      if (const auto path = v.string(); path && NVIsKeepPath(*path)) paths.emplace_back(*path);
  return paths;
}

std::string NVPackage::name() const {
  // An entry without "name" shows its id in its place.
  std::string display = string("name").value_or(ident());
  if (const auto edition = qxString(info_, "edition"); edition && !edition->empty())
    display.append(", ").append(*edition);
  return display;
}

std::string NVPackage::title() const {
  const std::string display = name();
  const std::string ver = version();
  const size_t space = display.find_last_of(' ');
  if (space != std::string::npos && !qxString(info_, "edition")) {
    const std::string word = display.substr(space + 1);
    // A name ending in a space leaves an empty word, which every version would start with. "Editor
    // 2" at 3.0 does not match and becomes "Editor 2 3.0".
    if (!word.empty() && ver.starts_with(word)) return display.substr(0, space) + " " + ver;
  }
  return display + " " + ver;
}

void NVPackage::setState(NVState state, std::optional<std::string> version,
                         std::optional<std::string> path) {
  // All three are replaced together, so a version or path from an earlier examination does not
  // linger when none is passed.
  state_ = state;
  installedVersion_ = std::move(version);
  installedPath_ = std::move(path);
}

bool NVPackage::hasDownload() const {
  return qxString(download(), "url").has_value() && fileName().has_value();
}

bool NVPackage::canInstall() const {
  // NVCurrent and NVUnknown pass, so a copy already on the Mac can be installed again.
  if (blocked_ || unmet_ || state_ == NVNewer) return false;
  return hasDownload();
}
