// The Installer stand-in: bundle and flat packages, their scripts, receipts
// and payloads that try to leave the target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "QXPlist.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

// A script that appends its name and arguments to log.
std::string loggingScript(const std::string& log, int status = 0) {
  // The echo comes before the exit, so a script told to fail still leaves its line. The line joins
  // the script's bare name and its arguments with spaces, as in "preflight a b", and ">>" keeps
  // the lines in the order the scripts ran. The log path stands in single quotes and must hold
  // none itself.
  return "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + log + "'\nexit " +
         std::to_string(status) + "\n";
}

// The three values go into the XML as they are, so they must hold no "<" or "&".
std::string infoPlist(const std::string& identifier, const std::string& version,
                      const std::string& location) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>" +
         identifier +
         "</string>"
         "<key>CFBundleShortVersionString</key><string>" +
         version +
         "</string>"
         "<key>IFPkgFlagDefaultLocation</key><string>" +
         location +
         "</string>"
         "</dict></plist>\n";
}

// The gzip'd cpio archive of everything in folder.
bool packFolder(const std::string& folder, const std::string& archive) {
  // With "-C folder ." the entries are named relative to folder, so the archive carries no trace
  // of where the test built it.
  return runFixture({"bsdtar", "-czf", archive, "--format", "cpio", "-C", folder, "."});
}

// A bundle package at temp/name whose payload is the folder payload.
std::string makeBundlePackage(const TempDir& temp, const std::string& name,
                              const std::string& location, const std::string& payload) {
  // An empty payload leaves the archive out, so that a test can put one of its own in that place
  // or do without.
  const std::string package = temp / name;
  temp.write(name + "/Contents/Info.plist", infoPlist("org.example.tool", "1.2", location));
  fs::create_directories(package + "/Contents/Resources");
  if (!payload.empty()) {
    // A fatal ASSERT_TRUE returns without a value and does not compile in a function that returns
    // a string, hence EXPECT_TRUE.
    EXPECT_TRUE(packFolder(payload, package + "/Contents/Archive.pax.gz"));
  }
  return package;
}

// The tree mixes an executable, a plain file and a link. The link's text is the relative "tool",
// so it still points at its neighbour wherever the tree is installed.
std::string makePayload(const TempDir& temp) {
  temp.write("payload/usr/local/bin/tool", "#!/bin/sh\necho tool 1.2\n", 0755);
  temp.write("payload/usr/local/share/tool/notes.txt", "notes\n", 0644);
  fs::create_symlink("tool", temp / "payload/usr/local/bin/tool-link");
  return temp / "payload";
}

ProgramRun install(const std::string& package, const std::string& target) {
  return runTool("installer", {"-pkg", package, "-target", target});
}

// The newlines are dropped, and one at the end adds no empty line: "a\nb\n" gives "a" and "b".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The checks are not fatal, so a wrong identifier does not hide a wrong version. The receipt's
// path goes into the message because tests call this for several receipts.
void expectReceipt(const std::string& receipt, const std::string& identifier,
                   const std::string& version) {
  const qxplist::Plist info = qxplist::readPlist(receipt + "/Contents/Info.plist");
  EXPECT_EQ(qxplist::dictionaryString(info.get(), "CFBundleIdentifier"), identifier) << receipt;
  EXPECT_EQ(qxplist::dictionaryString(info.get(), "CFBundleShortVersionString"), version)
      << receipt;
}

}  // namespace

TEST(Installer, InstallsABundlePackageWithItsScriptsAndReceipt) {
  const TempDir temp;
  const std::string payload = makePayload(temp);
  const std::string package = makeBundlePackage(temp, "Tool.pkg", "/", payload);
  const std::string log = temp / "scripts.log";
  // All five scripts are present from the start, so the log shows which of them the installer
  // chooses for a first install and which for an upgrade.
  for (const char* script : {"preflight", "preinstall", "preupgrade", "postinstall", "postflight"})
    temp.write(std::string("Tool.pkg/Contents/Resources/") + script, loggingScript(log), 0755);
  fs::create_directory(temp / "root");

  const ProgramRun run = install(package, temp / "root");
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  // The whole output is compared, so an additional line fails too. In these sums "/" binds tighter
  // than "+", so temp / "root" becomes a path before the text is joined to it.
  EXPECT_EQ(linesOf(run.output),
            (std::vector<std::string>{"installer: Package name is Tool",
                                      "installer: Installing at base path " + temp / "root",
                                      "installer: The install was successful."}));
  // The comparison stops at usr because the install also puts Library/Receipts into the root,
  // which the payload does not have.
  EXPECT_EQ(snapshotTree(temp / "root/usr"), snapshotTree(payload + "/usr"));
  // The scripts get the package, the folder installed into, the target and "/". With the location
  // "/" the second and third are the same; the flat package's test tells them apart.
  const std::string args = " " + package + " " + temp / "root" + " " + temp / "root" + " /\n";
  EXPECT_EQ(readFile(log),
            "preflight" + args + "preinstall" + args + "postinstall" + args + "postflight" + args);

  const std::string receipt = temp / "root/Library/Receipts/Tool.pkg";
  expectReceipt(receipt, "org.example.tool", "1.2");
  EXPECT_TRUE(fs::exists(receipt + "/Contents/Resources/postflight"));
  // The receipt keeps the package's description and scripts but not its payload.
  EXPECT_FALSE(fs::exists(receipt + "/Contents/Archive.pax.gz"));

  // The scripts append, so without this the second run's lines would follow the four of the first.
  fs::remove(log);
  ASSERT_EQ(install(package, temp / "root").status, 0);
  // Now preupgrade takes the place of preinstall, and postinstall is not run, though both are
  // still in the package.
  EXPECT_EQ(readFile(log), "preflight" + args + "preupgrade" + args + "postflight" + args)
      << "with a receipt in place the package is an upgrade";
}

