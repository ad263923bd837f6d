// The main window's layout on Qt: every frame from the content area's size,
// at the default size and at a size restored from the settings, the split,
// resizing, and the table's set-up.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>

#include "NVDetailView.h"
#include "NVLayout.h"
#include "NVPackageModel.h"
#include "NVSpinner.h"
#include "NVStyle.h"
#include "NVTable.h"
#include "NVWindowFrame.h"
#include "QtWindowFixture.h"

namespace {

using QtWindow = QtWindowFixture;

// Each view of the window against the frame the layout gives it.
void expectLaidOut(NVMainWindow& window) {
  // The expected frames come from the same function the window uses, so this checks that the views
  // follow the layout; the numbers themselves are checked in the Layout tests. The text sizes are
  // measured now, since they depend on the fonts of the machine.
  const NVWindowFrames frames = NVLayoutFor(window.content()->size(), NVTextSizesNow());
  EXPECT_EQ(window.iconView()->geometry(), frames.icon);
  EXPECT_EQ(window.headline()->geometry(), frames.headline);
  EXPECT_EQ(window.subline()->geometry(), frames.subline);
  EXPECT_EQ(window.spinner()->geometry(), frames.spinner);
  EXPECT_EQ(window.split()->geometry(), frames.split);
  EXPECT_EQ(window.bar()->geometry(), frames.bar);
  EXPECT_EQ(window.statusLine()->geometry(), frames.status);
  EXPECT_EQ(window.button()->geometry(), frames.button);
}

}  // namespace

TEST(Layout, FramesMeasuredUpwardsFromTheBottomBecomeQtFrames) {
  // Without text sizes the least ones apply: 18, 32 and 16 for the lines and 160 by 32 for the
  // button. The split ends at 72 + 490 = 562, 14 above the button, whose right and bottom edges
  // lie 14 and 12 inside the window.
  const NVWindowFrames at = NVLayoutFor(QSize(760, 620));
  EXPECT_EQ(at.icon, QRect(20, 14, 48, 48));
  EXPECT_EQ(at.headline, QRect(80, 16, 630, 18));
  EXPECT_EQ(at.subline, QRect(80, 36, 660, 32));
  EXPECT_EQ(at.spinner, QRect(724, 16, 16, 16));
  EXPECT_EQ(at.split, QRect(20, 72, 720, 490));
  EXPECT_EQ(at.bar, QRect(20, 576, 550, 12));
  EXPECT_EQ(at.status, QRect(18, 592, 552, 16));
  EXPECT_EQ(at.button, QRect(586, 576, 160, 32));

  // Pinned to the top and left, the icon stays; pinned to the bottom and
  // right, the button follows the corner; the split stretches both ways.
  const NVWindowFrames larger = NVLayoutFor(QSize(1000, 800));
  EXPECT_EQ(larger.icon, at.icon);
  // The window grew by 240 and 180, so the button moves to 586 + 240 = 826 and 576 + 180 = 756,
  // while the split grows to 720 + 240 = 960 and 490 + 180 = 670.
  EXPECT_EQ(larger.button, QRect(826, 756, 160, 32));
  EXPECT_EQ(larger.split, QRect(20, 72, 960, 670));
}

TEST(Layout, LargerTextGrowsItsFramesAndTheTableMakesRoom) {
  const NVTextSizes larger{
      .headline = 28, .subline = 50, .status = 24, .button = 44, .buttonWidth = 200};
  const NVWindowFrames at = NVLayoutFor(QSize(760, 620), larger);
  EXPECT_EQ(at.headline, QRect(80, 16, 630, 28));
  // A headline 10 higher pushes the subline from 36 to 46.
  EXPECT_EQ(at.subline, QRect(80, 46, 660, 50));
  // QRect::bottom() is the last row inside the frame, one less than top plus height, so + 5 here
  // is a gap of 4 and - 15 below is a gap of 14, the same gaps as with the least sizes.
  EXPECT_EQ(at.split.top(), at.subline.bottom() + 5);
  // The status line and the button grow upwards from a fixed bottom edge: 584 + 24 and 564 + 44
  // are both 608, as 592 + 16 was. A button 40 wider takes those 40 from the status line, 552 -
  // 512.
  EXPECT_EQ(at.status, QRect(18, 584, 512, 24));
  EXPECT_EQ(at.button, QRect(546, 564, 200, 44));
  EXPECT_EQ(at.split.bottom(), at.button.top() - 15);
  EXPECT_LE(at.bar.right(), at.button.left());
  // The sizes now are never below the least, and hold the fonts' lines.
  const NVTextSizes now = NVTextSizesNow();
  EXPECT_GE(now.headline, std::max(18, QFontMetrics(NVSystemFont(13, true)).height()));
  // The subline has room for two lines of text, the headline and the status line for one.
  EXPECT_GE(now.subline, std::max(32, 2 * QFontMetrics(NVSystemFont(11)).lineSpacing()));
  EXPECT_GE(now.status, std::max(16, QFontMetrics(NVSystemFont(11)).height()));
}

