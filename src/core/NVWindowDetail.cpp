// The detail pane: the selected package described in styled runs.
#include "NVLinks.h"
#include "NVPrograms.h"
#include "NVWindow.h"
#include "QXFormat.h"
#include "host/MacRoot.h"

namespace {

// The empty third field is the link address, which only addLink fills.
void add(NVStyledText& text, std::string string, NVTextStyle style) {
  text.push_back({std::move(string), style, ""});
}

// A link to address, or its label as plain text when the address is none
// that the browser may open.
void addLink(NVStyledText& text, std::string label, std::string address) {
  if (NVOpensInBrowser(address))
    text.push_back({std::move(label), NVTextStyle::Link, std::move(address)});
  else
    add(text, std::move(label), NVTextStyle::Body);
}

// path with the home folder at its start written "~".
std::string abbreviated(const std::string& path) {
  const std::string home = host::homeFolder();
  // A home of "/" is left out because every absolute path starts with it, and the "~" would then
  // say nothing.
  if (home == "/" || path.compare(0, home.size(), home) != 0) return path;
  if (path.size() == home.size()) return "~";
  // The character after the home folder must be a slash. With the home /Users/ann, /Users/ann/x
  // becomes ~/x, while /Users/anna/x merely shares the beginning and stays whole.
  return path[home.size()] == '/' ? "~" + path.substr(home.size()) : path;
}

std::string stateSentence(const NVPackage& package) {
  // An unknown version becomes an empty string, so the formats below are never handed a null
  // pointer.
  const char* installed = package.installedVersion() ? package.installedVersion()->c_str() : "";
  switch (package.state()) {
    case NVAbsent:
      return "Not on this Mac.";
    case NVCurrent:
      return QXPrintf("Version %s is on this Mac: the newest.", installed);
    case NVOlder:
      return QXPrintf("Version %s is on this Mac; %s is new.", installed,
                      package.version().c_str());
    case NVNewer:
      return QXPrintf("Version %s is on this Mac, newer than the site's.", installed);
    // Takes every state not named above, so a copy whose version cannot be told still gets a
    // sentence.
    default:
      return "It is on this Mac, but which version is not known: it was not put there by Norvane.";
  }
}

// Both sentences begin with a space because they continue the line that stateSentence began;
// detailFor ends that line afterwards.
std::string foundSentence(const NVPackage& package) {
  if (!package.installedPath()) return "";
  if (package.kind() == "pkg")
    return QXPrintf(
        " It was found as %s, without a receipt: it was not put there by Tiger's Installer.",
        abbreviated(*package.installedPath()).c_str());
  return QXPrintf(" In %s.", package.installedPath()->c_str());
}

// A kind other than the three known ones gives an empty string, and detailFor then adds no run.
// Names missing from the index become empty text rather than an error.
std::string placeSentence(const NVPackage& package) {
  const QXDict install = package.install();
  const std::string app(qxString(install, "app").value_or(""));
  const std::string folder(qxString(install, "folder").value_or(""));
  const QXList keep = qxArray(install, "keep");
  const std::optional<std::string> kind = package.kind();
  if (kind == "app") return QXPrintf("It installs %s in Applications.\n", app.c_str());
  if (kind == "pkg")
    return "It installs with Tiger's Installer, which needs an administrator's password.\n";
  // The remark on saved games appears only when the index lists something to keep; a missing list
  // and an empty one are treated alike.
  if (kind == "folder")
    return QXPrintf("It installs the folder “%s” in Applications.%s\n", folder.c_str(),
                    keep && !keep->empty() ? " An update keeps the saved games in it." : "");
  return "";
}

// A requirement of the "needs" object for the user, "any" when the index gives none.
std::string need(const NVPackage& package, std::string_view key) {
  return std::string(qxString(package.needs(), key).value_or("any"));
}

// The promise of an update rests on tick, which also ticks out-of-date requirements that can be
// installed; batchFor by itself adds only absent or listed ones. The last sentence serves the
// other states, and an older copy that cannot be updated.
std::string requirementSentence(const NVPackage& required) {
  const std::string name = required.name();
  if (required.state() == NVAbsent)
    return QXPrintf("It needs %s, which is installed with it.\n", name.c_str());
  if (required.state() == NVOlder && required.canInstall())
    return QXPrintf("It needs %s, which is on this Mac and is updated with it.\n", name.c_str());
  return QXPrintf("It needs %s, which is on this Mac.\n", name.c_str());
}

void addLinks(NVStyledText& text, const QXDict& info) {
  // Each address is optional, and a key the index does not give adds no link. One that is given
  // but that the browser may not open still shows its label, as plain text.
  const auto page = qxString(info, "page");
  const auto notes = qxString(info, "notes");
  const auto readme = qxString(info, "readme");
  if (page) addLink(text, "Web page", std::string(*page));
  if (notes) {
    add(text, "  ·  ", NVTextStyle::Small);
    addLink(text, "Release notes", std::string(*notes));
  }
  if (readme) {
    add(text, "  ·  ", NVTextStyle::Small);
    addLink(text, "Read Me", std::string(*readme));
  }
}

}  // namespace

