/*
 * Finds emoji sequences in text and shows them as pictures from a pack file, which an index maps
 * from sequence to byte range. There are two ways to do so: emojify swaps each sequence for an
 * inline image in a copy of the document, while markEmojiIn leaves the characters in place and
 * only tags them, and QXEmojiLayoutManager::drawBlock then paints pictures over the tagged
 * stretches. Both find sequences through findIn and take scaled pictures from the cache in
 * imageForSequence. Without a loaded index, text passes through unchanged and unmarked.
 */
#include "QXEmoji.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <cmath>

#include "QXFileSystem.h"
#include "QXResources.h"

namespace {

// The view points into text's own buffer, so text must outlive it. Lengths and positions count
// UTF-16 units, as QString and QTextDocument do.
std::u16string_view unitsOf(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// A marked stretch of a block, in positions within the block.
struct MarkedRun {
  int start = 0;
  int end = 0;
  QString sequence;
  QTextCharFormat format;
};

// The longest runs of equal marks in block, in text order.
QList<MarkedRun> markedRunsIn(const QTextBlock& block) {
  QList<MarkedRun> runs;
  for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
    const QTextFragment piece = fragment.fragment();
    const QString sequence = piece.charFormat().stringProperty(QXEmojiAttribute);
    if (sequence.isEmpty()) continue;
    // Fragments give positions in the document, but a layout counts from the start of its block,
    // hence the subtraction.
    const int start = piece.position() - block.position();
    if (!runs.isEmpty() && runs.last().end == start && runs.last().sequence == sequence)
      runs.last().end += piece.length();
    else
      runs.append({start, start + piece.length(), sequence, piece.charFormat()});
  }
  return runs;
}

// Draws the glyphs of the characters [from, to) of layout, line by line.
void drawGlyphs(QPainter& painter, const QTextLayout& layout, QPointF at, int from, int to) {
  for (int i = 0; i < layout.lineCount() && from < to; ++i) {
    const QTextLine line = layout.lineAt(i);
    // Clips the wanted stretch to this line. With a line of characters 10 to 20, a request for 15
    // to 30 draws 15 to 20 here and leaves the rest to the later lines.
    const int start = std::max(from, line.textStart());
    const int end = std::min(to, line.textStart() + line.textLength());
    if (start >= end) continue;
    for (const QGlyphRun& run : line.glyphRuns(start, end - start)) painter.drawGlyphRun(at, run);
  }
}

struct MarkRemoval {
  int start = 0;
  int end = 0;
  QTextCharFormat format;
};

// The marked stretches of storage within [start, end), each with its
// format less the mark.
QList<MarkRemoval> marksWithin(const QTextDocument& storage, int start, int end) {
  // Each fragment gives an entry of its own, because neighbours may differ in font or colour and
  // each must get its own format back. Positions here are in the document, not the block.
  QList<MarkRemoval> removals;
  for (QTextBlock block = storage.findBlock(start); block.isValid() && block.position() < end;
       block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextFragment piece = fragment.fragment();
      QTextCharFormat format = piece.charFormat();
      const int from = std::max(start, piece.position());
      const int to = std::min(end, piece.position() + piece.length());
      if (from >= to || !format.hasProperty(QXEmojiAttribute)) continue;
      format.clearProperty(QXEmojiAttribute);
      removals.append({from, to, format});
    }
  }
  return removals;
}

void select(QTextCursor& cursor, qsizetype start, qsizetype end) {
  // The first call moves the anchor as well, dropping any earlier selection; the second leaves the
  // anchor and so selects the stretch.
  cursor.setPosition(static_cast<int>(start));
  cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
}

}  // namespace

QXEmoji& QXEmoji::shared() {
  // Built on the first call, so that is when the index is read and the pack mapped.
  static QXEmoji instance(candidateFolders());
  return instance;
}

QStringList QXEmoji::candidateFolders() {
  const QString support =
      QString::fromStdString(qx_home_folder()) + QStringLiteral("/Library/Application Support");
  // The order is the priority: the constructor takes the first folder that holds an emoji.idx.
  return {support + "/Fennick/Emoji", support + "/Quorrel/Emoji", QXResourceFolder() + "/Emoji"};
}

QXEmoji::QXEmoji(const QStringList& folders) {
  for (const QString& folder : folders) {
    if (!QFile::exists(folder + "/emoji.idx")) continue;
    // The first folder with an index settles the choice; if loading it fails, the later ones are
    // not tried.
    load(folder);
    return;
  }
}

