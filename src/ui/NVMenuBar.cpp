/*
 * Builds the menu bar from one table and sends each chosen item's action string to the first
 * responder in the chain that answers it. The constructor stores the string as the item's data,
 * from which NVActionOf reads it back for validating and choosing. Items are validated when made,
 * when a menu is about to show, when chosen and whenever the owner calls validate. That last call
 * matters for shortcuts, which open no menu and do not fire while their item is disabled.
 */
#include "NVMenuBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "host/KeyNames.h"

std::vector<NVMenuDefinition> NVMenuTable(const QString& siteHost) {
  const NVMenuItemDefinition separator{};
  QString help = siteHost;
  // An ampersand in the host is doubled so that it shows as itself, and one is put in front to
  // underline the first letter: a&b becomes &a&&b.
  help.replace('&', "&&").prepend('&');
  return {
      {"&Norvane",
       {{"&About Norvane", "orderFrontStandardAboutPanel:", ""},
        separator,
        {"&Services", "", ""},
        separator,
        {"&Hide Norvane", "hide:", "h"},
        {"Hide &Others", "hideOtherApplications:", "h", true},
        {"Sho&w All", "unhideAllApplications:", ""},
        separator,
        {"&Quit Norvane", "terminate:", "q"}}},
      {"&File", {{"&Close", "performClose:", "w"}}},
      {"&Edit",
       {{"&Undo", "undo:", "z"},
        {"&Redo", "redo:", "Z"},
        separator,
        {"Cu&t", "cut:", "x"},
        {"&Copy", "copy:", "c"},
        {"&Paste", "paste:", "v"},
        {"Select &All", "selectAll:", "a"}}},
      {"&Packages",
       {{"&Check Now", "checkNow:", "r"},
        separator,
        {"&Install Ticked Items", "installTicked:", "i"},
        {"Tick All &Updates", "tickUpdates:", "u"},
        {"Untic&k All", "untickAll:", "U"},
        {"&Stop", "stop:", "."},
        separator,
        {"&Open", "openPackage:", "o"},
        {"Show in &Finder", "showInFinder:", "R"},
        {"Open &Web Page", "openWebPage:", ""},
        {"Release &Notes", "openNotes:", ""}}},
      {"&Window",
       {{"&Minimize", "performMiniaturize:", "m"},
        {"&Zoom", "performZoom:", ""},
        separator,
        {"&Norvane", "showPackages:", "0"},
        separator,
        {"&Bring All to Front", "arrangeInFront:", ""}}},
      {"&Help", {{help, "openSite:", "?"}}},
  };
}

QString NVMenuTitle(const QString& title) {
  // The titles the controller gives that no menu bar item has as it is made.
  static const QStringList others{"Read &Me", "&Try Again"};
  QStringList known = others;
  for (const NVMenuDefinition& menu : NVMenuTable({}))
    for (const NVMenuItemDefinition& entry : menu.items) known.append(entry.title);
  // Titles are compared with their marks removed, on a copy since remove works in place: "Show in
  // Finder" finds "Show in &Finder". A title not in the list comes back unchanged.
  for (const QString& marked : known)
    if (!marked.isEmpty() && QString(marked).remove('&') == title) return marked;
  return title;
}

QKeySequence NVKeyEquivalent(std::string_view key, bool option) {
  return QKeySequence::fromString(QString::fromStdString(host::keyNames(key, option, '+')),
                                  QKeySequence::PortableText);
}

std::string NVActionOf(const QAction& item) { return item.data().toString().toStdString(); }

// The menu bar owns this object through the parent, but the responders in the chain are not owned
// and must outlive it.
NVMenuBar::NVMenuBar(QMenuBar& bar, const QString& siteHost, std::vector<NVResponder*> chain)
    : QObject(&bar), chain_(std::move(chain)) {
  for (const NVMenuDefinition& menuDefinition : NVMenuTable(siteHost)) {
    QMenu* menu = bar.addMenu(menuDefinition.title);
    connect(menu, &QMenu::aboutToShow, this, [this] { validate(); });
    for (const NVMenuItemDefinition& entry : menuDefinition.items) {
      if (entry.title.isEmpty()) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(entry.title);
      if (entry.action.empty()) {  // the Services item: an empty menu of its own
        action->setMenu(new QMenu(entry.title, menu));
        // Skipped before items_ is filled, so this item is never validated or disabled for want of
        // a responder.
        continue;
      }
      action->setData(QString::fromLatin1(entry.action.data(), qsizetype(entry.action.size())));
      action->setShortcut(NVKeyEquivalent(entry.key, entry.option));
      connect(action, &QAction::triggered, this, [this, action] { choose(*action); });
      items_.push_back(action);
    }
  }
  validate();
}

QAction* NVMenuBar::item(std::string_view action) const {
  for (QAction* item : items_)
    if (NVActionOf(*item) == action) return item;
  return nullptr;
}

NVResponder* NVMenuBar::responderFor(std::string_view action) const {
  // The first responder that claims the action settles it; if its validate then refuses, the later
  // ones are not asked.
  for (NVResponder* responder : chain_)
    if (responder->respondsTo(action)) return responder;
  return nullptr;
}

void NVMenuBar::validate() {
  for (QAction* item : items_) validate(*item);
}

void NVMenuBar::validate(QAction& item) {
  const std::string action = NVActionOf(item);
  NVResponder* responder = responderFor(action);
  item.setEnabled(responder != nullptr && responder->validate(action, item));
}

void NVMenuBar::choose(QAction& item) {
  // The state may have changed since the last validation. An item still enabled after this has a
  // responder, so the result of responderFor below is not null.
  validate(item);
  if (!item.isEnabled()) return;
  const std::string action = NVActionOf(item);
  responderFor(action)->perform(action);
}
