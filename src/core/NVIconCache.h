// The package table's pictures on disk: where they live, when they are
// fetched, and which files are not worth reading again.
//
// A package's picture comes from its index entry's "icon" address. It is
// fetched at most once per run and file name, on the shared images queue,
// and stored in the icon folder as "<ident>-<mark>.png" (mark: what follows
// the address's first "?v=", or "0"), so that a new mark in the index makes
// a new file and an unchanged one is never fetched again on later runs.
//
// The cache answers a picture's bytes; turning them into something to draw
// is the face's business. A body over NVLargestIconFile is not kept. A face
// that finds the bytes no fit picture says so with unreadable(): the file is
// removed and not fetched again this run. When a fetch has written a file,
// the arrival action runs on the main thread so that the face can draw
// again. The window's cache sweep removes the files of marks no package
// names any more.
//
// Main thread only, but for the fetch jobs' work.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QXJob;

// The largest picture file kept; no icon of a package table needs more.
inline constexpr size_t NVLargestIconFile = 1 << 20;

class NVIconCache {
 public:
  // The pictures kept in folder (made when first needed).
  explicit NVIconCache(std::string folder);
  ~NVIconCache();
  NVIconCache(const NVIconCache&) = delete;
  NVIconCache& operator=(const NVIconCache&) = delete;

  // "<ident>-<mark>.png" for a package with that identifier and icon address.
  static std::string fileName(const std::string& ident, const std::string& iconURL);
  // The icon folder inside the caches folder.
  static std::string folderIn(const std::string& cachesFolder);

  // What runs on the main thread each time a fetch has written a picture.
  void onArrival(std::function<void()> action);

  // The bytes of the picture of the package with ident and iconURL (empty:
  // none) when its file is on disk and not known to be unreadable. Otherwise
  // none, and a fetch starts unless one was already started this run, the
  // address is empty or the file name would not be a plain name in the
  // folder.
  std::optional<std::string> pictureFor(const std::string& ident, const std::string& iconURL);

  // The bytes that pictureFor answered for ident and iconURL are no fit
  // picture: their file is removed, and not fetched again this run.
  void unreadable(const std::string& ident, const std::string& iconURL);

 private:
  struct Fetch;
  void startFetch(const std::string& iconURL, const std::string& name);
  static std::any fetch(QXJob& job);
  void fetched(QXJob& job);

  std::string folder_;
  std::function<void()> arrival_;
  std::set<std::string> asked_;
  std::set<std::string> unreadable_;
  // What a fetch job's finish finds: this object, or nobody once it is gone.
  std::shared_ptr<NVIconCache*> alive_;
};