void QXEmoji::load(const QString& folder) {
  QFile indexFile(folder + "/emoji.idx");
  packFile_.setFileName(folder + "/emoji.pack");
  if (!indexFile.open(QIODevice::ReadOnly) || !packFile_.open(QIODevice::ReadOnly)) return;
  // An empty pack cannot be mapped; it is a pack of no bytes.
  if (const qint64 size = packFile_.size(); size > 0) {
    const uchar* bytes = packFile_.map(0, size);
    if (!bytes) return;
    // pack_ only views the mapped memory, so packFile_ must stay alive for as long as pictures are
    // read from it.
    pack_ = {bytes, static_cast<std::size_t>(size)};
  }
  const QByteArray text = indexFile.readAll();
  index_.read({text.constData(), static_cast<std::size_t>(text.size())}, pack_.size());
  if (!isLoaded()) return;
  folder_ = folder;
  qInfo("Emoji: %u sequences from %s", static_cast<unsigned>(index_.count()),
        qUtf8Printable(folder));
}

QImage QXEmoji::imageForSequence(const QString& sequence, qreal size) {
  // The size is part of the key, as the cache holds pictures already scaled. Sizes are keyed as
  // whole numbers, so 15.2 and 15 share one entry.
  const QString key = sequence + '/' + QString::number(size, 'f', 0);
  if (const auto cached = images_.constFind(key); cached != images_.constEnd()) return *cached;
  const QXEmojiRange* range = index_.find(unitsOf(sequence));
  if (!range) return {};
  // subspan does not check its arguments, so the index's ranges must lie within the pack; load
  // hands the index the pack's size for that reason.
  const auto bytes = pack_.subspan(range->offset, range->length);
  const QImage picture =
      QImage::fromData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // Nothing is cached for an unknown sequence or unreadable bytes, so each later request tries
  // again and again gets a null image, which callers must expect.
  if (picture.isNull()) return {};
  const int side = std::max(1, qRound(size));
  const QImage scaled = picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  images_.insert(key, scaled);
  return scaled;
}

QList<QXEmoji::Match> QXEmoji::findIn(const QString& text, qsizetype start,
                                      qsizetype length) const {
  QList<Match> matches;
  if (!isLoaded() || length <= 0 || start < 0 || start >= text.size()) return matches;
  // A stretch running past the end is cut: start 8 and length 5 in a text of 10 units search 8 to
  // 10.
  const auto end = static_cast<std::size_t>(std::min(text.size(), start + length));
  for (const QXEmojiMatch& match :
       index_.findIn(unitsOf(text), static_cast<std::size_t>(start), end)) {
    const auto& units = match.sequence;
    matches.append({static_cast<qsizetype>(match.start), static_cast<qsizetype>(match.length),
                    QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()))});
  }
  return matches;
}

int QXEmoji::pictureSize(const QTextCharFormat& format) {
  // 15 is also what a 12-point font gives; 13 points give 16.25, rounded down to 16.
  if (!format.hasProperty(QTextFormat::FontPointSize)) return 15;
  return static_cast<int>(std::floor(1.25 * format.fontPointSize()));
}

std::shared_ptr<QTextDocument> QXEmoji::emojify(std::shared_ptr<QTextDocument> text) {
  if (!isLoaded() || !text || text->isEmpty()) return text;
  // The raw text has one unit for each document position, paragraph separators included, so match
  // positions can be used directly in the cursor.
  const QString raw = text->toRawText();
  const QList<Match> matches = findIn(raw, 0, raw.size());
  if (matches.isEmpty()) return text;
  std::shared_ptr<QTextDocument> copy(text->clone());
  QTextCursor cursor(copy.get());
  // From the last match back, so that the earlier positions stay valid.
  for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
    // A cursor reports the format of the character before it, so it must stand one past the
    // match's start to see the format of the match's first character.
    cursor.setPosition(static_cast<int>(match->start + 1));
    const QTextCharFormat attributes = cursor.charFormat();
    const int size = pictureSize(attributes);
    const QImage picture = imageForSequence(match->sequence, size);
    if (picture.isNull()) continue;
    // The size is in the name so that one sequence at two font sizes gets two resources instead of
    // the later replacing the earlier.
    const QUrl name(QStringLiteral("qxemoji:") +
                    QString::fromLatin1(QUrl::toPercentEncoding(match->sequence)) + '/' +
                    QString::number(size));
    copy->addResource(QTextDocument::ImageResource, name, picture);
    QTextImageFormat attachment;
    attachment.merge(attributes);
    attachment.setObjectType(QTextFormat::ImageObject);
    attachment.setName(name.toString());
    attachment.setWidth(size);
    attachment.setHeight(size);
    attachment.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    // Negative, and a fifth of the size rounded down: a picture of 16 gets -3.
    attachment.setProperty(kBaselineOffset, -std::floor(0.2 * size));
    attachment.clearBackground();
    select(cursor, match->start, match->start + match->length);
    // Inserting replaces the selected sequence with a single character, which is why text after
    // the match shifts.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), attachment);
  }
  return copy;
}

