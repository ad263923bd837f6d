#include "QXBundle.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::map<std::string, std::string, std::less<>> readStringValues(const std::string& path) {
  std::map<std::string, std::string, std::less<>> values;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return values;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  const PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return values;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root.get(), &it);
  for (;;) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(root.get(), it, &key, &item);
    if (!key) break;
    if (plist_get_node_type(item) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(item, &text);
      if (text) values.emplace(key, text);
      free(text);
    }
    free(key);
  }
  free(it);
  return values;
}

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> runningBundleFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const std::string macos = parentOf(std::string(buf, static_cast<size_t>(n)));
  const std::string contents = parentOf(macos);
  if (!macos.ends_with("/Contents/MacOS") || !isFile(contents + "/Info.plist")) return std::nullopt;
  return parentOf(contents);
}

}  // namespace

QXBundle::QXBundle(std::string folder)
    : folder_(std::move(folder)), info_(readStringValues(folder_ + "/Contents/Info.plist")) {}

const QXBundle* QXBundle::main() {
  static const std::optional<QXBundle> running = [] {
    const auto folder = runningBundleFolder();
    return folder ? std::optional<QXBundle>(QXBundle(*folder)) : std::nullopt;
  }();
  return running ? &*running : nullptr;
}

std::optional<std::string> QXBundle::info(std::string_view key) const {
  const auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> QXBundle::resource(std::string_view name) const {
  std::string path = folder_ + "/Contents/Resources/" + std::string(name);
  if (!isFile(path)) return std::nullopt;
  return path;
}
