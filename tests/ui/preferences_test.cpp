// The preferences window and its pane builders, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>

#include "QXDefaults.h"
#include "QXFileSystem.h"
#include "QXPreferences.h"
#include "QXToolbarImage.h"
#include "TempDir.h"

namespace {

// Writes down every delegate call, and what the test adds, in order.
struct Recorder : QXPreferencesDelegate {
  std::vector<std::string> calls;
  void preferencesWillShowPane(QXPreferences&, const QString& pane) override {
    calls.push_back("will " + pane.toStdString());
  }
  void preferencesDidShowPane(QXPreferences&, const QString& pane) override {
    calls.push_back("did " + pane.toStdString());
  }
  void preferencesWillClose(QXPreferences&) override { calls.push_back("close"); }
};

// The defaults file lies in a folder of the test's own. dir is declared before defaults because
// the path is built from it, and recorder belongs to the fixture, so it outlives the windows that
// tests hold as locals. Windows made one after another in a test share these defaults, which is
// how one window's saved state reaches the next.
struct PreferencesFixture : testing::Test {
  TempDir dir;
  QXDefaults defaults{dir / "prefs.plist"};
  Recorder recorder;

  // A window "Mail" with a pane "general" 300 high and "accounts" 120 high.
  std::unique_ptr<QXPreferences> make() {
    // The name "Mail" is also the prefix of what the window saves and names: the tests below read
    // "Mail pane" and "Mail at" from the defaults and find "Mail tabs" on the toolbar.
    auto prefs = std::make_unique<QXPreferences>("Mail", defaults);
    prefs->addPane(QXPrefsPane(300), "general", "General", QString("general"));
    prefs->addPane(QXPrefsPane(120), "accounts", "Accounts", std::nullopt);
    // Set after the panes, so the record starts with the first show.
    prefs->setDelegate(&recorder);
    return prefs;
  }
};

}  // namespace

TEST_F(PreferencesFixture, ShowWithoutPanesBringsAnEmptyWindowAndSavesNothing) {
  QXPreferences prefs("Mail", defaults);
  prefs.show();
  EXPECT_TRUE(prefs.window()->isVisible());
  EXPECT_EQ(prefs.contentArea()->size(), QSize(500, 200));
  EXPECT_EQ(prefs.window()->windowTitle(), "Preferences");
  EXPECT_EQ(prefs.shown(), std::nullopt);
  // Neither a pane nor a place has been written, so the defaults file was not even created.
  EXPECT_FALSE(qx_exists(defaults.path()));
}

// Three windows run over the same defaults. The inner blocks destroy one window before the saved
// values are changed by hand, so the next reads just what the test wrote.
TEST_F(PreferencesFixture, TheFirstShowTakesTheSavedPaneAndPlaceOrTheFirstPaneCentred) {
  {
    auto prefs = make();
    prefs->show();
    EXPECT_EQ(prefs->shown(), "general");
    const QRect screen = prefs->window()->screen()->availableGeometry();
    // Within the few pixels of the frame the platform adds once shown.
    EXPECT_LE((prefs->window()->geometry().center() - screen.center()).manhattanLength(), 4);
    EXPECT_EQ(defaults.string("Mail pane"), "general");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"will general", "did general"}));
  }
  // "accounts" is the second pane, so showing it cannot be mistaken for the fallback to the first.
  ASSERT_TRUE(defaults.setString("Mail pane", "accounts"));
  ASSERT_TRUE(defaults.setString("Mail at", "{40, 70}"));
  {
    auto prefs = make();
    prefs->show();
    EXPECT_EQ(prefs->shown(), "accounts");
    // The saved place is the corner of the outer frame, title bar included, hence frameGeometry()
    // and not geometry().
    EXPECT_EQ(prefs->window()->frameGeometry().topLeft(), QPoint(40, 70));
    // Later shows only bring the window forward.
    prefs->showPane("general");
    prefs->window()->hide();
    prefs->show();
    EXPECT_EQ(prefs->shown(), "general");
  }
  // A saved name that matches no pane falls back to the first one instead of leaving the window
  // empty.
  ASSERT_TRUE(defaults.setString("Mail pane", "removed long ago"));
  auto prefs = make();
  prefs->show();
  EXPECT_EQ(prefs->shown(), "general");
}

TEST_F(PreferencesFixture, ASwitchKeepsTheTopEdgeFitsThePaneAndSavesIt) {
  auto prefs = make();
  prefs->show();
  QWidget* window = prefs->window();
  const QRect before = window->geometry();
  EXPECT_EQ(prefs->contentArea()->height(), 300);
  // Drops the will and did calls of the first show, so that the record below holds the switch
  // alone.
  recorder.calls.clear();

  prefs->showPane("accounts");
  EXPECT_EQ(window->geometry().top(), before.top());
  EXPECT_EQ(window->geometry().width(), before.width());
  // The panes are 300 and 120 high, so the window loses 300 - 120 = 180 while the toolbar keeps
  // its height. With the top edge fixed, it is the bottom edge that moves up.
  EXPECT_EQ(window->geometry().height(), before.height() - 180);
  EXPECT_EQ(prefs->contentArea()->height(), 120);
  EXPECT_EQ(window->windowTitle(), "Accounts");
  EXPECT_EQ(defaults.string("Mail pane"), "accounts");
  const QList<QAction*> items = prefs->toolbar()->actions();
  // An assertion that ends the test, because the lines below index into the list. The actions
  // stand in the order of the addPane calls.
  ASSERT_EQ(items.size(), 2);
  EXPECT_FALSE(items[0]->isChecked());
  EXPECT_TRUE(items[1]->isChecked());
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"will accounts", "did accounts"}));

  // The shown pane and an unknown one change nothing and tell nobody.
  recorder.calls.clear();
  prefs->showPane("accounts");
  prefs->showPane("nowhere");
  EXPECT_TRUE(recorder.calls.empty());

  // A click on a pane button switches too.
  items[0]->trigger();
  EXPECT_EQ(prefs->shown(), "general");
  EXPECT_EQ(window->geometry().height(), before.height());
}