TEST(Layout, AFrameIsPlacedOnTheScreensAvailableArea) {
  const QSize least(560, 442);
  struct Case {
    QRect frame, available, placed;
  };
  // The size is first cut to the available area, though not below the least size, and then the
  // frame is shifted inside. In the third case the right edge may reach 1280 and the bottom 24 +
  // 876 = 900, so the corner becomes 1280 - 760 = 520 and 900 - 642 = 258. Where even the least
  // size does not fit, the top left corner is kept in sight and the rest hangs over.
  const Case cases[] = {
      // 1024 by 600: the default frame opened 101 above the top.
      {{80, -101, 760, 642}, {0, 0, 1024, 600}, {80, 0, 760, 600}},
      {{80, 100, 760, 642}, {0, 24, 1280, 876}, {80, 100, 760, 642}},  // fits: stays
      {{900, 500, 760, 642}, {0, 24, 1280, 876}, {520, 258, 760, 642}},
      {{-300, 50, 2000, 1500}, {0, 24, 1280, 876}, {0, 24, 1280, 876}},
      {{1500, 10, 760, 642}, {1280, 0, 1024, 768}, {1500, 10, 760, 642}},  // a second screen
      {{0, 0, 760, 642}, {100, 50, 400, 300}, {100, 50, 560, 442}},        // never below the least
  };
  for (const Case& c : cases)
    EXPECT_EQ(NVFrameOnScreen(c.frame, c.available, least), c.placed)
        << c.frame.x() << "," << c.frame.y();
}

TEST(Layout, TheTableTakesHalfTheSplitRoundedDown) {
  EXPECT_EQ(NVSplitFor(490).table, 245);
  // The detail pane gets what the table and the divider leave, so the three heights add up to the
  // split's and no row is lost to rounding.
  EXPECT_EQ(NVSplitFor(490).detail, 490 - 245 - NVDividerThickness);
  EXPECT_EQ(NVSplitFor(671).table, 335);  // 335.5
  EXPECT_EQ(NVSplitFor(100).table, 50);
}

TEST(Layout, TheSavedFrameReadsBackAsItWasWritten) {
  const QRect screen(0, 0, 1280, 900);
  const QRect frame(80, 200, 760, 640);
  const std::string text = NVFrameText(frame, screen);
  // The text measures y upwards from the screen's bottom edge: 900 - (200 + 640) = 60. The
  // screen's own frame follows the window's.
  EXPECT_EQ(text, "80 60 760 640 0 0 1280 900");
  EXPECT_EQ(NVFrameFrom(text, screen), frame);
  // Missing numbers, letters and a zero or negative size give no frame at all, so a damaged
  // setting cannot open a window without an area.
  for (const char* bad : {"", "80 60 760", "a b c d", "80 60 0 640", "80 60 760 -5"})
    EXPECT_EQ(NVFrameFrom(bad, screen), std::nullopt) << bad;
}

TEST_F(QtWindow, AWindowWithoutASavedFrameHasTheDefaultContentArea) {
  EXPECT_EQ(qt_->windowTitle(), "Norvane");
  EXPECT_EQ(qt_->content()->size(), QSize(760, 620));
  EXPECT_EQ(qt_->content()->minimumSize(), QSize(560, 420));
  expectLaidOut(*qt_);
  const NVSplitHeights split = NVSplitFor(qt_->split()->height());
  EXPECT_EQ(qt_->split()->sizes(), QList<int>({split.table, split.detail}));
  EXPECT_EQ(qt_->split()->handleWidth(), NVDividerThickness);
  EXPECT_TRUE(qt_->bar()->isHidden());
  // A check may or may not be running at this moment, so both states pass; a spinner that is
  // visible but still does not.
  EXPECT_TRUE(qt_->spinner()->isHidden() || qt_->spinner()->spinning());
  EXPECT_EQ(qt_->button()->text(), "Install");
}

TEST_F(QtWindow, ARestoredFrameIsLaidOutForItsOwnSizeAndSavedAgainOnClose) {
  // A closing window saves its frame, so the first window goes before the setting is written;
  // otherwise its own frame could replace the one under test.
  close();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect saved(30, 40, 700, 600);
  ASSERT_TRUE(defaults_.setString(NVFrameKey, NVFrameText(saved, screen)));
  make();
  EXPECT_EQ(qt_->geometry(), saved);
  EXPECT_EQ(qt_->content()->width(), 700);
  // The saved frame covers the menu bar too, so the content area is lower than 600 by the menu's
  // height, and the layout has to start from that smaller size.
  EXPECT_EQ(qt_->content()->height(), 600 - qt_->menuWidget()->height());
  expectLaidOut(*qt_);
  const int split = NVLayoutFor(qt_->content()->size(), NVTextSizesNow()).split.height();
  EXPECT_EQ(qt_->split()->sizes().front(), NVSplitFor(split).table);

  qt_->show();
  // A frame different from the restored one, so that finding it in the settings proves that
  // closing wrote it.
  qt_->setGeometry(QRect(50, 60, 900, 700));
  qt_->close();
  EXPECT_EQ(NVFrameFrom(defaults_.string(NVFrameKey).value_or(""), screen),
            QRect(50, 60, 900, 700));
}

