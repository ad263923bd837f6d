/*
 * Builds a throwaway Mac file system on disk and points the process environment at it. The
 * constructor saves two variables before replacing them and the destructor puts them back, so
 * trees whose lives overlap must end in the reverse order of their creation. Applications,
 * receipts and other bundles all pass through writePlist, which, like program, relies on writeFile
 * to make the parent folders and set the mode.
 */
#include "MacTree.h"

#include <plist/plist.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "Environment.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string& path, std::string_view bytes, int mode) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream above was a temporary, so the file is already closed here. Creation modes are cut
  // down by the umask, whereas chmod sets exactly the bits asked for.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::map<std::string, std::string> withOptional(std::map<std::string, std::string> strings,
                                                const char* key,
                                                const std::optional<std::string>& value) {
  // None adds no key at all, which is not the same as a key with an empty string.
  if (value) strings[key] = *value;
  return strings;
}

}  // namespace

// Members are initialised in declaration order: dir_ gives home_ its path, and both old values are
// read before the body replaces them.
MacTree::MacTree()
    : home_(dir_ / "Users/me"),
      oldRoot_(environmentValue("NORVANE_ROOT")),
      oldHome_(environmentValue("HOME")) {
  fs::create_directories(home_ + "/Library");
  fs::create_directories(dir_ / "Applications");
  fs::create_directories(dir_ / "Library/Receipts");
  setenv("NORVANE_ROOT", root().c_str(), 1);
  setenv("HOME", home_.c_str(), 1);
}

// The body runs before dir_ is destroyed, so the variables stop naming the tree before the tree's
// own members go.
MacTree::~MacTree() {
  setEnvironmentValue("NORVANE_ROOT", oldRoot_);
  setEnvironmentValue("HOME", oldHome_);
}

std::string MacTree::mac(std::string_view macAbsolute) const {
  // Plain joining, so macAbsolute has to begin with its own slash.
  return root() + std::string(macAbsolute);
}

void MacTree::writePlist(const std::string& path, const std::map<std::string, std::string>& strings,
                         PlistForm form) {
  // The dictionary owns the strings put into it, so freeing it frees them too.
  const std::unique_ptr<void, decltype(&plist_free)> dict(plist_new_dict(), &plist_free);
  for (const auto& [key, value] : strings)
    plist_dict_set_item(dict.get(), key.c_str(), plist_new_string(value.c_str()));
  // libplist allocates this buffer, and each form has its own function to free it once the file is
  // written.
  char* bytes = nullptr;
  uint32_t length = 0;
  if (form == PlistForm::XML) {
    plist_to_xml(dict.get(), &bytes, &length);
    writeFile(path, std::string_view(bytes, length), 0644);
    plist_to_xml_free(bytes);
  } else {
    plist_to_bin(dict.get(), &bytes, &length);
    writeFile(path, std::string_view(bytes, length), 0644);
    plist_to_bin_free(bytes);
  }
}

std::string MacTree::bundle(const std::string& folder,
                            const std::map<std::string, std::string>& strings, PlistForm form) {
  writePlist(folder + "/Contents/Info.plist", strings, form);
  return folder;
}

std::string MacTree::app(const std::string& folder, std::optional<std::string> identifier,
                         std::optional<std::string> version, PlistForm form) {
  // With no identifier and version "1.0", the plist holds CFBundleShortVersionString alone.
  auto strings = withOptional({}, "CFBundleIdentifier", identifier);
  return bundle(folder, withOptional(strings, "CFBundleShortVersionString", version), form);
}

std::string MacTree::receipt(const std::string& name, std::optional<std::string> identifier,
                             std::optional<std::string> version) const {
  return app(mac("/Library/Receipts/") + name, std::move(identifier), std::move(version));
}

std::string MacTree::program(const std::string& path, std::string_view body, int mode) {
  writeFile(path, "#!/bin/sh\n" + std::string(body) + "\n", mode);
  return path;
}

void MacTree::systemVersion(const std::string& productVersion) const {
  writePlist(mac("/System/Library/CoreServices/SystemVersion.plist"),
             {{"ProductName", "Mac OS X"}, {"ProductVersion", productVersion}});
}
