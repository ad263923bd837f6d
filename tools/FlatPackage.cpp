/*
 * Turns a flat package into components that can be installed later. One pass over the xar archive
 * gathers each component's PackageInfo text, unpacks its Scripts under scratch and merely notes
 * that a Payload is there. After that pass, each component with a PackageInfo text becomes a
 * PackageComponent whose closures do the remaining work when called: one opens the archive afresh
 * to unpack the Payload, the other writes the receipt. The package file must therefore stay at its
 * path until the payloads are unpacked.
 */
#include "FlatPackage.h"

#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "PayloadArchive.h"
#include "QXPlist.h"
#include "XmlAttributes.h"

namespace {

// What the archive holds for one component, by the folder it sits in ("" at the top).
struct ComponentParts {
  std::string info;     // PackageInfo's text
  std::string scripts;  // where its Scripts were unpacked
  bool payload = false;
};

struct Parts {
  // Kept beside the map because the map sorts its folders by name, while components are answered
  // in archive order.
  std::vector<std::string> order;  // component folders as met
  std::map<std::string, ComponentParts> byFolder;
};

ArchiveReader openXar(const std::string& path, std::string& error) {
  ArchiveReader reader(archive_read_new());
  archive_read_support_format_xar(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) == ARCHIVE_OK) return reader;
  error = archiveReason(reader.get());
  return nullptr;
}

// Splits an entry name into its component folder and its own name; false for
// names that belong to no component.
bool splitName(const std::string& name, std::string& folder, std::string& leaf) {
  // "Foo.pkg/Scripts" gives "Foo.pkg" and "Scripts"; "PackageInfo" gives "" and itself;
  // "Resources/Scripts" and "Foo.pkg/a/Scripts" are refused. An accepted folder holds no slash and
  // ends in .pkg, so it cannot be ".." when readPart appends it to scratch.
  const auto slash = name.find('/');
  if (slash == std::string::npos) {
    folder.clear();
    leaf = name;
    return true;
  }
  folder = name.substr(0, slash);
  leaf = name.substr(slash + 1);
  return folder.ends_with(".pkg") && leaf.find('/') == std::string::npos;
}

std::optional<std::string> readText(archive* reader, std::string& text) {
  char buffer[65536];
  for (;;) {
    const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
    // Zero marks the end of this entry, not of the archive.
    if (got == 0) return std::nullopt;
    if (got < 0) return archiveReason(reader);
    text.append(buffer, static_cast<size_t>(got));
  }
}

// Reads the script archive straight out of outer's current entry, so it has to finish before outer
// moves to its next header. The folder must be new: a second Scripts entry for the same component
// fails here with EEXIST.
std::optional<std::string> unpackScripts(archive* outer, const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0) return folder + ": " + std::strerror(errno);
  std::string error;
  const ArchiveReader scripts = openPayloadEntry(outer, error);
  if (!scripts) return "Scripts: " + error;
  return extractArchive(scripts.get(), folder, {});
}

std::optional<std::string> readPart(archive* reader, const std::string& folder,
                                    const std::string& leaf, const std::string& scratch,
                                    Parts& parts) {
  if (leaf != "PackageInfo" && leaf != "Scripts" && leaf != "Payload") return std::nullopt;
  // Has to come before the operator[] below, which creates the key; after it the folder would
  // always be found and never enter order.
  if (!parts.byFolder.contains(folder)) parts.order.push_back(folder);
  ComponentParts& part = parts.byFolder[folder];
  if (leaf == "Payload") part.payload = true;
  if (leaf == "PackageInfo") return readText(reader, part.info);
  if (leaf != "Scripts") return std::nullopt;
  part.scripts = scratch + "/" + (folder.empty() ? "Scripts" : folder);
  return unpackScripts(reader, part.scripts);
}

std::optional<std::string> readParts(const std::string& path, const std::string& scratch,
                                     Parts& parts) {
  std::string error;
  const ArchiveReader reader = openXar(path, error);
  if (!reader) return error;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return std::nullopt;
    // libarchive's codes fall as they get worse: a warning still leaves a usable entry, so only
    // what lies below ARCHIVE_WARN ends the reading.
    if (status < ARCHIVE_WARN) return archiveReason(reader.get());
    std::string folder;
    std::string leaf;
    const char* name = archive_entry_pathname(entry);
    if (!name || !splitName(name, folder, leaf)) continue;
    if (auto failure = readPart(reader.get(), folder, leaf, scratch, parts)) return failure;
  }
}