TEST(Installer, InstallsFlatPackagesAndWritesTigerReceipts) {
  const TempDir temp;
  const std::string payload = makePayload(temp);
  const std::string log = temp / "scripts.log";
  // The identifier, version and location come from attributes here instead of a property list, and
  // the script paths are relative to the root of the Scripts archive.
  temp.write("flat/PackageInfo",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<pkg-info format-version=\"2\" "
             "identifier=\"org.example.flat\" version=\"2.0.1\" install-location=\"/opt/flat\">"
             "<scripts><preinstall file=\"./preinstall\"/><postinstall file=\"./postinstall\"/>"
             "</scripts></pkg-info>\n");
  temp.write("scripts/preinstall", loggingScript(log), 0755);
  temp.write("scripts/postinstall", loggingScript(log), 0755);
  ASSERT_TRUE(packFolder(payload, temp / "flat/Payload"));
  ASSERT_TRUE(packFolder(temp / "scripts", temp / "flat/Scripts"));
  const std::string package = temp / "Flat.pkg";
  // The three members are named one by one, which puts them at the top of the outer archive
  // without a leading "./". Payload and Scripts are archives of their own inside it, so they have
  // to be packed first.
  ASSERT_TRUE(runFixture({"bsdtar", "-cf", package, "--format", "xar", "-C", temp / "flat",
                          "PackageInfo", "Payload", "Scripts"}));
  fs::create_directory(temp / "root");

  const ProgramRun run = install(package, temp / "root");
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(lastLine(run.output), "installer: The install was successful.");
  // The payload's root lands on the install location itself, and the receipt lies elsewhere, so
  // here the two trees can be compared whole.
  EXPECT_EQ(snapshotTree(temp / "root/opt/flat"), snapshotTree(payload));
  // With the location "/opt/flat" the second argument is the target's opt/flat and the third the
  // bare target.
  const std::string args =
      " " + package + " " + temp / "root/opt/flat" + " " + temp / "root" + " /\n";
  EXPECT_EQ(readFile(log), "preinstall" + args + "postinstall" + args);
  // The receipt is named after the package file, Flat.pkg, not after the identifier
  // org.example.flat.
  expectReceipt(temp / "root/Library/Receipts/Flat.pkg", "org.example.flat", "2.0.1");
}

TEST(Installer, InstallsEveryComponentOfAProductArchive) {
  const TempDir temp;
  const std::string payload = makePayload(temp);
  // The loop variable is a std::string, not a const char*, so that "+" joins text in the paths
  // below.
  for (const std::string component : {"One", "Two"}) {
    // Both components carry the same payload, so their locations /One and /Two are what keeps the
    // installed copies apart.
    temp.write("product/" + component + ".pkg/PackageInfo",
               "<pkg-info identifier=\"org.example." + component +
                   "\" version=\"3.0\" install-location=\"/" + component + "\"/>");
    ASSERT_TRUE(packFolder(payload, temp / ("product/" + component + ".pkg/Payload")));
  }
  // This Distribution names no component, yet both are expected to be installed.
  temp.write("product/Distribution", "<installer-gui-script/>\n");
  ASSERT_TRUE(runFixture({"bsdtar", "-cf", temp / "Product.pkg", "--format", "xar", "-C",
                          temp / "product", "Distribution", "One.pkg", "Two.pkg"}));
  fs::create_directory(temp / "root");
  const ProgramRun run = install(temp / "Product.pkg", temp / "root");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(temp / "root/One/usr/local/bin/tool"));
  EXPECT_TRUE(fs::exists(temp / "root/Two/usr/local/bin/tool"));
  // Receipts go by the component's name within the product, one for each.
  expectReceipt(temp / "root/Library/Receipts/One.pkg", "org.example.One", "3.0");
  expectReceipt(temp / "root/Library/Receipts/Two.pkg", "org.example.Two", "3.0");
}