std::string NVWindow::nameOf(const std::string& ident) const {
  const NVPackageRef found = package(ident);
  // An identifier the index does not hold stands for itself, so a sentence about it still names
  // something.
  return found ? found->name() : ident;
}

void NVWindow::showDetail() { view_.setDetail(detailFor(selected())); }

// Builds the pane from top to bottom as a row of styled runs. The runs carry their own line
// breaks, so moving or dropping one also changes where the lines end. It only reads the
// controller's state, and showDetail hands the result to the view.
NVStyledText NVWindow::detailFor(const NVPackageRef& shown) const {
  NVStyledText text;
  if (!shown) {
    // With no packages the pane stays empty, since there is nothing to choose.
    if (!packages_.empty()) add(text, "Choose a package to see what it is.", NVTextStyle::Small);
    return text;
  }
  const NVPackage& p = *shown;
  add(text, p.title() + "\n", NVTextStyle::Heading);
  add(text, p.summary().value_or("") + "\n\n", NVTextStyle::Small);
  if (const auto description = qxString(p.info(), "description");
      description && !description->empty())
    add(text, std::string(*description) + "\n\n", NVTextStyle::Body);
  add(text, stateSentence(p), NVTextStyle::Body);
  if (p.installedPath()) add(text, foundSentence(p), NVTextStyle::Body);
  // Ends the line that the state sentence and the optional place sentence share; neither brings a
  // line break of its own.
  add(text, "\n", NVTextStyle::Body);
  // At most one warning is shown: a Mac that cannot run the package outweighs an unmet condition,
  // which is told only when nothing blocks it.
  if (p.blocked())
    add(text, QXPrintf("This Mac cannot run it. %s\n", p.blocked()->c_str()), NVTextStyle::Warning);
  else if (p.unmet())
    add(text, QXPrintf("It cannot be installed. %s\n", p.unmet()->c_str()), NVTextStyle::Warning);
  if (std::string place = placeSentence(p); !place.empty()) add(text, place, NVTextStyle::Body);
  add(text, QXPrintf("Mac: %s. Mac OS X: %s.\n", need(p, "mac").c_str(), need(p, "system").c_str()),
      NVTextStyle::Body);
  if (p.hasHalves())
    add(text,
        "There is one package for PowerPC Macs and one for Intel Macs: this Mac takes the Intel "
        "one.\n",
        NVTextStyle::Body);
  // These come as identifiers, not as records, so they go through nameOf, which copes with a
  // program that the index lacks.
  for (const std::string& ident : NVProgramsOf(p))
    add(text, QXPrintf("It is used with %s, which is ticked with it.\n", nameOf(ident).c_str()),
        NVTextStyle::Body);
  // Indirect requirements are named too, deepest first: if this package needs B and B needs C, the
  // line for C comes before the one for B.
  for (const NVPackageRef& required : requirementsOf(shown))
    add(text, requirementSentence(*required), NVTextStyle::Body);
  // Only packages already on the Mac count here. One name gives "A needs it", two give "A and B
  // need it"; with none the sentence is left out.
  if (const NVPackageList needers = needing(shown); !needers.empty()) {
    std::vector<std::string> names;
    for (const NVPackageRef& needer : needers) names.push_back(needer->name());
    add(text,
        QXPrintf("%s %s it, so Norvane ticks each update of it when it finds one.\n",
                 NVJoined(names).c_str(), names.size() == 1 ? "needs" : "need"),
        NVTextStyle::Body);
  }
  add(text, "\n", NVTextStyle::Body);
  // Missing parts become empty text while the dots between them stay, so the line keeps its shape.
  add(text,
      QXPrintf("%s · %s · %s\n", p.fileName().value_or("").c_str(), NVSize(p.size()).c_str(),
               std::string(qxString(p.info(), "date").value_or("")).c_str()),
      NVTextStyle::Small);
  // The name norvane-install and the listing know it by.
  add(text, "Id: " + p.ident() + "\n", NVTextStyle::Small);
  // Has a style of its own, apart from the other small print.
  add(text, QXPrintf("SHA-256 %s\n", p.sha256().value_or("").c_str()), NVTextStyle::Digest);
  addLinks(text, p.info());
  // The reason stays after the alert that told it has gone.
  if (const auto failure = lastFailures_.find(p.ident()); failure != lastFailures_.end())
    add(text, "\nThe last install failed: " + failure->second, NVTextStyle::Warning);
  return text;
}
