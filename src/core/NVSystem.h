// The one object that knows this Mac: its system version, the caches folder,
// the program's install records, the Installer's receipts, the installed
// copies of packages and the examination that gives every package its state.
//
// Not locked: used from one thread at a time (the main thread in the window).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BundleInfo.h"
#include "InstallRecords.h"
#include "NVPackage.h"
#include "ProgramVersions.h"
#include "Receipts.h"
#include "host/ApplicationIndex.h"

class NVSystem {
 public:
  // Reads the install records and the system version as the Mac root and
  // the home folder hold them now. The program uses shared(); tests may make
  // instances of their own.
  NVSystem();
  NVSystem(const NVSystem&) = delete;
  NVSystem& operator=(const NVSystem&) = delete;

  // The one instance, made on first use and never destroyed.
  static NVSystem& shared();

  // "major.minor.bugfix" of the running system; 10, 4 and 0 stand in for
  // numbers that cannot be found.
  const std::string& systemVersion() const { return system_; }

  // The home folder's "Library/Caches/Norvane", made when missing (failure
  // is ignored: it shows when files cannot be written into it).
  std::string cachesFolder() const;

  // Stores package's install record ("version", "sha256" when the package
  // has one, path when given, "date") and rewrites the records file. A failed
  // write is logged; the record still holds for this run.
  void record(const NVPackage& package, const std::optional<std::string>& path);

  // Refreshes the receipts when the receipts folder has changed.
  void readReceipts();

  // The version that the program at path prints for "--version", or none.
  std::optional<std::string> versionOf(const std::string& path);

  // Where package's application bundle is on this Mac, or none.
  std::optional<std::string> findApp(const NVPackage& package);

  // Where package's folder is on this Mac, or none.
  std::optional<std::string> findFolder(const NVPackage& package) const;

  // Sets state, installed version, installed path and blocking reason of
  // every record. Nothing fails: what cannot be read counts as not found.
  void examine(const NVPackageList& packages);

  // Why this Mac cannot run package, as a sentence, or none.
  std::optional<std::string> blocks(const NVPackage& package) const;

 private:
  struct Finding;
  struct FoundApp;
  // The "path" of package's install record when it lies where copies go
  // (host::isWhereCopiesGo), else none.
  std::optional<std::string> recordedPath(const NVPackage& package) const;
  std::optional<FoundApp> locateApp(const NVPackage& package);
  std::optional<BundleInfo> appCandidate(const std::string& path, const std::string& bundle);
  std::optional<std::string> knownApplication(const std::string& bundle);
  // The Applications folders, looked up once for a whole examination.
  const std::vector<std::string>& applicationsFolders();
  Finding examineApp(const NVPackage& package);
  Finding examinePkg(const NVPackage& package);
  Finding examineFolder(const NVPackage& package) const;

  InstallRecords records_;
  Receipts receipts_;
  ProgramVersions asked_;
  std::string system_;
  BundleInfoCache bundleInfo_;
  // Reads identifiers through bundleInfo_, so that an application found by
  // the scan is not read again when it is examined.
  host::ApplicationIndex applications_;
  // The two Applications folders, found once per examination: the home
  // folder's, as root, is checked component by component each time it is
  // asked for.
  std::vector<std::string> applicationsFolders_;
  // While examining, the Applications folders are looked at once, at the
  // start, and what they lack is not looked for.
  bool examining_ = false;
};

// The version of the application bundle at path: its Info.plist's
// "CFBundleShortVersionString" when not empty, else "CFBundleVersion" when
// not empty; none when neither, or when the file is missing or unreadable.
std::optional<std::string> NVBundleVersion(const std::string& path);

// "CFBundleIdentifier" of the bundle's Info.plist when it is a string, else none.
std::optional<std::string> NVBundleIdentifier(const std::string& path);
