// The package record: one admitted entry of the package index plus what the
// examination of the Mac found for it. Records are shared by pointer and
// compared by identity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QXJSON.h"

// The processor architecture name of this program: the key it takes from
// "downloads", the one "needs" must allow, the one the listing names.
inline constexpr std::string_view NVArchitecture = "i386";

enum NVState : int { NVAbsent = 0, NVCurrent = 1, NVOlder = 2, NVNewer = 3, NVUnknown = 4 };

class NVPackage;
using NVPackageRef = std::shared_ptr<NVPackage>;
using NVPackageList = std::vector<NVPackageRef>;

// -1 when version a is older than b, 0 when they are equal, 1 when a is newer.
// The parts between "." and "-" compare as numbers when both are all digits,
// else as texts. Pass "" for a missing version.
int NVCompareVersions(std::string_view a, std::string_view b);

// The short size text of n bytes: "512 bytes", "1.5 KB", "100 KB", "4.8 MB", "1.0 GB".
std::string NVSize(int64_t n);

// True for a text of at least one character with no "/" and no zero byte
// that is neither "." nor "..": the only form in which index values become
// file names. File-system calls would cut a name at a zero byte.
bool NVIsPlainFileName(std::string_view name);

// True for a relative path whose components, split at "/", are all plain
// file names: the only form in which "keep" items become paths.
bool NVIsKeepPath(std::string_view path);

class NVPackage {
 public:
  // A record holding entry, state NVAbsent, other fields none.
  explicit NVPackage(QXDict entry);
  NVPackage(const NVPackage&) = delete;
  NVPackage& operator=(const NVPackage&) = delete;

  // Whether an element of "packages" becomes a record: an object with a
  // string "id", a string "version" and an object "download".
  static bool admits(const QXValue& element);
  // Records for the admitted entries of an index document, in index order;
  // none when the document is not an object with an array under "packages".
  static std::optional<NVPackageList> listFromIndex(const QXValue& document);

  const QXDict& info() const { return info_; }
  std::string ident() const;
  std::string version() const;
  std::optional<std::string> summary() const;
  QXDict install() const;
  std::optional<std::string> kind() const;
  QXDict needs() const;
  // The "i386" object of "downloads" when there is one, else "download".
  QXDict download() const;
  // Whether "downloads" is an object with at least one key.
  bool hasHalves() const;
  // The last path component of the download's "name" when it is a plain
  // file name, else none.
  std::optional<std::string> fileName() const;
  int64_t size() const;
  std::optional<std::string> sha256() const;
  std::optional<std::string> iconURL() const;
  // The non-empty strings of "requires", in order.
  std::vector<std::string> requiredIds() const;
  // The "app" and "folder" names of the "install" object when they are
  // plain file names, else none.
  std::optional<std::string> appName() const;
  std::optional<std::string> folderName() const;
  // The items of "keep" that are relative paths of plain file names.
  std::vector<std::string> keepPaths() const;

  // "name", followed by ", " and the edition when there is one.
  std::string name() const;
  // The display name and the version, without repeating a version word
  // that ends the name ("Editor 2" at 2.1 gives "Editor 2.1").
  std::string title() const;

  NVState state() const { return state_; }
  const std::optional<std::string>& installedVersion() const { return installedVersion_; }
  const std::optional<std::string>& installedPath() const { return installedPath_; }
  const std::optional<std::string>& blocked() const { return blocked_; }
  const std::optional<std::string>& unmet() const { return unmet_; }

  void setState(NVState state, std::optional<std::string> version, std::optional<std::string> path);
  void setBlocked(std::optional<std::string> text) { blocked_ = std::move(text); }
  void setUnmet(std::optional<std::string> text) { unmet_ = std::move(text); }

  // Whether the download has a "url" and a plain file name to keep it under.
  bool hasDownload() const;
  // Whether the package may be ticked and installed: not blocked, no unmet
  // requirement, not newer on the Mac, and it has a download.
  bool canInstall() const;

 private:
  std::optional<std::string> string(std::string_view key) const;

  const QXDict info_;
  NVState state_ = NVAbsent;
  std::optional<std::string> installedVersion_;
  std::optional<std::string> installedPath_;
  std::optional<std::string> blocked_;
  std::optional<std::string> unmet_;
};
