// What screen readers and weak eyes get on Qt: the names, roles, states and
// values QAccessible reports for the window's views, and the contrast of
// every text the cells and the detail pane draw.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "NVCells.h"
#include "NVDetailView.h"
#include "NVPackageModel.h"
#include "NVSpinner.h"
#include "NVStyle.h"
#include "NVTable.h"
#include "QtWindowFixture.h"

namespace {

using QtWindow = QtWindowFixture;

// Qt owns the interface it answers, so callers must not delete it.
QAccessibleInterface* accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The interface is used unchecked: object must be one that QAccessible has an interface for.
std::string nameOf(QObject* object) {
  return accessible(object)->text(QAccessible::Name).toStdString();
}

}  // namespace

TEST_F(QtWindow, ScreenReadersGetTheTableItsColumnsAndEachTickBoxWithItsState) {
  load({appEntry("A", "1"), R"({"id":"Handbook","version":"1","download":{"size":0}})"});
  qt_->show();
  QAccessibleInterface* table = accessible(qt_->table());
  EXPECT_EQ(table->role(), QAccessible::Table);
  EXPECT_EQ(table->text(QAccessible::Name), "Packages");
  QAccessibleTableInterface* cells = table->tableInterface();
  // Fatal, because the lines below use the pointer.
  ASSERT_TRUE(cells);
  ASSERT_EQ(cells->columnCount(), NVColumnCount);
  // The names stand in column order, one for each column. A new column needs its name here, or the
  // loop reads past the end.
  const char* headers[] = {"Install", "Name", "Version", "Status", "Size"};
  for (int column = 0; column < NVColumnCount; ++column)
    EXPECT_EQ(cells->columnDescription(column), headers[column]);

  // Row and cell are looked up anew at each call, so a state read after a change does not come
  // from a cell fetched before it.
  const auto box = [&](const char* ident) { return cells->cellAt(rowOf(ident), NVTickColumn); };
  EXPECT_EQ(box("A")->text(QAccessible::Name), "Install A");
  EXPECT_TRUE(box("A")->state().checkable);
  EXPECT_FALSE(box("A")->state().checked);
  EXPECT_EQ(box("A")->text(QAccessible::Description), "");
  // The tick is set through the controller, not by a click, so the box has to report a change made
  // elsewhere.
  window().setTicked(rowOf("A"), true);
  EXPECT_TRUE(box("A")->state().checked);
  // One that cannot be ticked is still a box, described by its status.
  EXPECT_TRUE(box("Handbook")->state().checkable);
  EXPECT_FALSE(box("Handbook")->state().checked);
  EXPECT_EQ(box("Handbook")->text(QAccessible::Description), "Cannot install");
  // The name column reads the bare "A", where the tick box of the same row says "Install A".
  QAccessibleInterface* name = cells->cellAt(rowOf("A"), NVNameColumn);
  EXPECT_EQ(name->text(QAccessible::Name), "A");
}

TEST_F(QtWindow, EveryViewAPersonUsesHasANameAndRole) {
  load({appEntry("A", "1")});
  qt_->show();
  EXPECT_EQ(nameOf(qt_->detail()), "Package details");
  EXPECT_EQ(nameOf(qt_->iconView()), "Norvane");
  EXPECT_EQ(nameOf(qt_->button()), "Install");
  EXPECT_EQ(accessible(qt_->button())->role(), QAccessible::Button);
  // The headline's name is the text it shows; what kind of text it is goes into the description.
  EXPECT_EQ(nameOf(qt_->headline()), qt_->headline()->text().toStdString());
  EXPECT_EQ(accessible(qt_->headline())->text(QAccessible::Description), "Headline");

  // The status line's whole text, though the line shows it cut.
  const std::string longStatus(400, 'x');
  qt_->setStatus(longStatus);
  // Makes sure the line really is cut; otherwise the next check would prove nothing about the
  // whole text.
  EXPECT_NE(qt_->statusLine()->text().toStdString(), longStatus);
  EXPECT_EQ(nameOf(qt_->statusLine()), longStatus);

  QAccessibleInterface* spinner = accessible(qt_->spinner());
  EXPECT_EQ(spinner->role(), QAccessible::ProgressBar);
  EXPECT_EQ(spinner->text(QAccessible::Name), "Checking the site");
  qt_->setSpinning(true);
  // The interface was fetched before the spinner started, so it must report the present state, not
  // the one at that time.
  EXPECT_TRUE(spinner->state().busy);
  qt_->setSpinning(false);
  EXPECT_FALSE(spinner->state().busy);

  QAccessibleInterface* bar = accessible(qt_->bar());
  EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
  EXPECT_EQ(bar->text(QAccessible::Name), "Install progress");
  qt_->setBarValue(0.25);
  ASSERT_TRUE(bar->valueInterface());
  // Dividing by the maximum keeps the test free of the bar's own scale: 250 of 1000 and 25 of 100
  // both give 0.25.
  EXPECT_EQ(bar->valueInterface()->currentValue().toDouble() /
                bar->valueInterface()->maximumValue().toDouble(),
            0.25);
}

