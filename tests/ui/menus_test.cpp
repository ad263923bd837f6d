// The menu bar and the context menu on Qt: titles, order and key
// equivalents, enabling and titles from the controller, the responder chain,
// and the row menus of a right-click.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QTextBlock>

#include "NVApp.h"
#include "NVDetailView.h"
#include "NVIndexReader.h"
#include "NVMenuBar.h"
#include "NVTable.h"
#include "QtWindowFixture.h"

namespace {

using QtWindow = QtWindowFixture;

// "Menu: item (keys), item, -, ..." for every menu of bar.
std::vector<std::string> describe(const QMenuBar& bar) {
  // One string for each menu, for example "&File: &Close (Ctrl+W)". A separator becomes " -", and
  // items are otherwise parted by a space alone. Every action of the bar must have a menu, since
  // it is used unchecked.
  std::vector<std::string> menus;
  for (QAction* menu : bar.actions()) {
    std::string text = menu->text().toStdString() + ":";
    for (QAction* item : menu->menu()->actions()) {
      text += item->isSeparator() ? " -" : " " + item->text().toStdString();
      // PortableText spells the keys the same on every platform. The native form would differ, as
      // with the symbols of macOS.
      if (!item->shortcut().isEmpty())
        text += " (" + item->shortcut().toString(QKeySequence::PortableText).toStdString() + ")";
      // A submenu shows only as its title in brackets, and its items are not listed.
      if (item->menu()) text += " [" + item->menu()->title().toStdString() + "]";
    }
    menus.push_back(text);
  }
  return menus;
}

// Titles are compared with their &, so a caller must pass "Show in &Finder" and not the plain
// words. The first match wins, and null means there is none.
QAction* itemTitled(QMenu& menu, const QString& title) {
  for (QAction* item : menu.actions())
    if (item->text() == title) return item;
  return nullptr;
}

// Records the addresses handed to the browser for one scheme.
class Browser : public QObject {
  Q_OBJECT
 public:
  explicit Browser(const QStringList& schemes) : schemes_(schemes) {
    // The registration holds for the whole process and finds the slot by the name "open". An
    // address of a scheme not listed here would go on to the system's own browser.
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~Browser() override {
    // Takes back each scheme the constructor registered, so that later tests do not reach an
    // object that is gone.
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
  }
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }

 private:
  QStringList schemes_;
};

}  // namespace

TEST(MenuBar, HasEveryMenuAndItemInOrderWithCtrlForCommand) {
  // The bar is declared before menus, which is built on it, and so outlives it.
  QMenuBar bar;
  NVMenuBar menus(bar, "packages.example.org", {});
  EXPECT_EQ(describe(bar),
            (std::vector<std::string>{
                "&Norvane: &About Norvane - &Services [&Services] - &Hide Norvane (Ctrl+H) Hide "
                "&Others (Ctrl+Alt+H) Sho&w All - &Quit Norvane (Ctrl+Q)",
                "&File: &Close (Ctrl+W)",
                "&Edit: &Undo (Ctrl+Z) &Redo (Ctrl+Shift+Z) - Cu&t (Ctrl+X) &Copy (Ctrl+C) &Paste "
                "(Ctrl+V) Select &All (Ctrl+A)",
                "&Packages: &Check Now (Ctrl+R) - &Install Ticked Items (Ctrl+I) Tick All &Updates "
                "(Ctrl+U) Untic&k All (Ctrl+Shift+U) &Stop (Ctrl+.) - &Open (Ctrl+O) Show in "
                "&Finder (Ctrl+Shift+R) Open &Web Page Release &Notes",
                "&Window: &Minimize (Ctrl+M) &Zoom - &Norvane (Ctrl+0) - &Bring All to Front",
                "&Help: &packages.example.org (Ctrl+?)",
            }));
  // Each menu's mnemonics, and the bar's, are different letters.
  const auto mnemonicsOf = [](const QList<QAction*>& items) {
    // mnemonic turns "&File" into Alt+F, and a title without & into an empty sequence. Separators
    // are left out because they have no title to carry a letter.
    QStringList letters;
    for (QAction* item : items)
      if (!item->isSeparator()) letters << QKeySequence::mnemonic(item->text()).toString();
    return letters;
  };
  // The first set is the bar's own titles, and one more follows for each menu. Letters need to
  // differ only within a set, so &Close and &Copy may both use C.
  std::vector<QStringList> sets{mnemonicsOf(bar.actions())};
  for (QAction* menu : bar.actions()) sets.push_back(mnemonicsOf(menu->menu()->actions()));
  for (const QStringList& letters : sets) {
    // An empty string in the list stands for an item without a mnemonic.
    EXPECT_FALSE(letters.contains(QString())) << letters.join(' ').toStdString();
    // A set drops repeats, so its size falls below the list's as soon as a letter is used twice.
    EXPECT_EQ(QSet<QString>(letters.begin(), letters.end()).size(), letters.size())
        << letters.join(' ').toStdString();
  }
  // Nobody answers any action: every item is disabled.
  for (const char* action : {"terminate:", "checkNow:", "openSite:", "copy:"})
    EXPECT_FALSE(menus.item(action)->isEnabled()) << action;
}

