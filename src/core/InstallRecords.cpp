#include "InstallRecords.h"

#include <plist/plist.h>

#include <filesystem>

#include "host/Log.h"

InstallRecords::InstallRecords(std::string path)
    : path_(std::move(path)), records_(qxplist::readDictionary(path_)) {
  if (!records_) records_.reset(plist_new_dict());
  qxplist::forEachItem(records_.get(),
                       [this](const std::string& id, void* record) { index_.emplace(id, record); });
}

void* InstallRecords::recordOf(const std::string& id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : it->second;
}

namespace {

// A property-list key ends at its first zero byte, so an id holding one
// would stand for another package's record.
bool usableId(const std::string& id) { return id.find('\0') == std::string::npos; }

}  // namespace

bool InstallRecords::has(const std::string& id) const {
  return usableId(id) && recordOf(id) != nullptr;
}

std::optional<std::string> InstallRecords::text(const std::string& id,
                                                const std::string& key) const {
  if (!usableId(id)) return std::nullopt;
  return qxplist::dictionaryString(recordOf(id), key);
}

void InstallRecords::store(const std::string& id, const std::string& version,
                           const std::optional<std::string>& sha256,
                           const std::optional<std::string>& path) {
  if (!usableId(id)) return;
  plist_t record = plist_new_dict();
  plist_dict_set_item(record, "version", plist_new_string(version.c_str()));
  if (sha256) plist_dict_set_item(record, "sha256", plist_new_string(sha256->c_str()));
  if (path) plist_dict_set_item(record, "path", plist_new_string(path->c_str()));
  plist_dict_set_item(record, "date", qxplist::currentDate().release());
  plist_dict_set_item(records_.get(), id.c_str(), record);
  index_[id] = record;
  write();
}

// The folder is made with its parents: a Mac home always has "Library/
// Application Support", a home folder on this host need not.
void InstallRecords::write() const {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  if (!qxplist::writeXMLAtomically(records_.get(), path_))
    host::log("Norvane: could not write " + path_);
}
