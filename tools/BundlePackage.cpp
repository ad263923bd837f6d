/*
 * Fills a PackageComponent from a package folder. Names, version and script lists are settled at
 * once, while payload and receipt become callbacks that go back to the package on disk, so the
 * folder must stay in place until they have run.
 */
#include "BundlePackage.h"

#include "CopyTree.h"
#include "PayloadArchive.h"
#include "QXBundle.h"
#include "QXFileSystem.h"
#include "QXPlist.h"

namespace {

constexpr const char* kPayload = "Contents/Archive.pax.gz";

std::optional<std::string> unpackPayload(const std::string& archivePath, const std::string& root,
                                         const std::string& folder) {
  if (!qx_lexists(archivePath)) return std::nullopt;  // a package of scripts alone
  std::string error;
  const ArchiveReader reader = openPayloadFile(archivePath, error);
  if (!reader) return kPayload + std::string(": ") + error;
  return extractArchive(reader.get(), folder, payloadRules(root));
}

}  // namespace

std::optional<std::string> readBundlePackage(const std::string& path, const std::string& target,
                                             PackageComponent& component) {
  const qxplist::Plist info = qxplist::readDictionary(QXBundle::infoPlistOf(path));
  if (!info) return "the package has no readable Contents/Info.plist";
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  component.receiptName = path.substr(path.rfind('/') + 1);
  component.identifier = qxplist::dictionaryString(info.get(), "CFBundleIdentifier").value_or("");
  component.version =
      qxplist::dictionaryString(info.get(), "CFBundleShortVersionString").value_or("");
  component.location =
      qxplist::dictionaryString(info.get(), "IFPkgFlagDefaultLocation").value_or("/");
  component.scripts = path + "/Contents/Resources";
  // A receipt of the same name on the target makes this an upgrade; it is looked up now, before
  // writeReceipt can put one there.
  const bool upgrade = qx_lexists(target + "/Library/Receipts/" + component.receiptName);
  component.scriptsBefore = {"preflight", upgrade ? "preupgrade" : "preinstall"};
  component.scriptsAfter = {upgrade ? "postupgrade" : "postinstall", "postflight"};
  const std::string archivePath = path + "/" + kPayload;
  // Captured by value, since the callback outlives this function's strings.
  component.unpackPayload = [archivePath](const std::string& root, const std::string& folder) {
    return unpackPayload(archivePath, root, folder);
  };
  component.writeReceipt = [path](const std::string& receipt) {
    const auto failures =
        copyTree(path, receipt, [](std::string_view relative) { return relative == kPayload; });
    // The copy goes on past failures, but only the first is reported.
    return failures.empty() ? std::nullopt : std::optional(failures.front());
  };
  return std::nullopt;
}
