// The table, the detail pane and the alerts on Qt: what the cells hand to
// their drawing, ticking by a click, the batch's disabled boxes, the
// highlight rule, text from the index shown as written, and sheets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include "NVCells.h"
#include "NVDetailView.h"
#include "NVPackageModel.h"
#include "NVTable.h"
#include "QtWindowFixture.h"

namespace {

using QtWindow = QtWindowFixture;

// Asks the model and not the view, so it works for rows that are scrolled out of sight.
QModelIndex cell(NVMainWindow& window, int row, int column) {
  return window.model().index(row, column);
}

}  // namespace

TEST_F(QtWindow, TextFromTheIndexIsShownAsWritten) {
  // The third argument brings its own leading comma because it is raw JSON, further fields for the
  // entry.
  load({appEntry("Markup", "1&2", R"(,"summary":"<b>bold</b> & <i>x</i>")")});
  const NVRowCells row = cell(*qt_, 0, NVNameColumn).data(NVRowRole).value<NVRowCells>();
  EXPECT_EQ(row.summary, "<b>bold</b> & <i>x</i>");
  EXPECT_EQ(cell(*qt_, 0, NVVersionColumn).data().toString(), "1&2");
  // Had the pane read the summary as HTML, the tags would have become formatting and be gone from
  // its plain text.
  EXPECT_NE(qt_->detail()->toPlainText().indexOf("<b>bold</b> & <i>x</i>"), -1)
      << qt_->detail()->toPlainText().toStdString();
  // A label left on its default format guesses whether its text is rich, so markup from the index
  // could be rendered.
  EXPECT_EQ(qt_->headline()->textFormat(), Qt::PlainText);
}

TEST_F(QtWindow, AClickOnACheckBoxTicksThroughTheControllerButNotDuringABatch) {
  load({appEntry("A", "1"), appEntry("B", "1")});
  qt_->show();
  NVTable& table = *qt_->table();
  // This index is kept across the click and read again afterwards, which holds only while ticking
  // changes the row in place and does not reset the model.
  const QModelIndex box = cell(*qt_, rowOf("A"), NVTickColumn);
  ASSERT_TRUE(box.flags() & Qt::ItemIsUserCheckable);
  const QRect frame = table.visualRect(box);
  // A click is a press and a release, both sent to the viewport, where an item view receives its
  // mouse events, in the viewport's own coordinates.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, frame.center(), table.viewport()->mapToGlobal(frame.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &click);
  }
  EXPECT_EQ(tickedText(), "A");
  EXPECT_EQ(box.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(qt_->button()->text(), "Install 1 Item");
  EXPECT_TRUE(qt_->button()->isDefault());

  window().installTicked();  // its download fails at once: port 1 takes nothing
  // The failure is not handled until events run in settle(), so the batch still counts as busy
  // here and its disabled state can be checked.
  ASSERT_TRUE(window().busy());
  EXPECT_EQ(qt_->button()->text(), "Stop");
  for (int row = 0; row < qt_->model().rowCount(); ++row)
    EXPECT_FALSE(cell(*qt_, row, NVTickColumn).flags() & Qt::ItemIsEnabled) << row;
  EXPECT_FALSE(qt_->bar()->isHidden());
  settle();
  EXPECT_TRUE(qt_->bar()->isHidden());
  EXPECT_TRUE(cell(*qt_, rowOf("B"), NVTickColumn).flags() & Qt::ItemIsEnabled);
}

TEST_F(QtWindow, RowTextIsWhiteOnlyInTheFocusedTableOfTheActiveWindow) {
  load({appEntry("A", "1"), appEntry("B", "1")});
  qt_->show();
  qt_->selectRow(0);
  NVTable& table = *qt_->table();
  auto* cells = static_cast<NVCells*>(table.itemDelegate());
  // The options are filled in by hand, so highlighted() is asked directly and nothing needs
  // painting. They differ in the selected bit alone.
  QStyleOptionViewItem selected;
  selected.state = QStyle::State_Selected;
  QStyleOptionViewItem plain;

  qt_->detail()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_FALSE(cells->highlighted(selected)) << "another view has the focus";
  qt_->activateWindow();
  table.setFocus();
  QCoreApplication::processEvents();
  // Some platforms never make a window active. The check without focus has already run by then;
  // the two below need an active window.
  if (!qt_->isActiveWindow()) GTEST_SKIP() << "no active window on this platform";
  EXPECT_TRUE(cells->highlighted(selected));
  EXPECT_FALSE(cells->highlighted(plain));
}

TEST_F(QtWindow, TwentyThousandRowsAreServedWithoutLosingTheSelection) {
  std::vector<std::string> items;
  for (int i = 0; i < 20000; ++i) items.push_back(appEntry("P" + std::to_string(i), "1"));
  load(items);
  ASSERT_EQ(qt_->model().rowCount(), 20000);
  EXPECT_EQ(cell(*qt_, 19999, NVNameColumn).data().toString(), "P19999");
  // Resetting a model clears the selection of its views, so a row still selected after lookAgain()
  // was either left alone or put back. The view and the controller must both name it.
  qt_->table()->selectRow(12345);
  window().lookAgain();  // every row redrawn, the same number of rows
  EXPECT_EQ(qt_->table()->selectionModel()->selectedRows().front().row(), 12345);
  EXPECT_EQ(window().selectedRow(), 12345);
}

TEST_F(QtWindow, AlertsAreWindowModalSheetsThatAnswerWithTheButtonsIndex) {
  qt_->show();
  std::vector<size_t> answers;
  // The answer is the position in this list: "Update Now" is 0 and the default button, "Later" is
  // 1.
  qt_->showAlert({"Norvane 2 is available.", "<b>This</b> & that", {"Update Now", "Later"}},
                 [&answers](size_t button) { answers.push_back(button); });
  QMessageBox* sheet = qt_->sheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(qt_->sheetOpen());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->text(), "Norvane 2 is available.");
  EXPECT_EQ(sheet->informativeText(), "<b>This</b> & that");
  // The message box builds its own labels, so they are looked up as children; those without text,
  // such as one for an icon, are passed over.
  for (QLabel* label : sheet->findChildren<QLabel*>())
    if (!label->text().isEmpty()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  ASSERT_EQ(sheet->buttons().size(), 2);
  EXPECT_EQ(sheet->defaultButton()->text(), "Update Now");
  // Found by its text, since a message box may list its buttons in the platform's order and not in
  // the order given.
  for (QAbstractButton* button : sheet->buttons())
    if (button->text() == "Later") button->click();
  QCoreApplication::processEvents();
  // One element means that the callback ran exactly once.
  EXPECT_EQ(answers, std::vector<size_t>{1});
  EXPECT_FALSE(qt_->sheetOpen());
}