TEST(Contrast, EveryTextOfEveryRowStateStandsAtLeastFourAndAHalfToOne) {
  // The measure itself is tested first: black on white is (1 + 0.05) / (0 + 0.05) = 21, the
  // largest ratio there is.
  EXPECT_NEAR(NVContrast(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(NVContrast(NVGray(96), QColor(48, 140, 198)), 1.7, 0.05) << "the old unfocused look";
  NVTable table;
  const QPalette palette = table.palette();
  NVRowCells plain, dimmed, bold;
  dimmed.dimmed = true;
  bold.emphasized = true;
  // Three rows with three switches of two values each make 24 looks.
  for (const NVRowCells& row : {plain, dimmed, bold})
    for (bool selected : {false, true})
      for (bool focused : {false, true})
        for (bool alternate : {false, true}) {
          const NVCellLook look = NVLookOf(row, selected, focused, alternate, palette);
          // Four digits name a failing look: selected, focused, alternate, dimmed. "1001" is a
          // dimmed row, selected without focus; a bold row gets the same digits as a plain one.
          const std::string state = std::to_string(selected) + std::to_string(focused) +
                                    std::to_string(alternate) + std::to_string(row.dimmed);
          EXPECT_GE(NVContrast(look.name, look.background), 4.5) << state;
          EXPECT_GE(NVContrast(look.summary, look.background), 4.5) << state;
        }
  // The detail pane's texts on its own background.
  NVDetailView detail;
  const QColor paper = detail.palette().color(QPalette::Base);
  // The styles are listed by hand, so a new one is checked once it is added here.
  for (NVTextStyle style : {NVTextStyle::Heading, NVTextStyle::Body, NVTextStyle::Small,
                            NVTextStyle::Warning, NVTextStyle::Digest, NVTextStyle::Link})
    EXPECT_GE(NVContrast(NVFormatOf(style).foreground().color(), paper), 4.5) << int(style);
}

TEST_F(QtWindow, CellsAreDrawnInTheColoursTheirLookGives) {
  load({appEntry("A", "1", R"(,"summary":"A summary")")});
  qt_->show();
  qt_->selectRow(0);
  NVTable& table = *qt_->table();
  auto* cells = static_cast<NVCells*>(table.itemDelegate());
  QStyleOptionViewItem option;
  // initFrom also sets the rectangle and state from the viewport, so the test's own values have to
  // come after it.
  option.initFrom(table.viewport());
  option.widget = &table;
  option.rect = QRect(0, 0, 200, NVRowHeight());
  option.state |= QStyle::State_Selected;  // selected, the table not focused
  QImage picture(option.rect.size(), QImage::Format_ARGB32);
  // A colour the look is not expected to use, so that a pixel the delegate leaves unpainted cannot
  // pass for the background.
  picture.fill(Qt::magenta);
  {
    // The inner block ends the painter before the picture's pixels are read.
    QPainter painter(&picture);
    cells->paint(&painter, option, qt_->model().index(0, NVNameColumn));
  }
  // The flags repeat what was painted: selected, not focused, not an alternate row.
  const NVCellLook look = NVLookOf(window().row(0), true, false, false, table.palette());
  // Pixel 199 is the last of the 200 across and lies near the top edge, where background is
  // expected and not text.
  EXPECT_EQ(picture.pixelColor(199, 1), look.background);
  EXPECT_EQ(look.background, NVUnfocusedSelection());
}