// Searches from the start with a new reader, since the one in readParts only moved forward and is
// gone by now. name is the entry's whole name, such as "Foo.pkg/Payload", and must match exactly.
std::optional<std::string> unpackPayload(const std::string& path, const std::string& name,
                                         const std::string& root, const std::string& folder) {
  std::string error;
  const ArchiveReader reader = openXar(path, error);
  if (!reader) return error;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    const char* entryName = archive_entry_pathname(entry);
    if (!entryName || name != entryName) continue;
    const ArchiveReader payload = openPayloadEntry(reader.get(), error);
    if (!payload) return name + ": " + error;
    return extractArchive(payload.get(), folder, payloadRules(root));
  }
  return name + ": " + archiveReason(reader.get());
}

std::optional<std::string> writeReceipt(const std::string& receipt,
                                        const PackageComponent& component) {
  const std::string contents = receipt + "/Contents";
  // mkdir makes one level at a time, so receipt comes before Contents. A receipt folder that
  // already exists is a failure and is not written into.
  if (mkdir(receipt.c_str(), 0755) != 0 || mkdir(contents.c_str(), 0755) != 0)
    return receipt + ": " + std::strerror(errno);
  const std::string info = contents + "/Info.plist";
  if (!qxplist::writeStrings(info, {{"CFBundleIdentifier", component.identifier},
                                    {"CFBundleShortVersionString", component.version},
                                    {"IFPkgFlagDefaultLocation", component.location}}))
    return info + ": " + std::strerror(errno);
  return std::nullopt;
}

// The file a script element of PackageInfo names, inside scripts.
std::vector<std::string> namedScript(const std::string& info, const char* element) {
  const auto attributes = elementAttributes(info, element);
  if (!attributes || !attributes->contains("file")) return {};
  return {attributes->at("file")};
}

std::optional<std::string> makeComponent(const std::string& path, const std::string& folder,
                                         const ComponentParts& part, PackageComponent& component) {
  const auto info = elementAttributes(part.info, "pkg-info");
  const std::string where = folder.empty() ? "PackageInfo" : folder + "/PackageInfo";
  if (!info) return where + " has no pkg-info element";
  // For a package with its parts at the top the file's own name serves: "/tmp/Foo.pkg" gives
  // "Foo.pkg". Without a slash rfind answers npos, and npos + 1 wraps to 0, which keeps the whole
  // path.
  component.receiptName = folder.empty() ? path.substr(path.rfind('/') + 1) : folder;
  component.identifier = info->contains("identifier") ? info->at("identifier") : "";
  component.version = info->contains("version") ? info->at("version") : "";
  component.location = info->contains("install-location") ? info->at("install-location") : "/";
  component.scripts = part.scripts;
  // Script elements count only when the archive held Scripts; otherwise both lists stay empty.
  if (!part.scripts.empty()) {
    component.scriptsBefore = namedScript(part.info, "preinstall");
    component.scriptsAfter = namedScript(part.info, "postinstall");
  }
  if (part.payload) {
    const std::string payload = folder.empty() ? "Payload" : folder + "/Payload";
    // Captures copies, because the call comes after this function's arguments are gone. Without a
    // Payload the function stays empty, and calling an empty std::function throws, so callers must
    // test it first.
    component.unpackPayload = [path, payload](const std::string& root,
                                              const std::string& location) {
      return unpackPayload(path, payload, root, location);
    };
  }
  // Copies component as filled so far, so this must follow the fields that writeReceipt uses.
  component.writeReceipt = [component](const std::string& receipt) {
    return writeReceipt(receipt, component);
  };
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readFlatPackage(const std::string& path, const std::string& scratch,
                                           std::vector<PackageComponent>& components) {
  Parts parts;
  if (auto error = readParts(path, scratch, parts)) return error;
  for (const auto& folder : parts.order) {
    const ComponentParts& part = parts.byFolder.at(folder);
    // A folder with a Payload or Scripts but no PackageInfo text is passed over, not reported.
    if (part.info.empty()) continue;
    PackageComponent component;
    if (auto error = makeComponent(path, folder, part, component)) return error;
    components.push_back(std::move(component));
  }
  if (components.empty()) return "the package holds no PackageInfo";
  return std::nullopt;
}
