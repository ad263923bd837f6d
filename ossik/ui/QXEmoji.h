// Emoji as pictures in text, for systems whose fonts have none.
//
// The pictures come from an emoji pack: "emoji.idx" (QXEmojiIndex.h) and
// "emoji.pack" (the pictures' bytes one after another, in any format Qt's
// image readers know) in a folder named "Emoji". The shared instance looks
// for it once, in the first of these folders that holds an "emoji.idx":
//   <home>/Library/Application Support/Fennick/Emoji
//   <home>/Library/Application Support/Quorrel/Emoji
//   the program's resource folder (QXResources.h) + "/Emoji"
// The pack is mapped read-only, never read whole, and a picture is decoded
// only when it is first asked for at a size; pictures are then kept for the
// life of the instance under "<sequence>/<size rounded to whole points>".
//
// How the text system's terms map onto Qt's text classes:
// - styled text is a QTextDocument; its attributes are the QTextCharFormat
//   of each character. "Its font's point size" is the format's own
//   FontPointSize property; a format without one "has no font" and gets
//   pictures of 15 points.
// - emojify hands a styled text in and out by std::shared_ptr, so that
//   "the same object" is the same pointer. An inline picture (a text
//   attachment) is U+FFFC with a QTextImageFormat whose name is an image
//   resource of the new document; the baseline offset, in points, is the
//   format property kBaselineOffset (Qt's own baseline offset is a share of
//   the font's height), and the picture sits at AlignBaseline.
// - a text storage is a QTextDocument that is being edited; its editing
//   batch is a QTextCursor edit block joined to the edit just made, so that
//   one undo takes back the typing and its marks together.
// - the mark attribute QXEmojiAttribute is a char format property (Qt's
//   attributes are numbered, not named) whose value is the sequence.
// - the layout manager's glyph drawing is QXEmojiLayoutManager::drawBlock,
//   which draws a laid-out QTextBlock's glyphs through QTextLine::glyphRuns
//   and puts the pictures of marked runs in place of their glyphs.
//
// The instance is meant for the thread that styles and draws text (Qt's
// GUI thread); nothing in it is locked.
#pragma once

#include <QFile>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextFormat>
#include <memory>
#include <span>

#include "QXEmojiIndex.h"

class QPainter;
class QTextBlock;
class QTextCharFormat;
class QTextDocument;

// The mark attribute: the char format property whose value, on a marked
// run, is the sequence.
inline constexpr int QXEmojiAttribute = QTextFormat::UserProperty + 0x51E0;

class QXEmoji {
 public:
  static constexpr int kBaselineOffset = QTextFormat::UserProperty + 0x51E1;

  struct Match {
    qsizetype start = 0;
    qsizetype length = 0;
    QString sequence;
  };

  // The one instance, made and loaded from candidateFolders() on first use.
  static QXEmoji& shared();
  // The folders the shared instance looks in, in order.
  static QStringList candidateFolders();

  // An instance loaded from the first of folders that holds "emoji.idx";
  // empty when none does or its files cannot be read.
  explicit QXEmoji(const QStringList& folders);
  QXEmoji(const QXEmoji&) = delete;
  QXEmoji& operator=(const QXEmoji&) = delete;

  bool isLoaded() const { return index_.count() > 0; }
  qsizetype count() const { return static_cast<qsizetype>(index_.count()); }
  // The folder the pack came from, empty when none was loaded.
  const QString& folder() const { return folder_; }

  // The picture of sequence, size x size pixels, or a null image when the
  // sequence is not in the pack or its bytes are no readable picture.
  QImage imageForSequence(const QString& sequence, qreal size);

  // The sequences in text[start, start + length), in text order.
  QList<Match> findIn(const QString& text, qsizetype start, qsizetype length) const;

  // text with each sequence whose picture can be made replaced by an inline
  // picture, in a new document; text itself when nothing was found, it is
  // empty or no pack is loaded.
  std::shared_ptr<QTextDocument> emojify(std::shared_ptr<QTextDocument> text);
  // emojify of text styled with attributes.
  std::shared_ptr<QTextDocument> string(const QString& text, const QTextCharFormat& attributes);

  // Marks the sequences around the range just edited, [start, start +
  // length) widened by the longest sequence's length on each side and out
  // to whole user-perceived characters: marks in that range are removed,
  // then each sequence found is marked with itself. Answers whether any
  // mark was removed or added; false when no pack is loaded.
  bool markEmojiIn(QTextDocument& storage, qsizetype start, qsizetype length);

  // The picture size of text in format: 1.25 times its point size rounded
  // down, or 15 when the format has no point size.
  static int pictureSize(const QTextCharFormat& format);

 private:
  void load(const QString& folder);
  std::pair<qsizetype, qsizetype> widened(const QString& text, qsizetype start,
                                          qsizetype end) const;

  QXEmojiIndex index_;
  QFile packFile_;
  std::span<const uchar> pack_;
  QHash<QString, QImage> images_;
  QString folder_;
};

// Draws text blocks whose marked runs show as emoji pictures.
class QXEmojiLayoutManager {
 public:
  explicit QXEmojiLayoutManager(QXEmoji& emoji = QXEmoji::shared()) : emoji_(emoji) {}

  // Draws the laid-out block with its layout's origin at at: the glyphs in
  // the painter's pen, except those of each marked run, in whose place the
  // run's picture is drawn with its top 0.82 of its size above the
  // baseline. A run whose picture cannot be made is drawn as nothing.
  void drawBlock(QPainter& painter, const QTextBlock& block, QPointF at) const;

 private:
  QXEmoji& emoji_;
};