TEST_F(QtWindow, ASavedFrameOffTheScreenIsMovedAndShrunkOntoIt) {
  close();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Wrong in two ways at once: 101 above the screen's top and 500 wider than the screen. The width
  // must shrink to the screen's, which also takes away the offset of 80.
  const QRect saved(screen.x() + 80, screen.y() - 101, screen.width() + 500, 642);
  ASSERT_TRUE(defaults_.setString(NVFrameKey, NVFrameText(saved, screen)));
  make();
  EXPECT_TRUE(screen.contains(qt_->geometry())) << qt_->geometry().y();
  EXPECT_EQ(qt_->geometry().width(), screen.width());
  expectLaidOut(*qt_);
}

TEST_F(QtWindow, RowsAndColumnHeadersAreAsLargeAsTheirText) {
  NVTable& table = *qt_->table();
  // A row holds the bold name with the summary beneath it. Its height must exceed the two lines
  // together, leaving some padding, and with small fonts it still may not fall below 40.
  const int lines = QFontMetrics(NVSystemFont(NVNameSize, true)).height() +
                    QFontMetrics(NVSystemFont(NVSummarySize)).height();
  EXPECT_EQ(table.verticalHeader()->defaultSectionSize(), NVRowHeight());
  EXPECT_GT(NVRowHeight(), lines);
  EXPECT_GE(NVRowHeight(), 40);
  const QFontMetrics titles(table.horizontalHeader()->font());
  for (int column = 0; column < NVColumnCount; ++column) {
    const QString title = table.model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_GT(table.columnWidth(column), titles.horizontalAdvance(title)) << column;
  }
}

TEST_F(QtWindow, TheNameColumnTakesTheSpareWidthLiveAndRestoredAlike) {
  qt_->show();
  // Narrowing the shown window makes the name column give up width live; the widths noted here are
  // then compared with those of a new window that opens at this size.
  qt_->resize(qt_->width() - 90, qt_->height());
  QCoreApplication::processEvents();
  const QRect live = qt_->geometry();
  QList<int> widths;
  for (int column = 0; column < NVColumnCount; ++column)
    widths << qt_->table()->columnWidth(column);
  qt_->close();  // saves the frame
  close();
  make();
  ASSERT_EQ(qt_->geometry(), live);
  qt_->show();
  QCoreApplication::processEvents();
  for (int column = 0; column < NVColumnCount; ++column)
    EXPECT_EQ(qt_->table()->columnWidth(column), widths[column]) << column;
  NVTable& table = *qt_->table();
  int all = 0;
  for (int column = 0; column < NVColumnCount; ++column) all += table.columnWidth(column);
  // The columns fill the viewport exactly, with neither an empty strip at the right nor a need to
  // scroll sideways.
  EXPECT_EQ(all, table.viewport()->width());
}

TEST_F(QtWindow, ResizingLaysOutAgainAndTheNameColumnTakesUpTheWidth) {
  qt_->show();
  QHeaderView* header = qt_->table()->horizontalHeader();
  const int name = header->sectionSize(NVNameColumn);
  const int size = header->sectionSize(NVSizeColumn);
  qt_->resize(qt_->width() + 120, qt_->height() + 50);
  QCoreApplication::processEvents();
  expectLaidOut(*qt_);
  // The whole 120 goes to the name column; the size and version columns keep their widths.
  EXPECT_EQ(header->sectionSize(NVNameColumn), name + 120);
  EXPECT_EQ(header->sectionSize(NVSizeColumn), size);
  EXPECT_EQ(header->sectionSize(NVVersionColumn), 86);

  qt_->resize(200, 100);  // below the least size
  QCoreApplication::processEvents();
  // The window stops at its least content size, where the name column still has at least the 40
  // that the header sets as its smallest section.
  EXPECT_EQ(qt_->content()->size(), QSize(560, 420));
  EXPECT_GE(header->sectionSize(NVNameColumn), 40);
}

TEST_F(QtWindow, TheTableHasItsColumnsRowsAndSelectionRules) {
  NVTable& table = *qt_->table();
  const char* headers[] = {"Install", "Name", "Version", "Status", "Size"};
  const int widths[] = {44, 300, 86, 140, 64};
  for (int column = 0; column < NVColumnCount; ++column) {
    EXPECT_EQ(table.model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
    // These are least widths: a larger font may widen a column so that its title fits.
    EXPECT_GE(table.columnWidth(column), widths[column]);
  }
  EXPECT_EQ(table.horizontalHeader()->minimumSectionSize(), 40);
  EXPECT_FALSE(table.horizontalHeader()->sectionsMovable());
  EXPECT_TRUE(table.alternatingRowColors());
  // One whole row at a time, so a selection stands for a single package and the detail pane has
  // one to show.
  EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(qt_->detail()->isReadOnly());
}
