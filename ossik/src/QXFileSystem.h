// The few questions asked of the file system about a path: its status, in
// the shapes the kit, the program and the tools ask for, and a folder's names.
// None of them fails: a path that cannot be looked at answers none or false.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The user's home folder: $HOME, else the password database's entry, else
// "/"; without a trailing slash. For the superuser (euid 0) $HOME counts only
// when root alone controls it (qx_root_alone_controls, its path resolved);
// otherwise, as under a sudo that keeps another user's HOME, it is root's own
// home from the password database, so that root never takes another user's
// settings, caches, records or Trash.
std::string qx_home_folder();

// Whether the superuser alone can change what path names: every folder on
// its way and the item itself (when it exists) are owned by root, none of
// them can be written by group or others (a folder on the way with the
// sticky bit may be, since its root-owned entries then stay root's), and a
// symbolic link on the way is root's and leads to such a place too. A
// missing item counts when root alone could make it. Answers the path with
// its links resolved, or none.
std::optional<std::string> qx_root_alone_controls(const std::string& path);

// The status of path, following symbolic links, or none (errno tells why).
std::optional<struct stat> qx_stat(const std::string& path);

// The status of path itself, a symbolic link not followed, or none (errno
// tells why).
std::optional<struct stat> qx_lstat(const std::string& path);

// Whether path exists, following symbolic links.
bool qx_exists(const std::string& path);

// Whether path exists itself: a symbolic link counts, wherever it leads.
bool qx_lexists(const std::string& path);

// Whether path is a folder, following symbolic links.
bool qx_is_folder(const std::string& path);

// Whether path is a regular file, following symbolic links.
bool qx_is_file(const std::string& path);

// The modification time of path, following symbolic links, or none.
std::optional<timespec> qx_modification_time(const std::string& path);

// The absolute path that path names once every symbolic link and "." or ".."
// step is resolved, or none (errno tells why) when a step of it is missing.
std::optional<std::string> qx_real_path(const std::string& path);

// Whether a and b are the same time, or both none.
bool qx_same_time(const std::optional<timespec>& a, const std::optional<timespec>& b);

// The names in the folder at path in byte order, without "." and "..", or
// none when it cannot be read (errno tells why).
std::optional<std::vector<std::string>> qx_folder_names(const std::string& path);

// The same for the opened folder; the descriptor stays the caller's.
std::optional<std::vector<std::string>> qx_folder_names(int folder);

// An entry of a folder: its name and its type as the folder gives it
// (DT_REG, DT_DIR, ..., or DT_UNKNOWN where the file system does not say).
struct QXFolderEntry {
  std::string name;
  unsigned char type;
};

// The entries of the opened folder in the order it gives them, without "."
// and ".."; the descriptor stays the caller's.
std::optional<std::vector<QXFolderEntry>> qx_folder_entries(int folder);
