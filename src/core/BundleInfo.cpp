#include "BundleInfo.h"

#include "QXBundle.h"
#include "QXFileSystem.h"
#include "QXPlist.h"

namespace {

// Makes an empty string count as missing, so that the second version key gets its turn.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

BundleInfo readBundleInfo(const std::string& bundle) {
  const qxplist::Plist info = qxplist::readDictionary(QXBundle::infoPlistOf(bundle));
  BundleInfo answer;
  answer.identifier = qxplist::dictionaryString(info.get(), "CFBundleIdentifier");
  answer.version = nonEmpty(qxplist::dictionaryString(info.get(), "CFBundleShortVersionString"));
  if (!answer.version)
    answer.version = nonEmpty(qxplist::dictionaryString(info.get(), "CFBundleVersion"));
  return answer;
}

// The file's stat values decide whether the stored answer still holds; an unchanged file costs one
// stat and no parse. A vanished file loses its entry.
BundleInfo BundleInfoCache::lookup(const std::string& bundle) {
  const auto st = qx_stat(QXBundle::infoPlistOf(bundle));
  if (!st) {
    entries_.erase(bundle);
    return {};
  }
  auto& entry = entries_[bundle];
  const bool same = entry.device == st->st_dev && entry.inode == st->st_ino &&
                    entry.size == st->st_size && qx_same_time(entry.modified, st->st_mtim);
  // The stat was taken before this read, so a file changed in between is kept under its old values
  // and read again next time.
  if (!same) entry = {st->st_dev, st->st_ino, st->st_size, st->st_mtim, readBundleInfo(bundle)};
  return entry.info;
}
