// The fixed places of a Mac that the program knows by name, as host paths,
// and the tests of a path against them. Mac-wide places lie under the Mac
// root (MacRoot.h), the user's in the home folder.
//
// A test against a Mac-wide place looks at the path with the Mac root taken
// off when it lies inside the root, and at the host path otherwise; a test
// against the home folder looks at the host path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// "/Library/Receipts": the Installer's receipts.
std::string receiptsFolder();

// "/Applications".
std::string applicationsFolder();

// The home folder's "Applications".
std::string homeApplicationsFolder();

// The two Applications folders in the order they are searched:
// applicationsFolder, then homeApplicationsFolder.
std::vector<std::string> applicationsFolders();

// The home folder's "Library/Application Support/Norvane/Installed.plist":
// the program's install records.
std::string installRecordsFile();

// The home folder's "Library/Caches/Norvane": the program's caches.
std::string cachesFolder();

// The home folder's "Library/Logs/Norvane.log": norvane-install's log.
std::string logFile();

// The user's Trash: the home folder's ".Trash".
std::string trashFolder();

// "/private/tmp": the Mac-wide temporary folder.
std::string privateTmpFolder();

// Whether path lies on another disk or a mounted image ("/Volumes/").
bool isOnMountedVolume(std::string_view path);

// Whether path lies in a temporary folder ("/tmp/" or "/private/tmp/").
bool isInTemporaryFolder(std::string_view path);

// Whether path lies in a Trash: any folder whose name begins with ".Trash"
// (the home folder's ".Trash", a disk's ".Trashes").
bool isInTrash(std::string_view path);

// Whether path lies in "/usr/local/".
bool isInUsrLocal(std::string_view path);

// Whether path lies in "/Library/Frameworks/".
bool isInLibraryFrameworks(std::string_view path);

// Whether path lies where installed copies go, so that an install record may
// name it: inside the Mac root, in "/Applications" or the home folder, as a
// plain absolute path (no empty, "." or ".." step) whose folder, with its
// links resolved, lies there still. False when that folder is missing.
bool isWhereCopiesGo(std::string_view path);

// Whether path lies in the home folder's "local" folder.
bool isInHomeLocal(std::string_view path);

}  // namespace host