std::shared_ptr<QTextDocument> QXEmoji::string(const QString& text,
                                               const QTextCharFormat& attributes) {
  auto styled = std::make_shared<QTextDocument>();
  QTextCursor(styled.get()).insertText(text, attributes);
  return emojify(styled);
}

std::pair<qsizetype, qsizetype> QXEmoji::widened(const QString& text, qsizetype start,
                                                 qsizetype end) const {
  // An edit can complete or break a sequence that starts before it or ends after it, so the range
  // grows by the longest sequence on both sides. With a longest of 8 units, 20 to 21 in a text of
  // 100 becomes 12 to 29.
  const auto reach = static_cast<qsizetype>(index_.maxLength());
  start = std::max<qsizetype>(0, start - reach);
  end = std::min(text.size(), end + reach);
  start = std::min(start, end);
  if (text.isEmpty()) return {start, end};
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
  // Both ends then move outwards to grapheme boundaries, so that no visible character is split.
  characters.setPosition(start);
  if (!characters.isAtBoundary()) start = std::max<qsizetype>(0, characters.toPreviousBoundary());
  if (end > 0) {
    // Searching from end - 1 leaves an end that is already a boundary where it is; the test also
    // rejects the -1 given when there is no next boundary.
    characters.setPosition(end - 1);
    if (const qsizetype next = characters.toNextBoundary(); next >= end) end = next;
  }
  return {start, end};
}

bool QXEmoji::markEmojiIn(QTextDocument& storage, qsizetype start, qsizetype length) {
  if (!isLoaded()) return false;
  const QString text = storage.toRawText();
  const auto [from, to] = widened(text, start, start + std::max<qsizetype>(0, length));
  const QList<Match> matches = findIn(text, from, to - from);
  // Gathered before any change, since new formats can split or join the fragments being walked.
  // The positions stay valid because only formats change, never the text.
  const QList<MarkRemoval> removals =
      marksWithin(storage, static_cast<int>(from), static_cast<int>(to));
  QTextCursor cursor(&storage);
  // Joins the marks to the edit before them, so that one undo takes back both.
  cursor.joinPreviousEditBlock();
  for (const MarkRemoval& removal : removals) {
    select(cursor, removal.start, removal.end);
    cursor.setCharFormat(removal.format);
  }
  for (const Match& match : matches) {
    QTextCharFormat mark;
    mark.setProperty(QXEmojiAttribute, match.sequence);
    select(cursor, match.start, match.start + match.length);
    // Merging adds the mark alone and keeps the font and colour of the text.
    cursor.mergeCharFormat(mark);
  }
  cursor.endEditBlock();
  // True also when the same marks were taken off and put back, so it does not prove a visible
  // change.
  return !removals.isEmpty() || !matches.isEmpty();
}

void QXEmojiLayoutManager::drawBlock(QPainter& painter, const QTextBlock& block, QPointF at) const {
  const QTextLayout* layout = block.layout();
  if (!layout || layout->lineCount() == 0) return;
  int drawnTo = 0;
  for (const MarkedRun& run : markedRunsIn(block)) {
    // Draws the plain text between the previous mark and this one. The marked characters are left
    // out, though they keep their room in the layout.
    drawGlyphs(painter, *layout, at, drawnTo, run.start);
    drawnTo = run.end;
    const int size = QXEmoji::pictureSize(run.format);
    const QImage picture = emoji_.imageForSequence(run.sequence, size);
    if (picture.isNull()) continue;
    const QTextLine line = layout->lineForTextPosition(run.start);
    const QPointF baseline(at.x() + line.cursorToX(run.start), at.y() + line.y() + line.ascent());
    // The picture stands on the text's baseline with 0.82 of its height above: at size 15, 12.3
    // above and 2.7 below.
    painter.drawImage(QRectF(baseline.x(), baseline.y() - 0.82 * size, size, size), picture);
  }
  // The block's length counts its separator too; drawGlyphs cuts the stretch to what the lines
  // hold.
  drawGlyphs(painter, *layout, at, drawnTo, block.length());
}
