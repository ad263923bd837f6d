// The emoji pack: finding it, reading its index, finding sequences in text,
// replacing them by pictures, marking them in edited text and drawing marks.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdlib>

#include "QXEmoji.h"
#include "TempDir.h"

namespace {

QByteArray pngOf(const QColor& colour) {
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return bytes;
}

// A pack folder made by a test: pictures are appended to emoji.pack and
// entries to emoji.idx, which is written as the test gives it.
class PackMaker {
 public:
  explicit PackMaker(std::string folder) : folder_(std::move(folder)) {}

  // Appends bytes and answers the entry line "sequence offset length".
  std::string add(const std::string& sequence, const QByteArray& bytes) {
    const std::string line =
        sequence + " " + std::to_string(pack_.size()) + " " + std::to_string(bytes.size());
    pack_ += bytes.toStdString();
    return line;
  }
  std::string add(const std::string& sequence, const QColor& colour) {
    return add(sequence, pngOf(colour));
  }

  QString write(const TempDir& dir, const std::string& index) const {
    dir.write(folder_ + "/emoji.pack", pack_);
    dir.write(folder_ + "/emoji.idx", index);
    return QString::fromStdString(dir / folder_);
  }

 private:
  std::string folder_;
  std::string pack_;
};

const QString grinning = QString::fromUcs4(U"\U0001F600");
const QString thumbsUp = QString::fromUcs4(U"\U0001F44D");
const QString thumbsUpMedium = QString::fromUcs4(U"\U0001F44D\U0001F3FD");
const QString heart = QString::fromUcs4(U"\u2764");

// A pack of four sequences: grinning (red), thumbs up (green) and thumbs
// up with a skin tone (blue) from the supplementary planes, and a heart
// from the basic plane whose bytes are no picture.
struct SmallPack {
  TempDir dir;
  QXEmoji emoji;
  SmallPack() : emoji(QStringList{make(dir)}) {}

  static QString make(const TempDir& dir) {
    PackMaker pack("Emoji");
    std::string index = pack.add("1F600", QColor(Qt::red)) + "\n";
    index += pack.add("1F44D", QColor(Qt::green)) + "\n";
    index += pack.add("1F44D-1F3FD", QColor(Qt::blue)) + "\n";
    index += pack.add("2764", QByteArray("not a picture at all")) + "\n";
    return pack.write(dir, index);
  }
};

QColor centreOf(const QImage& picture) {
  return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

}  // namespace

TEST(EmojiPack, TheFennickFolderWinsOverQuorrelAndTheBundle) {
  TempDir home;
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.path().c_str(), 1);
  const QStringList folders = QXEmoji::candidateFolders();
  setenv("HOME", savedHome.c_str(), 1);

  const QString support = QString::fromStdString(home / "Library/Application Support");
  ASSERT_GE(folders.size(), 2);
  EXPECT_EQ(folders[0], support + "/Fennick/Emoji");
  EXPECT_EQ(folders[1], support + "/Quorrel/Emoji");

  PackMaker fennick("Library/Application Support/Fennick/Emoji");
  fennick.write(home, fennick.add("1F600", QColor(Qt::red)) + "\n");
  PackMaker quorrel("Library/Application Support/Quorrel/Emoji");
  std::string quorrelIndex = quorrel.add("1F600", QColor(Qt::blue)) + "\n";
  quorrelIndex += quorrel.add("1F44D", QColor(Qt::green)) + "\n";
  quorrel.write(home, quorrelIndex);
  QXEmoji both(folders);
  EXPECT_EQ(both.folder(), folders[0]);
  EXPECT_EQ(both.count(), 1);
  EXPECT_EQ(centreOf(both.imageForSequence(grinning, 16)), QColor(Qt::red));

  // A folder with a pack but no index is passed over.
  std::remove((home / "Library/Application Support/Fennick/Emoji/emoji.idx").c_str());
  QXEmoji second(folders);
  EXPECT_EQ(second.folder(), folders[1]);
  EXPECT_EQ(second.count(), 2);
}

