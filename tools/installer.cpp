// Stand-in for the Mac's Installer: "installer -pkg PACKAGE -target ROOT"
// installs a bundle or flat package onto the Mac root ROOT, runs its scripts
// as the Mac's Installer runs them and leaves its receipt in
// ROOT/Library/Receipts.
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveExtract.h"
#include "BundlePackage.h"
#include "FlatPackage.h"
#include "InstallTarget.h"
#include "QXFileSystem.h"
#include "RemoveTree.h"
#include "ResolvedPath.h"
#include "ScratchFolder.h"
#include "Subprocess.h"

namespace {

// What the command line asks for. Both paths are stored without trailing slashes and are not empty
// once parse has answered.
struct Request {
  std::string package;
  std::string target;
};

int usage() {
  std::fputs("Usage: installer -pkg <pathToPackage> -target <device>\n", stderr);
  return 2;
}

void say(const std::string& line) {
  std::printf("installer: %s\n", line.c_str());
  // Puts the line out at once, before any script runs; when stdout is a pipe it would otherwise
  // wait in the buffer.
  std::fflush(stdout);
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Runs one script of component the way the Mac's Installer does: $1 the
// package, $2 the install location, $3 the target volume, $4 the startup disk.
std::optional<std::string> runScript(const Request& request, const PackageComponent& component,
                                     const std::string& name, const std::string& location) {
  const auto inside = insideName(name);
  if (!inside) return "the script " + name + " lies outside the package";
  const std::string script = component.scripts + "/" + *inside;
  // A script the package names but does not hold is skipped, not an error.
  if (!qx_lexists(script)) return std::nullopt;
  ProgramOptions options;
  options.collect = false;
  options.folder = component.scripts;
  options.environment = {{"PACKAGE_PATH", request.package},
                         {"DSTVOLUME", request.target},
                         {"DSTROOT", location},
                         {"SCRIPT_NAME", *inside}};
  const ProgramRun run =
      runProgram({script, request.package, location, request.target, "/"}, options);
  if (run.status == 0) return std::nullopt;
  return "the " + *inside + " script ended with status " + std::to_string(run.status);
}

std::optional<std::string> runScripts(const Request& request, const PackageComponent& component,
                                      const std::vector<std::string>& names,
                                      const std::string& location) {
  // With an empty folder name, runScript would look for the script at the root of the disk, such
  // as "/preflight".
  if (component.scripts.empty()) return std::nullopt;
  for (const auto& name : names)
    if (auto error = runScript(request, component, name, location)) return error;
  return std::nullopt;
}

// A receipt's folder is replaced whole, so its name must be a plain file
// name ending in ".pkg": nothing else in the receipts folder can go with it.
bool isReceiptName(const std::string& name) {
  // The size test rules out a bare ".pkg"; "Foo.pkg" passes and "a/Foo.pkg" does not.
  return name.size() > 4 && name.ends_with(".pkg") && name.find('/') == std::string::npos;
}

// Removes the receipt of an earlier install before writing the new one, so no old files stay among
// the new. The removal relies on installPackage having checked receiptName.
std::optional<std::string> writeReceipt(const Request& request, const PackageComponent& component) {
  std::string receipts;
  if (auto error = makeFolderInside(request.target, "/Library/Receipts", receipts)) return error;
  const std::string receipt = receipts + "/" + component.receiptName;
  if (auto error = removeTree(receipt)) return error;
  return component.writeReceipt(receipt);
}

// The install location is made first because the scripts get its path. The receipt comes last, so
// a script or payload that fails leaves no new receipt.
std::optional<std::string> install(const Request& request, const PackageComponent& component) {
  std::string location;
  if (auto error = makeFolderInside(request.target, component.location, location)) return error;
  if (auto error = runScripts(request, component, component.scriptsBefore, location)) return error;
  if (component.unpackPayload)
    if (auto error = component.unpackPayload(request.target, location)) return error;
  if (auto error = runScripts(request, component, component.scriptsAfter, location)) return error;
  return writeReceipt(request, component);
}

// A folder is read as a bundle package, which gives one component; anything else is read as a flat
// package, which may fill in several.
std::optional<std::string> installPackage(const Request& request) {
  if (!qx_is_folder(request.target)) return "the target " + request.target + " is no folder";
  const auto package = qx_stat(request.package);
  if (!package) return "the package " + request.package + " is missing";
  std::vector<PackageComponent> components;
  // Declared out here, not in the flat branch, so that it lives until the components read with its
  // help are installed.
  ScratchFolder scratch;
  if (S_ISDIR(package->st_mode)) {
    components.emplace_back();
    if (auto error = readBundlePackage(request.package, request.target, components.back()))
      return error;
  } else {
    if (auto error = scratch.make("installer")) return error;
    if (auto error = readFlatPackage(request.package, scratch.path(), components)) return error;
  }
  // Checks every name before the first install, so a bad name in the second component stops the
  // run before the first has changed the target.
  for (const auto& component : components)
    if (!isReceiptName(component.receiptName))
      return "the receipt name " + component.receiptName + " does not end in .pkg";
  for (const auto& component : components)
    if (auto error = install(request, component)) return error;
  return std::nullopt;
}

// Takes the two options in either order, each exactly once. An unknown or repeated option, or a
// missing or empty value, answers none.
std::optional<Request> parse(int argc, char** argv) {
  Request request;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    // An unknown option also lands on target here, but the next line turns it away before anything
    // is written.
    std::string& field = option == "-pkg" ? request.package : request.target;
    if ((option != "-pkg" && option != "-target") || !field.empty()) return std::nullopt;
    field = withoutTrailingSlashes(argv[i + 1]);
  }
  // The program's name plus whole pairs makes argc odd, 5 for a full call; an even argc means an
  // option without its value, which the loop never looked at.
  if (argc % 2 == 0 || request.package.empty() || request.target.empty()) return std::nullopt;
  return request;
}

}  // namespace

// Ends with 0 on success, 1 when the install failed and 2 on a bad command line. The reason for a
// failed install goes to stdout with the other messages.
int main(int argc, char** argv) {
  useUtf8FileNames();
  auto request = parse(argc, argv);
  if (!request) return usage();
  // Names come from where the package really is: "X.pkg/Contents/.." is X.pkg.
  request->package = qx_real_path(request->package).value_or(request->package);
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string name = request->package.substr(request->package.rfind('/') + 1);
  // Cuts only the last extension: "Tool.1.2.pkg" becomes "Tool.1.2". A name whose only dot comes
  // first stays whole, as it would otherwise end up empty.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  say("Package name is " + name);
  say("Installing at base path " + request->target);
  if (auto error = installPackage(*request)) {
    say("The install failed (" + *error + ")");
    return 1;
  }
  say("The install was successful.");
  return 0;
}
