/*
 * Shows styled runs as a document and reports chosen links through linkChosen, opening none
 * itself. setRuns rebuilds the document and gives link runs their anchors. A click arrives through
 * anchorClicked, a key through event and then keyPressEvent, and both send the address fully
 * encoded. The text cursor's selection is the only record of which link has the focus.
 */
#include "NVDetailView.h"

#include <QKeyEvent>
#include <QTextCursor>
#include <QTextFrame>

#include "NVStyle.h"

namespace {

bool choosesLink(const QKeyEvent& key) {
  const int code = key.key();
  return key.modifiers() == Qt::NoModifier &&
         (code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Space);
}

QTextCharFormat format(qreal size, bool bold, const QColor& colour) {
  QTextCharFormat result;
  result.setFont(NVSystemFont(size, bold));
  result.setForeground(colour);
  return result;
}

}  // namespace

QTextCharFormat NVFormatOf(NVTextStyle style) {
  switch (style) {
    case NVTextStyle::Heading:
      return format(13, true, Qt::black);
    case NVTextStyle::Body:
      return format(12, false, Qt::black);
    case NVTextStyle::Small:
      return format(11, false, NVGray(85));
    case NVTextStyle::Warning:
      return format(12, true, NVWarningRed());
    case NVTextStyle::Digest: {
      QTextCharFormat digest = format(10, false, NVGray(85));
      // This font replaces the one format set. The families are tried in order, and the style hint
      // asks for a fixed-width font if none is installed.
      QFont font({"Monaco", "DejaVu Sans Mono", "monospace"}, 10);
      font.setStyleHint(QFont::Monospace);
      digest.setFont(font);
      return digest;
    }
    case NVTextStyle::Link: {
      QTextCharFormat link = format(11, false, Qt::blue);
      // Set after the font, because setFont writes the underline property as well.
      link.setUnderlineStyle(QTextCharFormat::SingleUnderline);
      return link;
    }
  }
  return format(12, false, Qt::black);
}

NVDetailView::NVDetailView(QWidget* parent) : QTextBrowser(parent) {
  setReadOnly(true);
  // Otherwise QTextBrowser would load a clicked address in place of the runs; anchorClicked is
  // still emitted.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // Follows setReadOnly, which resets these flags.
  setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  connect(this, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& url) { emit linkChosen(url.toString(QUrl::FullyEncoded)); });
}

void NVDetailView::setRuns(const NVStyledText& text) {
  QTextDocument* document = this->document();
  document->clear();
  document->setDocumentMargin(0);
  // Read after the document margin is set, since that call overwrites the root frame's margins and
  // would undo these insets.
  QTextFrameFormat inset = document->rootFrame()->frameFormat();
  inset.setLeftMargin(6);
  inset.setRightMargin(6);
  inset.setTopMargin(8);
  inset.setBottomMargin(8);
  document->rootFrame()->setFrameFormat(inset);

  QTextCursor cursor(document);
  for (const NVTextRun& run : text) {
    QTextCharFormat format = NVFormatOf(run.style);
    if (run.style == NVTextStyle::Link) {
      format.setAnchor(true);
      format.setAnchorHref(QString::fromStdString(run.address));
    }
    // Each run passes its own format, so a link's anchor does not spread to the text after it.
    cursor.insertText(QString::fromStdString(run.text), format);
  }
}

QString NVDetailView::focusedLink() const {
  const QTextCursor focus = textCursor();
  if (!focus.hasSelection()) return {};
  // The format of the link's first character, whichever way Tab came.
  QTextCursor first(document());
  // charFormat describes the character before the cursor, hence the 1: for a link starting at 10,
  // position 11 gives the format of character 10.
  first.setPosition(focus.selectionStart() + 1);
  return first.charFormat().anchorHref();
}

bool NVDetailView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && choosesLink(*static_cast<QKeyEvent*>(event)) &&
      !focusedLink().isEmpty()) {
    // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing a
    // shortcut.
    event->accept();
    return true;
  }
  return QTextBrowser::event(event);
}

void NVDetailView::keyPressEvent(QKeyEvent* event) {
  if (const QString link = focusedLink(); choosesLink(*event) && !link.isEmpty()) {
    emit linkChosen(QUrl(link).toString(QUrl::FullyEncoded));
    return;
  }
  QTextBrowser::keyPressEvent(event);
}