TEST(EmojiPack, WithoutAPackNothingIsFoundAndNoTextChanges) {
  TempDir dir;
  QXEmoji none(QStringList{QString::fromStdString(dir / "missing")});
  EXPECT_FALSE(none.isLoaded());
  EXPECT_TRUE(none.findIn(grinning, 0, grinning.size()).isEmpty());
  auto text = std::make_shared<QTextDocument>(grinning);
  EXPECT_EQ(none.emojify(text), text);
  QTextDocument storage(grinning);
  EXPECT_FALSE(none.markEmojiIn(storage, 0, 2));
}

TEST(EmojiIndex, ReadsExactlyThreeFieldsWithARangeInsideThePack) {
  struct Case {
    const char* line;
    bool kept;
  };
  const Case cases[] = {
      {"1F600 0 10", true},
      {"1F600 90 10", true},   // ends exactly at the pack's end
      {"1F600 91 10", false},  // runs past the end
      {"1F600  0 10", false},  // two spaces make a fourth, empty field
      {"1F600 0 10 extra", false},
      {"1F600 0", false},
      {"1F600 -1 10", false},
      {"1F600 0 -10", false},
      {"1F600 +0 10", false},
      {"1F600 18446744073709551615 1", false},  // the sum overflows
      {"1F600 99999999999999999999999 1", false},
      {"1F600 0x0 10", false},
      {"1F600 0 10\r", false},
      {"nothex 0 10", false},
      {"1F600- 0 10", false},
      {"110000 0 10", false},  // past Unicode's range
      {" 0 10", false},
      {"", false},
  };
  for (const Case& c : cases) {
    QXEmojiIndex index;
    index.read(c.line, 100);
    EXPECT_EQ(index.count(), c.kept ? 1u : 0u) << '"' << c.line << '"';
  }
}

TEST(EmojiIndex, ALaterLineReplacesAnEarlierOneAndBadLinesAmongGoodOnesAreSkipped) {
  QXEmojiIndex index;
  index.read("1F600 0 4\ngarbage\n\n2764 4 4\n1F600 8 2\n1F600 1 999\n", 10);
  EXPECT_EQ(index.count(), 2u);
  const QXEmojiRange* range = index.find(u"\U0001F600");
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->offset, 8u);
  EXPECT_EQ(range->length, 2u);
  EXPECT_TRUE(index.starts(0xD83D));
  EXPECT_TRUE(index.starts(0x2764));
  EXPECT_FALSE(index.starts(0xDE00));
}

TEST(EmojiIndex, SequencesStopAtSixtyFourUnitsTakingACodePointOnlyWithTwoUnitsFree) {
  std::string wide, narrow;
  for (int i = 0; i < 40; ++i) wide += (i ? "-" : "") + std::string("1F600");
  for (int i = 0; i < 70; ++i) narrow += (i ? "-" : "") + std::string("41");
  QXEmojiIndex index;
  index.read(wide + " 0 1\n" + narrow + " 0 1\n", 1);
  std::u16string pairs;
  for (int i = 0; i < 32; ++i) pairs += u"\U0001F600";
  EXPECT_NE(index.find(pairs), nullptr);                     // 64 units
  EXPECT_NE(index.find(std::u16string(63, u'A')), nullptr);  // the 64th unit had one free
  EXPECT_EQ(index.maxLength(), 64u);
}

