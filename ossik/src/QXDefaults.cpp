/*
 * Reads and edits a property list file one key at a time. A getter parses the file afresh, finds
 * the item and checks its type before converting it. The setters build a libplist node and hand it
 * to replace, which reads, changes and writes the list under the object's lock. Getters take no
 * lock: they count on a write swapping the file as a whole.
 */
#include "QXDefaults.h"

#include <plist/plist.h>
#include <sys/stat.h>

#include "QXBundle.h"
#include "QXFileSystem.h"
#include "QXNeverDestroyed.h"
#include "QXPlist.h"

namespace {

// The settings as they are on disk, or a new empty dictionary.
qxplist::Plist readSettings(const std::string& path) {
  qxplist::Plist settings = qxplist::readDictionary(path);
  // Callers can then look up or add keys without a null check.
  if (!settings) settings.reset(plist_new_dict());
  return settings;
}

// Makes each missing folder on the way to path's parent.
void makeParentFolders(const std::string& path) {
  // Starting at 1 passes over the root slash: /a/b/c.plist makes /a, then /a/b. mkdir fails on a
  // folder that exists, and that result is ignored; a folder that could not be made shows when the
  // file is written.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
}

// The name the running program's settings are kept under.
std::string programIdentifier() {
  if (const QXBundle* bundle = QXBundle::main())
    if (auto identifier = bundle->info("CFBundleIdentifier"); identifier && !identifier->empty())
      return *identifier;
  const std::optional<std::string> executable = qx_real_path("/proc/self/exe");
  // /usr/bin/tool gives tool.
  return executable ? executable->substr(executable->rfind('/') + 1) : "ossik";
}

}  // namespace

QXDefaults::QXDefaults(std::string path) : path_(std::move(path)) {}

QXDefaults& QXDefaults::standard() {
  // A local static is built once even when threads meet here, so the identifier is looked up a
  // single time.
  static QXNeverDestroyed<QXDefaults> settings(pathFor(programIdentifier()));
  return *settings;
}

std::string QXDefaults::pathFor(std::string_view identifier) {
  return qx_home_folder() + "/Library/Preferences/" + std::string(identifier) + ".plist";
}

std::optional<std::string> QXDefaults::string(std::string_view key) const {
  const qxplist::Plist settings = readSettings(path_);
  return qxplist::dictionaryString(settings.get(), std::string(key));
}

std::optional<std::vector<std::string>> QXDefaults::strings(std::string_view key) const {
  const qxplist::Plist settings = readSettings(path_);
  void* array = qxplist::dictionaryItem(settings.get(), std::string(key));
  if (!array || plist_get_node_type(array) != PLIST_ARRAY) return std::nullopt;
  std::vector<std::string> values;
  for (uint32_t i = 0, n = plist_array_get_size(array); i < n; ++i)
    if (auto value = qxplist::stringOf(plist_array_get_item(array, i))) values.push_back(*value);
  return values;
}

std::optional<long long> QXDefaults::integer(std::string_view key) const {
  const qxplist::Plist settings = readSettings(path_);
  void* node = qxplist::dictionaryItem(settings.get(), std::string(key));
  // There is no conversion: a string of digits gives none.
  if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return static_cast<long long>(value);
}

bool QXDefaults::setString(std::string_view key, std::string_view value) {
  return replace(key, plist_new_string(std::string(value).c_str()));
}

bool QXDefaults::setStrings(std::string_view key, const std::vector<std::string>& values) {
  plist_t array = plist_new_array();
  for (const std::string& value : values)
    plist_array_append_item(array, plist_new_string(value.c_str()));
  return replace(key, array);
}

bool QXDefaults::setInteger(std::string_view key, long long value) {
  return replace(key, plist_new_uint(static_cast<uint64_t>(value)));
}

bool QXDefaults::remove(std::string_view key) { return replace(key, nullptr); }

bool QXDefaults::replace(std::string_view key, void* node) {
  // Frees node on every way out. The dictionary takes over what it is given, so it gets a copy
  // below.
  const qxplist::Plist value(node);
  // Taken before the read, since the list written back is built from what was read.
  const std::lock_guard<std::mutex> hold(lock_);
  const qxplist::Plist settings = readSettings(path_);
  const std::string name(key);
  if (node)
    plist_dict_set_item(settings.get(), name.c_str(), plist_copy(node));
  else
    plist_dict_remove_item(settings.get(), name.c_str());
  makeParentFolders(path_);
  return qxplist::writeXMLAtomically(settings.get(), path_);
}
