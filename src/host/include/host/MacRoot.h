// Where the Mac's file system starts on this host.
//
// NORVANE_ROOT (default "/") stands for the Mac's "/": every absolute Mac
// path (/Applications, /Library/Receipts, /usr/local, ...) is formed under it
// by macPath. Tests of a path against a fixed Mac path look at rootRelative.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The Mac root from NORVANE_ROOT, without a trailing slash ("" for "/").
// Read from the environment on each call, so tests may change it.
std::string macRoot();

// The host path of the absolute Mac path macAbsolute (which begins with "/").
std::string macPath(std::string_view macAbsolute);

// hostPath with the Mac root taken off when it lies inside the root (the
// result then begins with "/"); otherwise hostPath unchanged.
std::string rootRelative(std::string_view hostPath);

// The home folder: $HOME, else the password database's entry, else "/";
// without a trailing slash (other than the one of "/"), so that paths built
// on it and tests against it see one form.
std::string homeFolder();

}  // namespace host
