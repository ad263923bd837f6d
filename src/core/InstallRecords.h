// The program's install records: the property-list file "Installed.plist",
// a dictionary from package id to a record dictionary with "version",
// "sha256", "path" and "date".
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "QXPlist.h"

class InstallRecords {
 public:
  // Loads the records file at path. A missing file, or one that is not a
  // property-list dictionary, gives no records; nothing is reported.
  explicit InstallRecords(std::string path);

  const std::string& path() const { return path_; }
  // Whether a record is held under id (whatever it holds).
  bool has(const std::string& id) const;
  // The string under key in id's record, or none when there is no record,
  // no such key, or the value is not a string.
  std::optional<std::string> text(const std::string& id, const std::string& key) const;

  // Replaces id's record with a new one holding version, sha256 and path
  // (each left out when none) and the current date, then rewrites the whole
  // file as XML, atomically. A failed write is logged; the record stays in
  // memory and the file on disk keeps its former content.
  void store(const std::string& id, const std::string& version,
             const std::optional<std::string>& sha256, const std::optional<std::string>& path);

 private:
  void write() const;
  void* recordOf(const std::string& id) const;

  std::string path_;
  qxplist::Plist records_;  // always a dictionary
  // Package id → its record inside records_, for lookups without a scan.
  std::unordered_map<std::string, void*> index_;
};
