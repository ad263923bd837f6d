// The package table's 32 by 32 pictures, drawn from the engine's icon cache.
//
// NVIconCache fetches and stores the pictures; this face turns their bytes
// into pixmaps and holds each in memory once made. Until a picture is on
// disk the theme's generic application icon stands in; the arrived signal
// asks the table to draw again when a fetch has written one. Bytes larger
// than NVIconLargestSide on either side, or that are no picture, give the
// stand-in and are told to the cache as unreadable.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPixmap>
#include <map>
#include <string>

#include "NVIconCache.h"

inline constexpr int NVIconSide = 32;
inline constexpr int NVIconLargestSide = 1024;

class NVIcons : public QObject {
  Q_OBJECT
 public:
  // The icons kept in folder (made when first needed).
  explicit NVIcons(std::string folder);

  // The one instance, with the caches folder's "Icons"; made on first use.
  static NVIcons& shared();

  // The picture of the package with ident and iconURL (empty: none): from
  // memory, else from the cache, else the stand-in.
  QPixmap iconFor(const std::string& ident, const std::string& iconURL);

  // The generic application icon.
  static QPixmap placeholder();

 signals:
  // A fetch wrote a picture's file.
  void arrived();

 private:
  // The picture in bytes scaled to 32 by 32, or a null pixmap when the bytes
  // are no picture or one too large.
  static QPixmap picture(const std::string& bytes);

  NVIconCache cache_;
  std::map<std::string, QPixmap> images_;
};
