// The menu bar: its menus and items, titles and order fixed in one table,
// and the way an item's action finds the object that performs it.
//
// Every item names an action (the Mac's selector name, "checkNow:") and no
// target. When the item is chosen, or its menu is about to show, the action
// travels a chain of responders (the window's, then the application's): the
// first that answers it validates and performs it, and an item whose action
// nobody answers is disabled. Key equivalents are typed as the host names
// them (Ctrl where the Mac types Command, Alt for Option, Shift for a
// capital letter), the names the window's texts use too.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

struct NVMenuItemDefinition {
  QString title;            // empty: a separator
  std::string_view action;  // empty: no action (the Services item)
  std::string_view key;     // the key equivalent; empty: none
  bool option = false;      // typed with Option (Alt) as well
};

struct NVMenuDefinition {
  QString title;
  std::vector<NVMenuItemDefinition> items;
};

// The menu bar's menus, in order; siteHost titles the Help menu's one item.
// Each title marks its mnemonic, the letter typed with Alt (or alone, in an
// open menu), with "&": no letter repeats in the bar or in a menu.
std::vector<NVMenuDefinition> NVMenuTable(const QString& siteHost);

// title (a command's title as the controller gives it, unmarked) with its
// mnemonic marked as the menus mark it; as it is when no menu knows it.
QString NVMenuTitle(const QString& title);

// The key sequence of a key equivalent, from the host's key names
// (host/KeyNames.h); empty for an empty key.
QKeySequence NVKeyEquivalent(std::string_view key, bool option);

// One object of the chain that menu actions travel.
class NVResponder {
 public:
  virtual ~NVResponder() = default;
  // Whether this object performs action.
  virtual bool respondsTo(std::string_view action) const = 0;
  // Whether item (whose action this object answers) is enabled now; may
  // retitle it.
  virtual bool validate(std::string_view action, QAction& item) = 0;
  virtual void perform(std::string_view action) = 0;
};

class NVMenuBar : public QObject {
  Q_OBJECT
 public:
  // Fills bar with the menus of NVMenuTable. chain is asked in order (the
  // responders are not owned and must outlive the bar's items).
  NVMenuBar(QMenuBar& bar, const QString& siteHost, std::vector<NVResponder*> chain);

  // The item whose action is action (the first one), or nullptr.
  QAction* item(std::string_view action) const;
  // Enables or disables every item by asking the chain, as a menu does
  // before it shows; keeps key equivalents in step with the window's state.
  void validate();
  // The responder that answers action first, or nullptr.
  NVResponder* responderFor(std::string_view action) const;
  // Validates item and, when it is enabled, performs its action.
  void choose(QAction& item);

 private:
  void validate(QAction& item);

  std::vector<NVResponder*> chain_;
  std::vector<QAction*> items_;
};

// The action name an item carries.
std::string NVActionOf(const QAction& item);
