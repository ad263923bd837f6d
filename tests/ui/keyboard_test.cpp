// The window from the keyboard on Qt: the focus chain through the table,
// the detail pane's links and the button; the focus frame; F10 and Alt with
// a mnemonic; the row menu from Shift-F10 and the Menu key; Space's tick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "NVDetailView.h"
#include "NVPackageModel.h"
#include "NVStyle.h"
#include "NVTable.h"
#include "QtWindowFixture.h"

namespace {

// Records the addresses handed to the browser.
class Browser : public QObject {
  Q_OBJECT
 public:
  // The handler is registered for the whole process, and Qt calls the slot by its name "open".
  // That is why the class needs Q_OBJECT and the slot must keep its name.
  Browser() { QDesktopServices::setUrlHandler("https", this, "open"); }
  // Without this, later tests in the same process would still have https addresses sent here.
  ~Browser() override { QDesktopServices::unsetUrlHandler("https"); }
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

// Each test calls focusTable() before it presses a key and skips itself when that is false, as key
// presses prove nothing in a window that cannot take the focus.
class Keyboard : public QtWindowFixture {
 protected:
  // Shows the window with its table focused; false where this platform
  // gives no window the focus.
  bool focusTable() {
    qt_->show();
    qt_->activateWindow();
    qt_->table()->setFocus();
    // Activation reaches the window as an event. Until it is processed, focusWidget() can still be
    // null although setFocus was called.
    QCoreApplication::processEvents();
    return QApplication::focusWidget() == qt_->table();
  }
  // Where the focus is: "table", "detail", "detail LINK" or "button".
  std::string focus() const {
    QWidget* widget = QApplication::focusWidget();
    if (widget == qt_->table()) return "table";
    if (widget == qt_->button()) return "button";
    // A widget that is none of the three is reported by its class name, so a failed comparison
    // shows where the focus strayed.
    if (widget != qt_->detail()) return widget ? widget->metaObject()->className() : "nothing";
    const QString link = qt_->detail()->focusedLink();
    return link.isEmpty() ? "detail" : "detail " + link.toStdString();
  }
  // The focus after each of count presses of key.
  std::vector<std::string> walk(Qt::Key key, int count, Qt::KeyboardModifiers modifiers = {}) {
    std::vector<std::string> steps;
    for (int i = 0; i < count; ++i) {
      // The focus widget is looked up anew for every press, so each key goes to where the last one
      // moved the focus, as it would for a user.
      QTest::keyClick(QApplication::focusWidget(), key, modifiers);
      steps.push_back(focus());
    }
    return steps;
  }
  // Null when no popup is open, and also when the open popup is not a menu.
  QMenu* openPopup() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
  // Popups can be stacked, a submenu over its menu, so this closes the topmost one until none is
  // left.
  void closePopups() const {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }
};

// Begins with a comma because it is spliced in behind the fields an entry already has. Its two
// addresses give the detail pane two links to stop at.
const char* kLinked = R"(,"page":"https://g.test/","notes":"https://g.test/n")";

}  // namespace

TEST_F(Keyboard, TabGoesTableDetailLinksButtonAndShiftTabComesBack) {
  load({appEntry("Game", "1", kLinked), appEntry("B", "1")});
  window().setTicked(rowOf("B"), true);  // the button takes the focus only when enabled
  qt_->selectRow(rowOf("Game"));
  if (!focusTable()) GTEST_SKIP() << "no focus on this platform";
  using Steps = std::vector<std::string>;
  // The pane is a stop of its own before its links: table, pane, first link, second link, button,
  // and the fifth press is back at the table.
  EXPECT_EQ(walk(Qt::Key_Tab, 5), (Steps{"detail", "detail https://g.test/",
                                         "detail https://g.test/n", "button", "table"}));
  // Going back can arrive as Tab with Shift or as Backtab, so both are pressed. One step leads
  // from the table to the button, and four more lead to the table again. From this side too the
  // pane comes before its links, which then follow in reverse.
  EXPECT_EQ(walk(Qt::Key_Tab, 1, Qt::ShiftModifier), Steps{"button"});
  EXPECT_EQ(walk(Qt::Key_Backtab, 4, Qt::ShiftModifier),
            (Steps{"detail", "detail https://g.test/n", "detail https://g.test/", "table"}));
}

TEST_F(Keyboard, ReturnAndSpaceChooseTheFocusedLinkNotTheDefaultButton) {
  load({appEntry("Game", "1", kLinked), appEntry("B", "1")});
  window().setTicked(rowOf("B"), true);  // the default button would install B
  qt_->selectRow(rowOf("Game"));
  if (!focusTable()) GTEST_SKIP() << "no focus on this platform";
  Browser browser;
  // Two presses pass the pane and reach its first link. Return leaves the focus there, so one more
  // press reaches the second.
  walk(Qt::Key_Tab, 2);
  ASSERT_EQ(focus(), "detail https://g.test/");
  QTest::keyClick(qt_->detail(), Qt::Key_Return);
  walk(Qt::Key_Tab, 1);
  QTest::keyClick(qt_->detail(), Qt::Key_Space);
  EXPECT_EQ(browser.opened, QStringList({"https://g.test/", "https://g.test/n"}));
  EXPECT_FALSE(window().busy());

  QTest::keyClick(qt_->table(), Qt::Key_Return);  // from the table, Return installs
  // The same key on the table does start the batch, so B was ready to install all along and the
  // check above was not idle.
  EXPECT_TRUE(window().busy());
}

TEST_F(Keyboard, TheFocusedViewWearsAFrameInTheSelectionsColour) {
  load({appEntry("A", "1")});
  if (!focusTable()) GTEST_SKIP() << "no focus on this platform";
  const auto edge = [](QWidget* view) {
    // Samples the leftmost pixel at half height, such as (0, 100) in a view 200 high: on the
    // frame, and clear of the corners.
    return view->grab().toImage().pixelColor(0, view->height() / 2);
  };
  EXPECT_EQ(edge(qt_->table()), NVFocusedSelection());
  EXPECT_NE(edge(qt_->detail()), NVFocusedSelection());
  // Moving the focus must change both views: the table loses the frame and the pane gains it.
  qt_->detail()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_NE(edge(qt_->table()), NVFocusedSelection());
  EXPECT_EQ(edge(qt_->detail()), NVFocusedSelection());
}

TEST_F(Keyboard, F10AndAltWithAnUnderlinedLetterOpenTheMenus) {
  if (!focusTable()) GTEST_SKIP() << "no focus on this platform";
  QMenuBar& bar = *qt_->menuBar();
  QTest::keyClick(qt_->table(), Qt::Key_F10);
  // Checked before its text is read, since activeAction() is null while the bar is not in use.
  ASSERT_TRUE(bar.activeAction());
  EXPECT_EQ(bar.activeAction()->text(), "&Norvane");
  QTest::keyClick(&bar, Qt::Key_Escape);
  closePopups();
  // Each letter is the one behind the & in the title. The first pair names its type, which the
  // second takes over.
  for (const auto& [letter, title] : {std::pair{Qt::Key_P, "&Packages"}, {Qt::Key_E, "&Edit"}}) {
    QTest::keyClick(qt_->table(), letter, Qt::AltModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(openPopup()) << title;
    EXPECT_EQ(openPopup()->title(), title);
    // Otherwise the next round could find this menu still open in place of its own.
    closePopups();
  }
}

TEST_F(Keyboard, ShiftF10AndTheMenuKeyOpenTheSelectedRowsMenuAtThatRow) {
  installed("App", "1");
  load({appEntry("A", "1"), appEntry("App", "1", kLinked), appEntry("C", "1")});
  qt_->table()->selectRow(rowOf("App"));
  if (!focusTable()) GTEST_SKIP() << "no focus on this platform";
  NVTable& table = *qt_->table();
  // visualRect answers in the viewport's coordinates, so the viewport does the mapping to the
  // screen. The table's own origin lies elsewhere once headers and frame take room.
  const QRect name = table.visualRect(qt_->model().index(rowOf("App"), NVNameColumn));
  const QPoint below = table.viewport()->mapToGlobal(name.bottomLeft());

  QTest::keyClick(&table, Qt::Key_F10, Qt::ShiftModifier);
  QMenu* menu = openPopup();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->actions().front()->text(), "&Open");
  // The distance is the sum of both offsets: (1, 1) from the cell's lower left corner passes, (2,
  // 1) does not.
  EXPECT_LE((menu->pos() - below).manhattanLength(), 2);
  // The first menu must be gone, or openPopup() below could answer with it.
  closePopups();

  // The Menu key's event carries the pointer's place, far from the row.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1), QPoint(2000, 2000));
  QApplication::sendEvent(&table, &key);
  ASSERT_TRUE(openPopup());
  EXPECT_LE((openPopup()->pos() - below).manhattanLength(), 2);
  EXPECT_EQ(window().selectedRow(), rowOf("App"));
  closePopups();
}

TEST_F(Keyboard, SpaceTicksTheSelectedRowFromAnyColumn) {
  load({appEntry("A", "1"), appEntry("B", "1")});
  qt_->selectRow(rowOf("B"));
  if (!focusTable()) GTEST_SKIP() << "no focus on this platform";
  // Puts the current cell in another column of the same row, to show that Space acts on the row
  // and not on the cell.
  qt_->table()->setCurrentIndex(qt_->model().index(rowOf("B"), NVStatusColumn));
  QTest::keyClick(qt_->table(), Qt::Key_Space);
  EXPECT_EQ(tickedText(), "B");
  QTest::keyClick(qt_->table(), Qt::Key_Space);
  // A second press takes the tick away again.
  EXPECT_EQ(tickedText(), "");
}

#include "keyboard_test.moc"