TEST(Installer, AFailingScriptFailsTheInstall) {
  const TempDir temp;
  const std::string package = makeBundlePackage(temp, "Tool.pkg", "/", makePayload(temp));
  // The script's status 3 shows up in the message, while the installer itself ends with 1.
  temp.write("Tool.pkg/Contents/Resources/preflight", loggingScript(temp / "log", 3), 0755);
  fs::create_directory(temp / "root");
  const ProgramRun run = install(package, temp / "root");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lastLine(run.output),
            "installer: The install failed (the preflight script ended with status 3)");
  // preflight runs before the payload is unpacked, so its failure must leave neither files nor a
  // receipt.
  EXPECT_FALSE(fs::exists(temp / "root/usr"));
  EXPECT_FALSE(fs::exists(temp / "root/Library/Receipts/Tool.pkg"));
}

TEST(Installer, NeverWritesOutsideTheTarget) {
  const TempDir temp;
  // The cases share this folder and expect it to stay empty, so the files to be packed are kept in
  // other folders.
  const std::string outside = temp / "outside";
  fs::create_directory(outside);
  temp.write("evil/escape.txt", "escaped\n");
  temp.write("through/link/escape.txt", "escaped\n");
  temp.write("apps/Applications/escape.txt", "escaped\n");
  fs::create_directory(temp / "links");
  fs::create_directory_symlink(outside, temp / "links/link");
  const std::string hostile = temp / "hostile";
  fs::create_directory(hostile);
  // "../escape.txt", an absolute name, and a link followed by an entry through it.
  ASSERT_TRUE(runFixture({"bsdtar", "-czf", hostile + "/dotdot.pax.gz", "--format", "cpio", "-s",
                          ",^,../../,", "-C", temp / "evil", "escape.txt"}));
  // "-P" keeps the leading slash, which bsdtar would otherwise strip, and the substitution
  // replaces the whole entry name by a path in outside.
  ASSERT_TRUE(runFixture({"bsdtar", "-czf", hostile + "/absolute.pax.gz", "--format", "cpio", "-P",
                          "-s", ",^.*$," + outside + "/escape.txt,", temp / "evil/escape.txt"}));
  // One folder cannot hold link both as a link and as a folder, so the two entries are archived
  // separately and then joined.
  ASSERT_TRUE(runFixture(
      {"bsdtar", "-cf", hostile + "/link.cpio", "--format", "cpio", "-C", temp / "links", "link"}));
  ASSERT_TRUE(runFixture({"bsdtar", "-cf", hostile + "/through.cpio", "--format", "cpio", "-C",
                          temp / "through", "link/escape.txt"}));
  // "@" copies the entries of an existing archive. The order matters: the link has to come first,
  // so that the file after it would be written through it.
  ASSERT_TRUE(runFixture({"bsdtar", "-czf", hostile + "/symlink.pax.gz", "--format", "cpio",
                          "@" + hostile + "/link.cpio", "@" + hostile + "/through.cpio"}));
  // Through the target's own link Applications, which leads out.
  ASSERT_TRUE(runFixture({"bsdtar", "-czf", hostile + "/targetlink.pax.gz", "--format", "cpio",
                          "-C", temp / "apps", "Applications/escape.txt"}));

  // An empty archive means a package without payload, whose location alone leads out.
  struct Case {
    std::string name;
    std::string archive;
    std::string location;
  };
  // The first four cases vary the payload under the location "/", the last two the location. For
  // Location the root is rootLocation, and rootLocation/../outside is the shared folder outside.
  const Case cases[] = {
      {"DotDot", "dotdot.pax.gz", "/"},   {"Absolute", "absolute.pax.gz", "/"},
      {"Symlink", "symlink.pax.gz", "/"}, {"TargetLink", "targetlink.pax.gz", "/"},
      {"Location", "", "/../outside"},    {"LinkedLocation", "", "/Applications"}};
  for (const auto& c : cases) {
    // A root for each case keeps what one install leaves behind from influencing the next.
    const std::string root = temp / ("root" + c.name);
    fs::create_directories(root + "/Library");
    fs::create_directory_symlink(outside, root + "/Applications");
    const std::string package = makeBundlePackage(temp, c.name + ".pkg", c.location, "");
    if (!c.archive.empty())
      fs::copy_file(hostile + "/" + c.archive, package + "/Contents/Archive.pax.gz");
    const ProgramRun run = install(package, root);
    EXPECT_EQ(run.status, 1) << c.name;
    // The reason in the brackets differs from case to case, so the text is compared up to the
    // bracket.
    EXPECT_TRUE(lastLine(run.output).starts_with("installer: The install failed (")) << run.output;
    EXPECT_TRUE(fs::is_empty(outside)) << c.name << " wrote outside the target";
    EXPECT_FALSE(fs::exists(root + "/Library/Receipts/" + c.name + ".pkg")) << c.name;
  }
}

