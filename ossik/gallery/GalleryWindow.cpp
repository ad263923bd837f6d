/*
 * Lays out the example window at fixed coordinates and wires its parts together. The text area and
 * the preview below it share one QTextDocument: an edit has the added characters marked as emoji,
 * and the document's change signal schedules a repaint of the preview. The constructor therefore
 * makes the text area first, then what hangs on its document. The preferences window is built
 * before the button that shows it.
 */
#include "GalleryWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolBar>

#include "QXControls.h"
#include "QXEmoji.h"
#include "QXPreferences.h"
#include "QXTextArea.h"
#include "QXToolbarImage.h"

namespace {

// Draws a document block by block through the emoji layout manager, at the
// places the document's own layout gives the blocks.
class EmojiPreview : public QWidget {
 public:
  EmojiPreview(QWidget* parent, QTextDocument* document) : QWidget(parent), document_(document) {
    // update() only schedules a paintEvent, and Qt merges several requests into one; qOverload<>()
    // picks the overload without arguments.
    connect(document, &QTextDocument::contentsChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().text().color());
    const QXEmojiLayoutManager manager;
    const QAbstractTextDocumentLayout* layout = document_->documentLayout();
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next())
      manager.drawBlock(painter, block, layout->blockBoundingRect(block).topLeft() + QPointF(4, 4));
  }

 private:
  QTextDocument* document_;
};

// A pane of height points with one labelled field per row and a hint.
QWidget* paneWith(int height, const QStringList& labels, bool secureLast, const QString& hint) {
  QWidget* pane = QXPrefsPane(height);
  // y falls by 32 a row: a height of 140 with two labels puts the rows at 100 and 68 and the hint
  // at 36 - 12 = 24.
  int y = height - 40;
  for (const QString& label : labels) {
    QXPrefsLabel(pane, y, label);
    // Compared by text, so an earlier label equal to the last one would become a secure field too.
    const bool secure = secureLast && label == labels.last();
    QLineEdit* field = QXPrefsField(pane, y, secure ? QString("required") : QString(), secure);
    QXTakes(field, [](QWidget* control) {
      qInfo("%s: %s", qUtf8Printable(control->objectName()),
            qUtf8Printable(qobject_cast<QLineEdit*>(control)->text()));
    });
    field->setObjectName(label);
    y -= 32;
  }
  QXPrefsHint(pane, y - 12, 2, hint);
  return pane;
}

}  // namespace

GalleryWindow::GalleryWindow(QXDefaults& defaults) {
  setWindowTitle("Ossik Gallery");
  resize(560, 420);
  addToolbar();
  textArea_ = QXTextArea(this, QRect(20, 70, 520, 130), 15);
  textArea_->setPlaceholderText("Type or paste emoji here");
  connect(textArea_->document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) {
            QXEmoji::shared().markEmojiIn(*textArea_->document(), position, added);
          });
  QXLabel(this, QRect(20, 210, 520, 20), QString("As the emoji layout manager draws it:"), 11,
          false);
  auto* preview = new EmojiPreview(this, textArea_->document());
  preview->setGeometry(20, 232, 520, 130);
  addPreferences(defaults);
  QXButton(this, QRect(20, 372, 160, 32), "Preferences…",
           [this](QPushButton*) { preferences_->show(); });
}

// Defined here because the header only declares QXPreferences, and unique_ptr needs the complete
// type to delete it.
GalleryWindow::~GalleryWindow() = default;

void GalleryWindow::addToolbar() {
  auto* toolbar = new QToolBar(this);
  toolbar->setIconSize(QSize(32, 32));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (const char* name : {"compose", "reload", "bookmark", "trash", "bell", "star"})
    toolbar->addAction(QIcon(QPixmap::fromImage(QXToolbarImage(name))), name);
  // No layout places the toolbar, so its size is set by hand, after the actions, icon size and
  // style that sizeHint() depends on.
  toolbar->setGeometry(0, 0, 560, toolbar->sizeHint().height());
}

void GalleryWindow::addPreferences(QXDefaults& defaults) {
  preferences_ = std::make_unique<QXPreferences>("Gallery", defaults);
  preferences_->addPane(
      paneWith(140, {"Name:", "E-mail:"}, false, "Shown to the people you write to."), "general",
      "General", QString("star"));
  preferences_->addPane(
      paneWith(180, {"Server:", "User:", "Password:"}, true, "Kept in this program's settings."),
      "account", "Account", QString("bell"));
}