TEST(EmojiFind, SupplementaryCodePointsMatchTheirSurrogatePairsAndTheLongestSequenceWins) {
  SmallPack pack;
  ASSERT_EQ(pack.emoji.count(), 4);
  const QString text = "a" + grinning + " " + thumbsUpMedium + thumbsUp + heart + "z";
  const auto matches = pack.emoji.findIn(text, 0, text.size());
  ASSERT_EQ(matches.size(), 4);
  EXPECT_EQ(matches[0].start, 1);
  EXPECT_EQ(matches[0].length, 2);
  EXPECT_EQ(matches[0].sequence, grinning);
  EXPECT_EQ(matches[1].start, 4);
  EXPECT_EQ(matches[1].sequence, thumbsUpMedium);
  EXPECT_EQ(matches[2].start, 8);
  EXPECT_EQ(matches[2].sequence, thumbsUp);
  EXPECT_EQ(matches[3].start, 10);
  EXPECT_EQ(matches[3].length, 1);

  // A range that cuts the longer sequence finds the shorter one in it; an
  // empty range finds nothing.
  const auto cut = pack.emoji.findIn(text, 4, 3);
  ASSERT_EQ(cut.size(), 1);
  EXPECT_EQ(cut[0].sequence, thumbsUp);
  EXPECT_TRUE(pack.emoji.findIn(text, 4, 0).isEmpty());
}

TEST(EmojiPictures, APictureIsScaledToItsSizeAndKeptUnderItsSize) {
  SmallPack pack;
  const QImage red = pack.emoji.imageForSequence(grinning, 24.4);
  EXPECT_EQ(red.size(), QSize(24, 24));
  EXPECT_EQ(centreOf(red), QColor(Qt::red));
  EXPECT_EQ(pack.emoji.imageForSequence(grinning, 23.6).cacheKey(), red.cacheKey());
  EXPECT_NE(pack.emoji.imageForSequence(grinning, 30).cacheKey(), red.cacheKey());
  EXPECT_TRUE(pack.emoji.imageForSequence(heart, 24).isNull());  // bytes no picture
  EXPECT_TRUE(pack.emoji.imageForSequence("A", 24).isNull());    // not in the pack
}

TEST(Emojify, TextWithoutASequenceIsReturnedItself) {
  SmallPack pack;
  auto plain = std::make_shared<QTextDocument>("nothing to see");
  EXPECT_EQ(pack.emoji.emojify(plain), plain);
  auto empty = std::make_shared<QTextDocument>();
  EXPECT_EQ(pack.emoji.emojify(empty), empty);
}

TEST(Emojify, EachSequenceBecomesOneAttachmentLoweredByAFifthOfItsSize) {
  SmallPack pack;
  auto text = std::make_shared<QTextDocument>();
  QTextCursor cursor(text.get());
  QTextCharFormat sized;
  sized.setFontPointSize(20);
  sized.setBackground(Qt::yellow);
  cursor.insertText("x" + grinning, sized);
  cursor.insertText(" y " + thumbsUpMedium + heart, QTextCharFormat());

  const auto result = pack.emoji.emojify(text);
  ASSERT_NE(result, text);
  EXPECT_EQ(text->toRawText(), "x" + grinning + " y " + thumbsUpMedium + heart);
  // The heart's bytes are no picture: it stays as text.
  const QString replaced = result->toRawText();
  EXPECT_EQ(replaced, QString("x") + QChar(0xFFFC) + " y " + QChar(0xFFFC) + heart);

  struct Expected {
    int position;
    int size;
  };
  for (const Expected e : {Expected{1, 25}, Expected{5, 15}}) {
    QTextCursor at(result.get());
    at.setPosition(e.position + 1);
    const QTextCharFormat format = at.charFormat();
    ASSERT_TRUE(format.isImageFormat()) << e.position;
    const QTextImageFormat image = format.toImageFormat();
    EXPECT_EQ(image.width(), e.size);
    EXPECT_EQ(image.height(), e.size);
    EXPECT_EQ(format.property(QXEmoji::kBaselineOffset).toDouble(), -std::floor(0.2 * e.size));
    EXPECT_FALSE(format.hasProperty(QTextFormat::BackgroundBrush));
    const QImage shown =
        result->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    EXPECT_EQ(shown.size(), QSize(e.size, e.size));
  }
}

