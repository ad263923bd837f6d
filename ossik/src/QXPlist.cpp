#include "QXPlist.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "QXDescriptor.h"
#include "QXPlistBounds.h"

namespace qxplist {

namespace {

constexpr off_t kLargestPlist = 8 << 20;
// libplist dates count from 2001-01-01 00:00:00 UTC, the Mac's reference date.
constexpr int64_t kMacEpochInUnixSeconds = 978307200;

// The whole regular file at path, or none. O_NONBLOCK keeps a FIFO from
// blocking the open; fstat then refuses everything but a regular file.
std::optional<std::string> readSmallFile(const std::string& path) {
  QXDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestPlist)
    return std::nullopt;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

struct XMLText {
  char* text = nullptr;
  uint32_t length = 0;
  ~XMLText() { plist_to_xml_free(text); }
};

}  // namespace

void PlistFree::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

Plist parsePlist(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(kLargestPlist)) return nullptr;
  if (!boundedDepth(bytes)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  return Plist(root);
}

Plist readPlist(const std::string& path) {
  const auto bytes = readSmallFile(path);
  return bytes ? parsePlist(*bytes) : nullptr;
}

Plist readDictionary(const std::string& path) {
  Plist root = readPlist(path);
  if (root && plist_get_node_type(root.get()) != PLIST_DICT) root.reset();
  return root;
}

void* dictionaryItem(void* node, const std::string& key) {
  if (!node || plist_get_node_type(node) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(node, key.c_str());
}

void forEachItem(void* node, const std::function<void(const std::string& key, void* value)>& visit) {
  if (!node || plist_get_node_type(node) != PLIST_DICT) return;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(node, &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(node, it, &key, &value);
    if (!key) break;
    const std::string name(key);
    free(key);
    visit(name, value);
  }
  free(it);
}

std::optional<std::string> stringOf(void* node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (!text) return std::nullopt;
  return std::string(text, static_cast<size_t>(length));
}

std::optional<std::string> dictionaryString(void* node, const std::string& key) {
  return stringOf(dictionaryItem(node, key));
}

Plist currentDate() {
  using namespace std::chrono;
  const auto sinceUnixEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
  const int64_t micros = sinceUnixEpoch.count() - kMacEpochInUnixSeconds * 1000000;
  return Plist(plist_new_date(static_cast<int32_t>(micros / 1000000),
                              static_cast<int32_t>(micros % 1000000)));
}

bool writeXMLAtomically(void* node, const std::string& path) {
  XMLText xml;
  plist_to_xml(node, &xml.text, &xml.length);
  if (!xml.text) return false;
  std::string temporary = path + ".XXXXXX";
  QXDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return false;
  const bool written = writeAll(fd.get(), xml.text, xml.length) && fsync(fd.get()) == 0 &&
                       fchmod(fd.get(), 0644) == 0 && ::close(fd.release()) == 0 &&
                       ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace qxplist
