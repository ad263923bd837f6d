/*
 * Maps package identifiers to versions, read from the receipts in one folder. refresh rebuilds the
 * map when the folder's modification time changes; version only looks into it, so refresh must run
 * first.
 */
#include "Receipts.h"

#include "NVPackage.h"
#include "QXBundle.h"
#include "QXFileSystem.h"
#include "QXPlist.h"
#include "host/MacPlaces.h"

void Receipts::refresh() {
  const std::string folder = host::receiptsFolder();
  const auto modified = qx_modification_time(folder);
  // A folder without a readable time never counts as unchanged and is read again on each call.
  if (modified && qx_same_time(modified, seen_)) return;
  // The time was taken before reading, so a later change to the folder can still be noticed next
  // time.
  seen_ = modified;
  versions_.clear();
  read(folder);
}

std::optional<std::string> Receipts::version(const std::string& identifier) const {
  const auto it = versions_.find(identifier);
  if (it == versions_.end()) return std::nullopt;
  return it->second;
}

// Of several receipts with one identifier the newest version stays, and of
// equal ones the first met in name order.
void Receipts::read(const std::string& folder) {
  for (const auto& name : qx_folder_names(folder).value_or(std::vector<std::string>())) {
    if (!name.ends_with(".pkg")) continue;
    const qxplist::Plist info = qxplist::readDictionary(QXBundle::infoPlistOf(folder + "/" + name));
    const auto identifier = qxplist::dictionaryString(info.get(), "CFBundleIdentifier");
    const auto version = qxplist::dictionaryString(info.get(), "CFBundleShortVersionString");
    if (!identifier || !version) continue;
    const auto [it, added] = versions_.emplace(*identifier, *version);
    if (!added && NVCompareVersions(it->second, *version) < 0) it->second = *version;
  }
}