TEST(Emojify, StringStylesThePlainTextFirst) {
  SmallPack pack;
  QTextCharFormat sized;
  sized.setFontPointSize(12);
  const auto result = pack.emoji.string(grinning, sized);
  EXPECT_EQ(result->toRawText(), QString(QChar(0xFFFC)));
  QTextCursor at(result.get());
  at.setPosition(1);
  EXPECT_EQ(at.charFormat().toImageFormat().width(), 15);  // floor(1.25 x 12)
}

namespace {

// The marks of storage as (start, length, sequence), in text order.
struct Mark {
  int start, length;
  QString sequence;
  bool operator==(const Mark&) const = default;
};

std::vector<Mark> marksOf(const QTextDocument& storage) {
  std::vector<Mark> marks;
  for (QTextBlock block = storage.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment piece = it.fragment();
      const QString sequence = piece.charFormat().stringProperty(QXEmojiAttribute);
      if (sequence.isEmpty()) continue;
      if (!marks.empty() && marks.back().start + marks.back().length == piece.position() &&
          marks.back().sequence == sequence)
        marks.back().length += piece.length();
      else
        marks.push_back({piece.position(), piece.length(), sequence});
    }
  return marks;
}

}  // namespace

TEST(EmojiMarks, MarksFollowEditsInsideASequence) {
  SmallPack pack;
  QTextDocument storage;
  QTextCursor cursor(&storage);
  cursor.insertText("ab " + thumbsUpMedium + " cd");
  EXPECT_TRUE(pack.emoji.markEmojiIn(storage, 0, storage.characterCount() - 1));
  EXPECT_EQ(marksOf(storage), (std::vector<Mark>{{3, 4, thumbsUpMedium}}));

  // Replacing the skin tone's low surrogate leaves the thumbs up alone.
  cursor.setPosition(6);
  cursor.setPosition(7, QTextCursor::KeepAnchor);
  cursor.insertText("x");
  EXPECT_TRUE(pack.emoji.markEmojiIn(storage, 6, 1));
  EXPECT_EQ(marksOf(storage), (std::vector<Mark>{{3, 2, thumbsUp}}));

  // Typing between the thumbs up's surrogates removes its mark, also from
  // the typed letter, which took the format of the unit before it.
  cursor.setPosition(4);
  cursor.insertText("q");
  EXPECT_TRUE(pack.emoji.markEmojiIn(storage, 4, 1));
  EXPECT_TRUE(marksOf(storage).empty());
  EXPECT_FALSE(pack.emoji.markEmojiIn(storage, 0, 1));
}

TEST(EmojiMarks, TheWidenedRangeReachesBackToAWholeCharacterAndNoFurther) {
  SmallPack pack;
  QTextDocument storage;
  // The thumbs up with its skin tone is one user-perceived character.
  QTextCursor(&storage).insertText(grinning + QString(10, 'x') + thumbsUpMedium + "yyy");
  ASSERT_TRUE(pack.emoji.markEmojiIn(storage, 0, 19));
  const std::vector<Mark> all = {{0, 2, grinning}, {12, 4, thumbsUpMedium}};
  ASSERT_EQ(marksOf(storage), all);
  // An edit at the end reaches back maxLength (4) units into the middle of
  // the thumbs up, then to its start: its mark is made again whole, and the
  // grinning face far before is not touched.
  EXPECT_TRUE(pack.emoji.markEmojiIn(storage, 19, 0));
  EXPECT_EQ(marksOf(storage), all);
}

namespace {

// block of a laid-out document drawn by the layout manager onto white.
QImage drawn(QXEmoji& emoji, QTextDocument& storage) {
  storage.setDocumentMargin(0);
  storage.setTextWidth(400);
  storage.size();  // lays the document out
  QImage canvas(400, 60, QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.setPen(Qt::black);
  const QTextBlock block = storage.begin();
  QXEmojiLayoutManager(emoji).drawBlock(painter, block, block.layout()->position());
  return canvas;
}

int countOf(const QImage& canvas, const QColor& colour, int fromX, int toX) {
  int count = 0;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = fromX; x < toX; ++x) count += canvas.pixelColor(x, y) == colour;
  return count;
}

}  // namespace