TEST_F(PreferencesFixture, AMoveSavesTheTopLeftCornerAsPointText) {
  auto prefs = make();
  prefs->show();
  prefs->window()->move(123, 45);
  // The move can reach the window as a queued event, so the queue is emptied before the setting is
  // read.
  QApplication::processEvents();
  EXPECT_EQ(defaults.string("Mail at"), "{123, 45}");
}

// The field's callback and the delegate write into the same list, so its order shows which came
// first. The typed letter is still an unfinished edit when the window closes; closing has to end
// the edit before it tells the delegate, or the last input would be missing when "close" arrives.
TEST_F(PreferencesFixture, ClosingWhileAFieldIsEditedDeliversTheEditFirst) {
  auto prefs = make();
  QWidget* pane = QXPrefsPane(100);
  QLineEdit* field = QXPrefsField(pane, 50, std::nullopt, false);
  QXTakes(field, [this](QWidget* control) {
    recorder.calls.push_back("took " + qobject_cast<QLineEdit*>(control)->text().toStdString());
  });
  prefs->addPane(pane, "server", "Server", std::nullopt);
  prefs->show();
  prefs->showPane("server");
  // A widget has the focus only while its window is active, so without this the focus check below
  // would fail.
  QApplication::setActiveWindow(prefs->window());
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  // The last argument is the text a line edit inserts; the key code alone would type nothing.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(field, &key);
  recorder.calls.clear();

  prefs->window()->close();
  EXPECT_FALSE(prefs->window()->isVisible());
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"took a", "close"}));
  // Closing hides the window but keeps it usable: the same object can be shown again.
  prefs->show();
  EXPECT_TRUE(prefs->window()->isVisible());
}

TEST_F(PreferencesFixture, PanePicturesComeFromPrefsResourcesAndNoNameAsksForPrefsDash) {
  QXToolbarImage("star").save(QString::fromStdString(dir / "prefs-general.png"));
  const QString folder = QString::fromStdString(dir.path());
  EXPECT_EQ(QXPrefsPicture("general", folder).size(), QSize(32, 32));
  EXPECT_TRUE(QXPrefsPicture("", folder).isNull());
  QXToolbarImage("bell").save(QString::fromStdString(dir / "prefs-.png"));
  EXPECT_FALSE(QXPrefsPicture("", folder).isNull());
  // This program has no prefs resources, so its pane buttons show labels alone.
  auto prefs = make();
  for (QAction* item : prefs->toolbar()->actions()) EXPECT_TRUE(item->icon().isNull());
  EXPECT_EQ(prefs->toolbar()->actions()[1]->text(), "Accounts");
  EXPECT_EQ(prefs->toolbar()->objectName(), "Mail tabs");
}

TEST(PrefsBuilders, ControlsSitWhereTheirYGrowingUpwardsFramesSay) {
  // The pane comes without a parent, so the test owns it. The controls built into it are its
  // children and are deleted with it.
  std::unique_ptr<QWidget> pane(QXPrefsPane(100));
  EXPECT_EQ(pane->size(), QSize(500, 100));

  QLabel* label = QXPrefsLabel(pane.get(), 50, "Name:");
  // Qt's y is the pane's height less the bottom edge less the control's height. The label's bottom
  // lies 2 above the given 50, so its top is at 100 - 52 - 17 = 31; the field below starts at 100
  // - 50 - 22 = 28.
  EXPECT_EQ(label->geometry(), QRect(12, 100 - 52 - 17, 116, 17));
  EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(label->font().pointSizeF(), 13);
  EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction);

  QLineEdit* secret = QXPrefsField(pane.get(), 50, QString("required"), true);
  EXPECT_EQ(secret->geometry(), QRect(136, 100 - 50 - 22, 344, 22));
  EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
  EXPECT_EQ(secret->placeholderText(), "required");
  EXPECT_EQ(QXPrefsField(pane.get(), 10, std::nullopt, false)->echoMode(), QLineEdit::Normal);

  QLabel* hint = QXPrefsHint(pane.get(), 10, 2, "Used for sign-in only.");
  // Two lines of hint take 30, which puts the top at 100 - 10 - 30 = 60. The hint starts 2 to the
  // right of the field, and both end at 480: 138 + 342 and 136 + 344.
  EXPECT_EQ(hint->geometry(), QRect(138, 100 - 10 - 30, 342, 30));
  EXPECT_EQ(hint->font().pointSizeF(), 11);
  EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor::fromRgbF(0.33, 0.33, 0.33));

  auto* button = new QPushButton("Test", pane.get());
  QWidget* pressed = nullptr;
  // For a button the callback runs on a click and receives the control itself; for the line edit
  // above it ran when the edit ended.
  QXTakes(button, [&pressed](QWidget* control) { pressed = control; });
  button->click();
  EXPECT_EQ(pressed, button);
}
