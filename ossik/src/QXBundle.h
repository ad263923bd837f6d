// The application bundle: Name.app/Contents/{Info.plist, MacOS/, Resources/}.
//
// The running program's bundle is found from the executable's own path
// (Contents/MacOS/<executable>); tests make bundles of their own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

class QXBundle {
 public:
  // The bundle rooted at folder (the ".app" folder). Info.plist, XML or
  // binary, is read once here; a missing or damaged one gives no values.
  explicit QXBundle(std::string folder);

  // The bundle the running executable lies in, or nullptr when it lies in
  // none. Found once; safe to call from any thread.
  static const QXBundle* main();

  // folder's "Contents/Info.plist", where every bundle (and bundle package)
  // keeps its information.
  static std::string infoPlistOf(std::string_view folder);

  const std::string& folder() const { return folder_; }
  // The string value of key in Info.plist, or none.
  std::optional<std::string> info(std::string_view key) const;
  // The path of Contents/Resources/name when that file exists, else none.
  std::optional<std::string> resource(std::string_view name) const;

 private:
  std::string folder_;
  std::map<std::string, std::string, std::less<>> info_;
};
