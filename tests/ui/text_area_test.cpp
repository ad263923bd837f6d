// The plain-text area: wrapping, plain pasting, undo and growing with its view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "QXTextArea.h"

TEST(TextArea, LongLinesWrapAtTheVisibleWidthInsteadOfScrollingSideways) {
  QWidget window;
  window.resize(300, 200);
  QPlainTextEdit* area = QXTextArea(&window, QRect(10, 10, 200, 150), 12);
  window.show();
  EXPECT_EQ(area->parent(), &window);
  EXPECT_EQ(area->font().pointSizeF(), 12);
  // Five hundred characters without a line break make one block, so the line count below comes
  // from wrapping alone.
  area->insertPlainText(QString("word ").repeated(100));
  QApplication::processEvents();
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_GT(area->document()->firstBlock().layout()->lineCount(), 5);
}

TEST(TextArea, PastedStyledTextArrivesPlainAndTypingCanBeUndone) {
  QWidget window;
  QPlainTextEdit* area = QXTextArea(&window, QRect(0, 0, 200, 100), 13);
  // The clipboard takes ownership of the data, so it is not deleted here.
  auto* styled = new QMimeData;
  styled->setHtml("<b>bold</b> <img src=\"x.png\"> <span style=\"color:red\">red</span>");
  styled->setText("bold red");
  QApplication::clipboard()->setMimeData(styled);
  area->paste();
  EXPECT_EQ(area->toPlainText(), "bold red");
  // A paste that kept the HTML would leave a weight or a colour on the first fragment.
  const QTextCharFormat format = area->document()->firstBlock().begin().fragment().charFormat();
  EXPECT_FALSE(format.hasProperty(QTextFormat::FontWeight));
  EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush));
  EXPECT_TRUE(area->isUndoRedoEnabled());
  // One step takes back the whole paste.
  area->undo();
  EXPECT_EQ(area->toPlainText(), "");
}

TEST(TextArea, GrowsAndShrinksWithItsView) {
  QWidget window;
  window.resize(300, 200);
  QPlainTextEdit* area = QXTextArea(&window, QRect(10, 20, 260, 150), 13);
  window.show();
  window.resize(400, 260);
  // The margins to the right and below stay at 300 - 10 - 260 = 30 and 200 - 20 - 150 = 30. At 400
  // by 260 that gives 400 - 10 - 30 = 360 and 260 - 20 - 30 = 210.
  EXPECT_EQ(area->geometry(), QRect(10, 20, 360, 210));
  window.resize(200, 100);
  EXPECT_EQ(area->geometry(), QRect(10, 20, 160, 50));
}
