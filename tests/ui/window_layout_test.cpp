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
#include "NVTable.h"
#include "NVWindowFrame.h"
#include "QtWindowFixture.h"

namespace {

using QtWindow = QtWindowFixture;

// Each view of the window against the frame the layout gives it.
void expectLaidOut(NVMainWindow& window) {
  const NVWindowFrames frames = NVLayoutFor(window.content()->size());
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
  EXPECT_EQ(larger.button, QRect(826, 756, 160, 32));
  EXPECT_EQ(larger.split, QRect(20, 72, 960, 670));
}

TEST(Layout, TheTableTakesSixtyTwoPerCentOfTheSplitRoundedDown) {
  EXPECT_EQ(NVSplitFor(490).table, 303);  // 303.8
  EXPECT_EQ(NVSplitFor(490).detail, 490 - 303 - NVDividerThickness);
  EXPECT_EQ(NVSplitFor(670).table, 415);  // 415.4
  EXPECT_EQ(NVSplitFor(100).table, 62);
}

TEST(Layout, TheSavedFrameReadsBackAsItWasWritten) {
  const QRect screen(0, 0, 1280, 900);
  const QRect frame(80, 200, 760, 640);
  const std::string text = NVFrameText(frame, screen);
  EXPECT_EQ(text, "80 60 760 640 0 0 1280 900");
  EXPECT_EQ(NVFrameFrom(text, screen), frame);
  for (const char* bad : {"", "80 60 760", "a b c d", "80 60 0 640", "80 60 760 -5"})
    EXPECT_EQ(NVFrameFrom(bad, screen), std::nullopt) << bad;
}

TEST_F(QtWindow, AWindowWithoutASavedFrameHasTheDefaultContentArea) {
  EXPECT_EQ(qt_->windowTitle(), "Norvane");
  EXPECT_EQ(qt_->content()->size(), QSize(760, 620));
  EXPECT_EQ(qt_->content()->minimumSize(), QSize(560, 420));
  expectLaidOut(*qt_);
  EXPECT_EQ(qt_->split()->sizes(), QList<int>({303, 178}));
  EXPECT_EQ(qt_->split()->handleWidth(), NVDividerThickness);
  EXPECT_TRUE(qt_->bar()->isHidden());
  EXPECT_TRUE(qt_->spinner()->isHidden() || qt_->spinner()->spinning());
  EXPECT_EQ(qt_->button()->text(), "Install");
}

TEST_F(QtWindow, ARestoredFrameIsLaidOutForItsOwnSizeAndSavedAgainOnClose) {
  close();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect saved(30, 40, 1000, 800);
  ASSERT_TRUE(defaults_.setString(NVFrameKey, NVFrameText(saved, screen)));
  make();
  EXPECT_EQ(qt_->geometry(), saved);
  EXPECT_EQ(qt_->content()->width(), 1000);
  EXPECT_EQ(qt_->content()->height(), 800 - qt_->menuWidget()->height());
  expectLaidOut(*qt_);
  const int split = NVLayoutFor(qt_->content()->size()).split.height();
  EXPECT_EQ(qt_->split()->sizes().front(), NVSplitFor(split).table);

  qt_->show();
  qt_->setGeometry(QRect(50, 60, 900, 700));
  qt_->close();
  EXPECT_EQ(NVFrameFrom(defaults_.string(NVFrameKey).value_or(""), screen),
            QRect(50, 60, 900, 700));
}

TEST_F(QtWindow, ResizingLaysOutAgainAndTheNameColumnTakesUpTheWidth) {
  qt_->show();
  QHeaderView* header = qt_->table()->horizontalHeader();
  const int name = header->sectionSize(NVNameColumn);
  const int size = header->sectionSize(NVSizeColumn);
  qt_->resize(qt_->width() + 120, qt_->height() + 50);
  QCoreApplication::processEvents();
  expectLaidOut(*qt_);
  EXPECT_EQ(header->sectionSize(NVNameColumn), name + 120);
  EXPECT_EQ(header->sectionSize(NVSizeColumn), size);
  EXPECT_EQ(header->sectionSize(NVVersionColumn), 86);

  qt_->resize(200, 100);  // below the least size
  QCoreApplication::processEvents();
  EXPECT_EQ(qt_->content()->size(), QSize(560, 420));
  EXPECT_GE(header->sectionSize(NVNameColumn), 40);
}

TEST_F(QtWindow, TheTableHasItsColumnsRowsAndSelectionRules) {
  NVTable& table = *qt_->table();
  const char* headers[] = {"Install", "Name", "Version", "Status", "Size"};
  const int widths[] = {44, 300, 86, 140};
  for (int column = 0; column < NVColumnCount; ++column) {
    EXPECT_EQ(table.model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
    if (column < NVSizeColumn) {
      EXPECT_EQ(table.columnWidth(column), widths[column]);
    }
  }
  EXPECT_GE(table.columnWidth(NVSizeColumn), 64);
  EXPECT_EQ(table.horizontalHeader()->minimumSectionSize(), 40);
  EXPECT_FALSE(table.horizontalHeader()->sectionsMovable());
  EXPECT_EQ(table.verticalHeader()->defaultSectionSize(), 40);
  EXPECT_TRUE(table.alternatingRowColors());
  EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(qt_->detail()->isReadOnly());
}