TEST(Installer, FollowsTheTargetsOwnLinksThatStayInside) {
  const TempDir temp;
  const std::string root = temp / "root";
  fs::create_directories(root + "/private/etc");
  fs::create_directories(root + "/opt/local");
  fs::create_directories(root + "/usr");
  fs::create_directory_symlink("private/etc", root + "/etc");  // as on every Mac
  // A relative link is read from the folder that holds it: from root/usr, "../opt/local" is
  // root/opt/local.
  fs::create_directory_symlink("../opt/local", root + "/usr/local");
  temp.write("paths/etc/paths.d/tool", "/usr/local/tool/bin\n");
  temp.write("local/bin/tool", "#!/bin/sh\n", 0755);
  // The first package meets a link on the way, as its archive has a folder etc where the target
  // has a link. For the second the install location itself is the link.
  for (const auto& package : {makeBundlePackage(temp, "Paths.pkg", "/", temp / "paths"),
                              makeBundlePackage(temp, "Local.pkg", "/usr/local", temp / "local")}) {
    const ProgramRun run = install(package, root);
    EXPECT_EQ(run.status, 0) << package << ": " << run.output;
  }
  // The files are read at their real places, not through the links, which shows where they were
  // written.
  EXPECT_EQ(readFile(root + "/private/etc/paths.d/tool"), "/usr/local/tool/bin\n");
  EXPECT_EQ(readFile(root + "/opt/local/bin/tool"), "#!/bin/sh\n");
  EXPECT_TRUE(fs::is_symlink(root + "/etc"));
  EXPECT_TRUE(fs::is_symlink(root + "/usr/local"));
}

TEST(Installer, TakesTheReceiptNameFromThePackagesResolvedPathAndRefusesOthers) {
  const TempDir temp;
  const std::string payload = makePayload(temp);
  const std::string package = makeBundlePackage(temp, "Tool.pkg", "/", payload);
  // The same package under a name without ".pkg", for the case that must be refused.
  makeBundlePackage(temp, "Tool", "/", payload);
  const std::string root = temp / "root";
  // These two files belong to others; they are checked after each case to show that no receipt was
  // written over them.
  temp.write("root/Library/Preferences/settings.plist", "<plist/>\n");
  temp.write("root/Library/Receipts/Other.pkg/Contents/Info.plist",
             infoPlist("org.example.other", "1.0", "/"));
  const std::string failed = "installer: The install failed (the receipt name ";
  // Taken literally, the first two paths end in ".." and "."; resolved, both are Tool.pkg.
  const struct {
    std::string package;
    std::string folder;  // where the installer runs
    std::string lastLine;
  } cases[] = {
      {package + "/Contents/..", "", "installer: The install was successful."},
      {".", package, "installer: The install was successful."},
      {temp / "Tool", "", failed + "Tool does not end in .pkg)"},
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    options.folder = c.folder;
    // install() has no way to set the folder the program runs in, which "." depends on.
    const ProgramRun run =
        runProgram({toolPath("installer"), "-pkg", c.package, "-target", root}, options);
    EXPECT_EQ(lastLine(run.output), c.lastLine) << c.package << " in " << c.folder;
    EXPECT_EQ(readFile(root + "/Library/Preferences/settings.plist"), "<plist/>\n") << c.package;
    expectReceipt(root + "/Library/Receipts/Other.pkg", "org.example.other", "1.0");
  }
  // A directory is listed in no fixed order, so the names are compared as a set.
  std::set<std::string> receipts;
  for (const auto& entry : fs::directory_iterator(root + "/Library/Receipts"))
    receipts.insert(entry.path().filename());
  // Both successful cases share the one receipt Tool.pkg, and the refused package has left none.
  EXPECT_EQ(receipts, (std::set<std::string>{"Other.pkg", "Tool.pkg"}));
}

TEST(Installer, AnswersOtherUsesWithItsUsage) {
  const TempDir temp;
  // In turn: no arguments, no target, no package, an unknown option, an option given twice, and
  // one more option before an otherwise complete call.
  const std::vector<std::vector<std::string>> uses = {{},
                                                      {"-pkg", temp / "x.pkg"},
                                                      {"-target", "/"},
                                                      {"-pkg", "a", "-target", "/", "-verbose"},
                                                      {"-pkg", "a", "-pkg", "b", "-target", "/"},
                                                      {"-dumplog", "-pkg", "a", "-target", "/"}};
  for (const auto& args : uses) {
    const ProgramRun run = runTool("installer", args);
    // Status 2 sets wrong usage apart from a failed install, which ends with 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.errors.starts_with("Usage: installer")) << run.errors;
  }
}