TEST_F(QtWindow, MenuItemsAreEnabledAndTitledByTheController) {
  NVMenuBar& menus = qt_->menus();
  // Enabling and titles are brought up to date here, so validate must run before the items are
  // read, and again after the list is loaded below.
  menus.validate();
  EXPECT_TRUE(menus.item("checkNow:")->isEnabled());
  EXPECT_FALSE(menus.item("tickUpdates:")->isEnabled()) << "the list is empty";
  EXPECT_FALSE(menus.item("stop:")->isEnabled());
  EXPECT_TRUE(menus.item("performZoom:")->isEnabled());
  EXPECT_FALSE(menus.item("hideOtherApplications:")->isEnabled()) << "nothing on this host";

  installed("App", "1");
  // App has a read-me and no notes, Kit has notes and no read-me, so the title of the one shared
  // item tells which row it speaks for.
  load({appEntry("App", "1", R"(,"page":"https://a.test/","readme":"https://a.test/r")"),
        appEntry("Kit", "2", R"(,"notes":"https://k.test/n")")});
  qt_->selectRow(rowOf("App"));
  menus.validate();
  EXPECT_EQ(menus.item("openNotes:")->text(), "Read &Me");
  EXPECT_TRUE(menus.item("openNotes:")->isEnabled());
  EXPECT_TRUE(menus.item("showInFinder:")->isEnabled());
  EXPECT_TRUE(menus.item("tickUpdates:")->isEnabled());

  // The user's selection reaches the controller, and the titles follow it.
  qt_->table()->selectRow(rowOf("Kit"));
  // This selection was made on the table itself and not through the window's selectRow, so it
  // shows that the view reports its changes to the controller.
  EXPECT_EQ(window().selectedRow(), rowOf("Kit"));
  // validate is not called again before this: the change of row alone must have turned "Read &Me"
  // into "Release &Notes".
  EXPECT_EQ(menus.item("openNotes:")->text(), "Release &Notes");
  EXPECT_FALSE(menus.item("showInFinder:")->isEnabled()) << "Kit is not on this Mac";

  // Must exist before the item is chosen, so that the address is recorded here instead of opening
  // a browser.
  Browser browser({"https"});
  menus.choose(*menus.item("openNotes:"));
  EXPECT_EQ(browser.opened, QStringList{"https://k.test/n"});
}

TEST_F(QtWindow, EditItemsGoToTheFocusedText) {
  load({appEntry("App", "1")});
  qt_->show();
  qt_->activateWindow();
  qt_->detail()->setFocus();
  QCoreApplication::processEvents();
  // The edit items act on whatever text holds the focus, so without it there is nothing to check.
  if (QApplication::focusWidget() != qt_->detail()) GTEST_SKIP() << "no focus on this platform";
  NVMenuBar& menus = qt_->menus();
  menus.validate();
  EXPECT_TRUE(menus.item("copy:")->isEnabled());
  menus.choose(*menus.item("selectAll:"));
  // The pane was never told to select. The selection can only have come by way of the menu item.
  EXPECT_TRUE(qt_->detail()->textCursor().hasSelection());
}

TEST_F(QtWindow, ARightClickSelectsItsRowAndShowsThatRowsMenu) {
  installed("App", "1");
  load(
      {appEntry("App", "1", R"(,"readme":"https://a.test/r")"),
       R"({"id":"Kit","version":"1","install":{"kind":"pkg"},"download":{"url":"https://x/k.dmg"}})"});
  // Shown first so that the table is laid out and the row positions used below are real ones.
  qt_->show();
  qt_->selectRow(rowOf("App"));
  NVTable& table = *qt_->table();
  const auto titles = [](QMenu* menu) {
    QStringList list;
    for (QAction* item : menu->actions()) list << (item->isSeparator() ? "-" : item->text());
    return list;
  };

  // menuAt hands the menu over to the caller, hence the unique_ptr. The point lies 5 pixels below
  // the row's top edge, and so inside the row.
  std::unique_ptr<QMenu> kit(
      table.menuAt(QPoint(100, table.rowViewportPosition(rowOf("Kit")) + 5)));
  ASSERT_TRUE(kit);
  EXPECT_EQ(titles(kit.get()), QStringList({"Open &Web Page"}));
  // App was selected before, so asking for the menu at Kit's row has itself moved the selection.
  EXPECT_EQ(window().selectedRow(), rowOf("Kit"));

  std::unique_ptr<QMenu> app(
      table.menuAt(QPoint(100, table.rowViewportPosition(rowOf("App")) + 5)));
  ASSERT_TRUE(app);
  EXPECT_EQ(titles(app.get()),
            QStringList({"&Open", "Show in &Finder", "-", "Open &Web Page", "Read &Me"}));
  EXPECT_EQ(window().selectedRow(), rowOf("App"));
  // The menu is never popped up here, so the signal that a real popup sends first is sent by hand
  // before the item's state is read.
  emit app->aboutToShow();
  EXPECT_TRUE(itemTitled(*app, "Show in &Finder")->isEnabled());

  // Row 1 is the last of the two. 60 pixels below its top is past its lower edge as long as rows
  // are less than 60 high.
  EXPECT_EQ(table.menuAt(QPoint(100, table.rowViewportPosition(1) + 60)), nullptr)
      << "below the last row";
  // A click that hits no row leaves the earlier selection alone.
  EXPECT_EQ(window().selectedRow(), rowOf("App"));
}

TEST_F(QtWindow, LinkRunsBecomeAnchorsAndChosenLinksReachTheBrowser) {
  // The controller makes link runs only of addresses the browser may open.
  Browser browser({"http", "https"});
  qt_->openURL("https://a.test/n");
  EXPECT_EQ(browser.opened, QStringList({"https://a.test/n"}));

  qt_->setDetail({{"Web page", NVTextStyle::Link, "https://a.test/"},
                  {"  ·  ", NVTextStyle::Small, ""},
                  {"Release notes", NVTextStyle::Body, ""}});
  QStringList anchors;
  // A block is a paragraph, and a fragment is a stretch of text in one format. Every run therefore
  // has its format looked at, and only those that are anchors add an address.
  for (QTextBlock block = qt_->detail()->document()->begin(); block.isValid(); block = block.next())
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
      if (fragment.fragment().charFormat().isAnchor())
        anchors << fragment.fragment().charFormat().anchorHref();
  // Three runs went in and one anchor comes out: the Small and Body runs have no address and stay
  // plain text.
  EXPECT_EQ(anchors, QStringList{"https://a.test/"});
  // The runs are joined as they are, with no break or space added between them.
  EXPECT_EQ(qt_->detail()->toPlainText(), "Web page  ·  Release notes");
}

TEST(App, TheHelpItemOpensTheSitesHomePageOverPlainHTTP) {
  // Both schemes are caught, so an https address would show up as a failed comparison and not in a
  // real browser.
  Browser browser({"http", "https"});
  NVApp app(*qApp);
  ASSERT_TRUE(app.respondsTo("openSite:"));
  app.perform("openSite:");
  EXPECT_EQ(browser.opened,
            QStringList{QString::fromStdString("http://" + NVDefaultSiteHost() + "/")});
  EXPECT_FALSE(app.respondsTo("hideOtherApplications:"));
}

TEST_F(QtWindow, DuringABatchTheWindowStaysAndAQuitWaitsForItsEnd) {
  std::vector<double> quits;
  // Stands in for the real quitting, which would end the test program, and notes the delay of each
  // call.
  qt_->setQuitter([&quits](double delay) { quits.push_back(delay); });
  load({appEntry("A", "1")});
  qt_->show();
  window().tick(window().package("A"));
  window().installTicked();  // its download fails at once: port 1 takes nothing
  ASSERT_TRUE(window().busy());
  qt_->close();
  EXPECT_TRUE(qt_->isVisible()) << "the close is refused during a batch";
  // The quit is refused while the batch runs, and the quitter has not been called so far.
  EXPECT_FALSE(window().mayQuit());
  EXPECT_TRUE(quits.empty());
  // Lets the batch run to its end, which is when the held-back quit comes through.
  settle();
  // Exactly one call, although a close and a quit were both turned down before.
  EXPECT_EQ(quits.size(), 1u) << "the batch's end lets the program quit";
  // The same call that was refused above now hides the window, because no batch is running.
  qt_->close();
  EXPECT_FALSE(qt_->isVisible());
}

#include "menus_test.moc"