TEST(EmojiDrawing, MarkedRunsDrawTheirPictureAndAnUnmakeablePictureDrawsNothing) {
  SmallPack pack;
  QTextDocument storage;
  QTextCharFormat sized;
  sized.setFontPointSize(16);
  QTextCursor(&storage).insertText("MM" + grinning + "MM" + heart + heart + "MM", sized);
  ASSERT_TRUE(pack.emoji.markEmojiIn(storage, 0, storage.characterCount() - 1));
  storage.setDocumentMargin(0);
  storage.setTextWidth(400);
  storage.size();
  const QTextLine line = storage.begin().layout()->lineAt(0);
  const int faceX = static_cast<int>(line.cursorToX(2));
  const int afterFace = static_cast<int>(line.cursorToX(4));
  const int heartsX = static_cast<int>(line.cursorToX(6));
  const int afterHearts = static_cast<int>(line.cursorToX(8));

  const QImage canvas = drawn(pack.emoji, storage);
  // The face: a red square of floor(1.25 x 16) = 20 pixels starting at its glyph's x.
  EXPECT_EQ(countOf(canvas, Qt::red, faceX, faceX + 20), 400);
  EXPECT_EQ(countOf(canvas, Qt::black, faceX, afterFace), 0);
  // The hearts have no picture: nothing at all is drawn there.
  EXPECT_EQ(countOf(canvas, Qt::white, heartsX, afterHearts), (afterHearts - heartsX) * 60);
  // The unmarked letters are drawn on both sides.
  EXPECT_GT(countOf(canvas, Qt::white, 0, faceX), 0);
  EXPECT_LT(countOf(canvas, Qt::white, 0, faceX), faceX * 60);
  EXPECT_LT(countOf(canvas, Qt::white, afterHearts, canvas.width()),
            (canvas.width() - afterHearts) * 60);
}

TEST(EmojiPackInput, BrokenPacksAreSkippedOrDrawnAsNothing) {
  TempDir dir;
  // An empty pack: only an empty range at 0 fits, and it is no picture.
  dir.write("empty/emoji.pack", "");
  dir.write("empty/emoji.idx", "1F600 0 0\n1F44D 0 1\n");
  QXEmoji empty(QStringList{QString::fromStdString(dir / "empty")});
  EXPECT_EQ(empty.count(), 1);
  EXPECT_TRUE(empty.imageForSequence(grinning, 16).isNull());
  auto text = std::make_shared<QTextDocument>(grinning);
  EXPECT_EQ(empty.emojify(text)->toRawText(), grinning);

  // A truncated pack: the cut picture is no picture, the one past the end is dropped.
  PackMaker maker("cut");
  std::string whole = maker.add("1F600", QColor(Qt::red)) + "\n";
  whole += maker.add("1F44D", QColor(Qt::green)) + "\n";
  maker.write(dir, whole);
  const std::string pack = readFile(dir / "cut/emoji.pack");
  dir.write("cut/emoji.pack", pack.substr(0, pack.size() / 2 + 10));
  QXEmoji cut(QStringList{QString::fromStdString(dir / "cut")});
  EXPECT_EQ(cut.count(), 1);
  EXPECT_FALSE(cut.imageForSequence(grinning, 16).isNull());
  EXPECT_TRUE(cut.findIn(thumbsUp, 0, 2).isEmpty());

  // An index without a pack leaves the instance empty.
  dir.write("nopack/emoji.idx", "1F600 0 0\n");
  EXPECT_FALSE(QXEmoji(QStringList{QString::fromStdString(dir / "nopack")}).isLoaded());
}
