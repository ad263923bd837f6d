// Finding emoji sequences in text against Qt laying the same text out.
// A pack of 3,500 sequences (single pictures, skin tones, joined families
// and basic-plane symbols with their variation selector) is written to a
// temporary folder and loaded; then every sequence is found in mixed text
// of about a megabyte (UTF-8) holding a given number of emoji, and the same
// text is laid out by QTextLayout in one run.
// Usage: emoji_bench MEGABYTES_TENTHS EMOJI   (10 3000 for the full size)
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextLayout>
#include <cstdio>
#include <cstdlib>

#include "QXEmoji.h"

namespace {

QString hex(char32_t codePoint) { return QString::number(codePoint, 16).toUpper(); }

// The pack's 3,500 sequences as index fields ("1F468-200D-1F300").
QStringList sequenceFields() {
  QStringList fields;
  for (char32_t i = 0; i < 1300; ++i) fields << hex(0x1F300 + i);
  for (char32_t i = 0; i < 200; ++i)
    for (char32_t tone = 0x1F3FB; tone <= 0x1F3FF; ++tone)
      fields << hex(0x1F44A + i) + "-" + hex(tone);
  for (char32_t i = 0; i < 600; ++i) fields << "1F468-200D-" + hex(0x1F300 + i);
  for (char32_t i = 0; i < 400; ++i) fields << "1F469-200D-1F469-200D-" + hex(0x1F300 + i);
  for (char32_t i = 0; i < 100; ++i) fields << hex(0x2600 + i) << hex(0x2600 + i) + "-FE0F";
  return fields;
}

QString textOf(const QString& field) {
  QString text;
  for (const QString& codePoint : field.split('-')) {
    const char32_t value = codePoint.toUInt(nullptr, 16);
    text += QString::fromUcs4(&value, 1);
  }
  return text;
}

QByteArray smallPicture() {
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::yellow);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return bytes;
}

void writePack(const QString& folder, const QStringList& fields) {
  const QByteArray picture = smallPicture();
  QFile pack(folder + "/emoji.pack"), index(folder + "/emoji.idx");
  pack.open(QIODevice::WriteOnly);
  index.open(QIODevice::WriteOnly);
  for (const QString& field : fields) {
    index.write(QString("%1 %2 %3\n").arg(field).arg(pack.pos()).arg(picture.size()).toUtf8());
    pack.write(picture);
  }
}

// Mixed prose (Latin with accents, Japanese, digits) of about bytes UTF-8
// bytes, with emoji sequences spread evenly through it.
QString mixedText(qsizetype bytes, int emoji, const QStringList& sequences) {
  const QStringList words = {
      "The quick brown fox ", "naïve café ",     "日本語のテキスト ", "12345 ",
      "jumps over ",          "Ünïcödé straße ", "the lazy dog. "};
  QString text;
  qsizetype size = 0;
  int placed = 0;
  for (qsizetype word = 0; size < bytes; ++word) {
    text += words[word % words.size()];
    size += words[word % words.size()].toUtf8().size();
    if (placed < emoji && size * emoji / bytes > placed) {
      const QString& sequence = sequences[(placed * 7919) % sequences.size()];
      text += sequence + ' ';
      size += sequence.toUtf8().size() + 1;
      ++placed;
    }
  }
  return text;
}

double millisecondsSince(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const qsizetype bytes = (argc > 1 ? std::atol(argv[1]) : 10) * 100000;
  const int emoji = argc > 2 ? std::atoi(argv[2]) : 3000;

  QTemporaryDir folder;
  const QStringList fields = sequenceFields();
  writePack(folder.path(), fields);
  QStringList sequences;
  for (const QString& field : fields) sequences << textOf(field);
  const QString text = mixedText(bytes, emoji, sequences);

  QElapsedTimer timer;
  timer.start();
  QXEmoji pack(QStringList{folder.path()});
  const double load = millisecondsSince(timer);

  // The best of five scans.
  double ours = 1e9;
  qsizetype found = 0;
  for (int run = 0; run < 5; ++run) {
    timer.restart();
    found = pack.findIn(text, 0, text.size()).size();
    ours = std::min(ours, millisecondsSince(timer));
  }

  timer.restart();
  QTextLayout layout(text, QApplication::font());
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(600);
    ++lines;
  }
  layout.endLayout();
  const double laidOut = millisecondsSince(timer);

  std::printf(
      "pack: %lld sequences loaded in %.1f ms; text: %lld UTF-8 bytes, %lld units, %lld "
      "lines; found %lld of %d emoji\n",
      static_cast<long long>(pack.count()), load, static_cast<long long>(text.toUtf8().size()),
      static_cast<long long>(text.size()), static_cast<long long>(lines),
      static_cast<long long>(found), emoji);
  std::printf("emoji-find: ours %.2f ms, layout %.0f ms, ratio %.4f\n", ours, laidOut,
              ours / laidOut);
  return found == emoji && pack.count() == fields.size() ? 0 : 1;
}
