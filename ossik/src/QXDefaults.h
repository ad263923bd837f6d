// The per-user settings of an application, where a Mac keeps them: the
// property list ~/Library/Preferences/<bundle identifier>.plist.
//
// Nothing is cached: a read looks at the file as it is now, and a write
// reads it, changes one key and writes the whole list back atomically (a
// temporary file renamed over it), so keys written by other code or by
// another copy of the program stay. A missing or damaged file reads as an
// empty list. One object may be used from any thread; its lock keeps two
// writes through it from losing each other's key.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QXDefaults {
 public:
  // The settings kept in the property list at path.
  explicit QXDefaults(std::string path);

  // The running program's settings: those of its bundle's CFBundleIdentifier,
  // or of its executable's file name when it lies in no bundle. The path is
  // fixed at the first call.
  static QXDefaults& standard();

  // "<home>/Library/Preferences/<identifier>.plist".
  static std::string pathFor(std::string_view identifier);

  const std::string& path() const { return path_; }

  // The value under key when it has that type, else none. strings answers
  // the string items of an array and skips the others.
  std::optional<std::string> string(std::string_view key) const;
  std::optional<std::vector<std::string>> strings(std::string_view key) const;
  std::optional<long long> integer(std::string_view key) const;

  // Set or remove one key, keeping the others. Each answers false when the
  // list could not be written; the file is then as it was. The folder is made
  // when it is missing.
  [[nodiscard]] bool setString(std::string_view key, std::string_view value);
  [[nodiscard]] bool setStrings(std::string_view key, const std::vector<std::string>& values);
  [[nodiscard]] bool setInteger(std::string_view key, long long value);
  [[nodiscard]] bool remove(std::string_view key);

 private:
  // Replaces the value under key by node (libplist's plist_t, taken over),
  // or removes the key when node is null, and writes the list back.
  [[nodiscard]] bool replace(std::string_view key, void* node);

  std::string path_;
  mutable std::mutex lock_;
};
