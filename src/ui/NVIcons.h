// The package table's 32 by 32 pictures.
//
// A package's picture comes from its index entry's "icon" address. It is
// fetched once per run on the shared images queue, stored under the icon
// folder as "<ident>-<mark>.png" (mark: what follows the address's first
// "?v=", or "0"), and held in memory once read from disk. Until it is on disk
// the theme's generic application icon stands in, and when a fetch has
// written a file the arrived signal asks the table to draw again.
//
// Pictures larger than NVIconLargestSide on either side, bodies that are no
// picture and names that are not plain file names all give the stand-in.
// Main thread only, but for the fetch jobs' work.
#pragma once

#include <QObject>
#include <QPixmap>
#include <any>
#include <map>
#include <memory>
#include <set>
#include <string>

class QXJob;

inline constexpr int NVIconSide = 32;
inline constexpr int NVIconLargestSide = 1024;

class NVIcons : public QObject {
  Q_OBJECT
 public:
  // The icons kept in folder (made when missing).
  explicit NVIcons(std::string folder);
  ~NVIcons() override;

  // The one instance, with the caches folder's "Icons"; made on first use.
  static NVIcons& shared();

  // "<ident>-<mark>.png" for a package with that identifier and icon address.
  static std::string fileName(const std::string& ident, const std::string& iconURL);

  // The icon folder, made when missing (a failure is ignored).
  const std::string& folder() const;

  // The picture of the package with ident and iconURL (empty: none): from
  // memory, else from disk, else the stand-in while a fetch, started at most
  // once per file name and run, gets it.
  QPixmap iconFor(const std::string& ident, const std::string& iconURL);

  // The generic application icon.
  static QPixmap placeholder();

 signals:
  // A fetch wrote a picture's file.
  void arrived();

 private:
  static std::any fetch(QXJob& job);
  void fetched(QXJob& job);
  // The picture at path scaled to 32 by 32, or a null pixmap when the file
  // is missing, no picture or too large.
  static QPixmap load(const std::string& path);

  std::string folder_;
  std::map<std::string, QPixmap> images_;
  std::set<std::string> asked_;
  // Files that are on disk but no usable picture: not read again until a
  // fetch writes them anew.
  std::set<std::string> unreadable_;
  // What a fetch job's finish finds: this object, or nobody once it is gone.
  std::shared_ptr<NVIcons*> alive_;
};
