/*
 * Turns the bytes that NVIconCache supplies into pixmaps of one size. iconFor looks in images_
 * first, then in the cache, and falls back on the placeholder. The placeholder is not stored in
 * images_, so a repaint after arrived asks the cache again.
 */
#include "NVIcons.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QStyle>

#include "NVSystem.h"

NVIcons::NVIcons(std::string folder) : cache_(std::move(folder)) {
  cache_.onArrival([this] { emit arrived(); });
}

NVIcons& NVIcons::shared() {
  // Never deleted, so its pixmaps are not destroyed after the QApplication at exit.
  static NVIcons* const i = new NVIcons(NVIconCache::folderIn(NVSystem::shared().cachesFolder()));
  return *i;
}

QPixmap NVIcons::placeholder() {
  static const QPixmap generic = [] {
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return QIcon::fromTheme("application-x-executable", fallback).pixmap(NVIconSide, NVIconSide);
  }();
  return generic;
}

QPixmap NVIcons::picture(const std::string& bytes) {
  // fromRawData does not copy, so bytes must stay alive until the image is read.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  // The size is checked before decoding, so an oversized picture, or one whose size cannot be
  // told, is never decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > NVIconLargestSide || size.height() > NVIconLargestSide)
    return {};
  const QImage image = reader.read();
  if (image.isNull()) return {};
  return QPixmap::fromImage(
      image.scaled(NVIconSide, NVIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QPixmap NVIcons::iconFor(const std::string& ident, const std::string& iconURL) {
  const std::string name = NVIconCache::fileName(ident, iconURL);
  if (const auto found = images_.find(name); found != images_.end()) return found->second;
  const std::optional<std::string> bytes = cache_.pictureFor(ident, iconURL);
  if (!bytes) return placeholder();
  QPixmap made = picture(*bytes);
  if (made.isNull()) {
    cache_.unreadable(ident, iconURL);
    return placeholder();
  }
  images_.emplace(name, made);
  return made;
}
