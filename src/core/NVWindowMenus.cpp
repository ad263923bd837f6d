// The menu commands' enabling and titles, a row's context menu, and the
// small commands that open a package, reveal it, or open its web page or notes.
#include "NVLinks.h"
#include "NVWindow.h"
#include "QXMain.h"

namespace {

// An absent kind differs from "pkg", so such a package counts as one that opens. The null test
// comes first, which lets callers pass selected() unchecked.
bool opensItself(const NVPackageRef& package) {
  return package && package->installedPath() && package->kind() != "pkg";
}

// A null package gives none, just as a missing key does. The result is a view that owns no
// characters, so use it while the text behind it lives.
std::optional<std::string_view> infoString(const NVPackageRef& package, std::string_view key) {
  return package ? qxString(package->info(), key) : std::nullopt;
}

// Opens address in the browser when it is one that the browser may open.
void openLink(NVWindowView& view, std::optional<std::string_view> address) {
  if (address && NVOpensInBrowser(*address)) view.openURL(std::string(*address));
}

}  // namespace

// An entry carries a command but no row, and validate and perform act on selected(). The menu
// therefore fits only while row is the selected one. A row out of range gives an empty menu.
std::vector<NVMenuEntry> NVWindow::menuForRow(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const NVPackageRef shown = packages_[static_cast<size_t>(row)];
  std::vector<NVMenuEntry> menu;
  if (lastFailures_.count(shown->ident())) {
    menu.push_back({"Try Again", NVCommand::TryAgain, false});
    // A separator: the command in it is filler, and only the last field counts.
    menu.push_back({"", NVCommand::OpenWebPage, true});
  }
  if (opensItself(shown)) {
    menu.push_back({"Open", NVCommand::OpenPackage, false});
    menu.push_back({"Show in Finder", NVCommand::ShowInFinder, false});
    menu.push_back({"", NVCommand::OpenWebPage, true});
  }
  menu.push_back({"Open Web Page", NVCommand::OpenWebPage, false});
  // Notes win over a readme here, in validate and in openNotes alike; change the order in all
  // three, or the title will not match what opens.
  if (infoString(shown, "notes"))
    menu.push_back({"Release Notes", NVCommand::OpenNotes, false});
  else if (infoString(shown, "readme"))
    menu.push_back({"Read Me", NVCommand::OpenNotes, false});
  return menu;
}

NVMenuState NVWindow::validate(NVCommand command) const {
  const NVPackageRef shown = selected();
  switch (command) {
    case NVCommand::CheckNow:
      return {!loading_ && !busy_, ""};
    case NVCommand::InstallTicked:
      return {!loading_ && !busy_ && tickedCount() > 0, ""};
    case NVCommand::TickUpdates:
    case NVCommand::UntickAll:
      // Unlike checking and installing, ticking stays enabled during a load as long as there are
      // rows.
      return {!busy_ && !packages_.empty(), ""};
    case NVCommand::OpenPackage:
    case NVCommand::ShowInFinder:
      return {opensItself(shown), ""};
    case NVCommand::OpenWebPage:
      return {shown != nullptr, ""};
    case NVCommand::OpenNotes: {
      const bool notes = infoString(shown, "notes").has_value();
      const bool readme = infoString(shown, "readme").has_value();
      // With only a readme the title is "Read Me"; with both, or with neither, it is "Release
      // Notes", in the last case disabled.
      return {notes || readme, !notes && readme ? "Read Me" : "Release Notes"};
    }
    case NVCommand::Stop:
      return {busy_, ""};
    case NVCommand::TryAgain:
      // The test of shown must stay ahead of shown->ident(), since nothing may be selected.
      return {!loading_ && !busy_ && shown && lastFailures_.count(shown->ident()) &&
                  shown->canInstall(),
              ""};
  }
  return {true, ""};
}

// Does not consult validate. openPackage, showInFinder and tryAgain test their own conditions, so
// calling them with nothing selected does nothing.
void NVWindow::perform(NVCommand command) {
  QX_ASSERT_MAIN_THREAD();
  switch (command) {
    case NVCommand::CheckNow:
      return checkNow();
    case NVCommand::InstallTicked:
      return installTicked();
    case NVCommand::TickUpdates:
      return tickUpdates();
    case NVCommand::UntickAll:
      return untickAll();
    case NVCommand::OpenPackage:
      return openPackage();
    case NVCommand::ShowInFinder:
      return showInFinder();
    case NVCommand::OpenWebPage:
      return openWebPage();
    case NVCommand::OpenNotes:
      return openNotes();
    case NVCommand::Stop:
      return stop();
    case NVCommand::TryAgain:
      return tryAgain();
  }
}

void NVWindow::openPackage() {
  if (const NVPackageRef shown = selected(); opensItself(shown))
    view_.openFile(*shown->installedPath());
}

void NVWindow::showInFinder() {
  if (const NVPackageRef shown = selected(); shown && shown->installedPath())
    view_.revealFile(*shown->installedPath());
}

void NVWindow::openWebPage() { openLink(view_, infoString(selected(), "page")); }

void NVWindow::openNotes() {
  const NVPackageRef shown = selected();
  // The readme steps in only when notes are absent. Notes whose address openLink refuses open
  // nothing, even if a readme exists.
  auto notes = infoString(shown, "notes");
  if (!notes) notes = infoString(shown, "readme");
  openLink(view_, notes);
}

void NVWindow::tryAgain() {
  // An enabled answer also proves that selected() is not null, so the list handed on holds one
  // real package.
  if (validate(NVCommand::TryAgain).enabled) installList({selected()});
}
