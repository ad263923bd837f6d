// The builders of labels and buttons.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "QXControls.h"

TEST(Controls, ALabelShowsItsTextAsPlainTextAndNothingWhenThereIsNone) {
  QWidget window;
  // No text at all must give an empty label, with geometry, wrapping and font still set.
  QLabel* empty = QXLabel(&window, QRect(10, 20, 200, 40), std::nullopt, 11, false);
  EXPECT_EQ(empty->text(), QString());
  EXPECT_EQ(empty->parent(), &window);
  EXPECT_EQ(empty->geometry(), QRect(10, 20, 200, 40));
  EXPECT_TRUE(empty->wordWrap());
  EXPECT_EQ(empty->textInteractionFlags(), Qt::NoTextInteraction);
  EXPECT_EQ(empty->font().pointSizeF(), 11);

  // Left to detect the format itself, a QLabel would show this as bold "A & B".
  QLabel* markup = QXLabel(&window, QRect(0, 0, 100, 20), QString("<b>A &amp; B</b>"), 13, true);
  EXPECT_EQ(markup->textFormat(), Qt::PlainText);
  EXPECT_EQ(markup->text(), "<b>A &amp; B</b>");
  // Tests the one flag, as others may be set beside it.
  EXPECT_TRUE(markup->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(Controls, AButtonCallsItsActionWithItself) {
  QWidget window;
  QPushButton* pressed = nullptr;
  QPushButton* button = QXButton(&window, QRect(5, 5, 90, 32), "Install",
                                 [&pressed](QPushButton* sender) { pressed = sender; });
  EXPECT_EQ(button->text(), "Install");
  EXPECT_EQ(button->font().pointSizeF(), 13);
  // click() runs the action before it returns, so pressed can be read at once.
  button->click();
  EXPECT_EQ(pressed, button);
}
