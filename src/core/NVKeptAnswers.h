// The site's answers that a check keeps between runs, so that it asks only
// for what changed.
//
// An answer fetched whole (status 200) that carries an ETag or a
// Last-Modified is kept in the folder "Index" of the caches folder, one file
// per address (named by the address's digest): a head of five lines (a
// format mark, the address, the body's SHA-256, the ETag, the Last-Modified)
// followed by the body. The next GET of that address sends If-None-Match and
// If-Modified-Since, and a 304 answers the kept body as if the site had sent
// it again.
//
// The files are this user's cache, yet read as untrusted input: a file that
// is not a regular file, is too large, is of another address or whose body
// no longer has its digest is removed and not used. A kept body then goes
// through every check a fresh one does; when one fails, the reader
// (NVIndexReader.h) starts over, and the check asks the site whole.
//
// One object serves one check on one thread. Kept answers are used together
// or not at all: once an answer of the check came whole, every later GET of
// it asks whole too, so a kept signature never meets a new index. Answers
// that came whole are written only by keep(), after every check has passed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "QXHTTP.h"

class NVKeptAnswers {
 public:
  // The answers kept in folder (made when first written).
  explicit NVKeptAnswers(std::string folder);

  // The folder of kept answers inside the caches folder.
  static std::string folderIn(const std::string& cachesFolder);

  // GETs url as QXHTTP::get does, asking only for a change when a sound
  // answer of url is kept and no answer of this check came whole. A 304 then
  // answers status 200 with the kept body and the 304's header fields.
  std::shared_ptr<QXResponse> get(const std::string& url, std::string* error,
                                  size_t largestBody = QXHTTP::kLargestBody);

  // Whether a kept body stands in for an answer of this check.
  bool usedKept() const { return !used_.empty(); }

  // The check starts over: the kept answers it used are removed and what
  // came whole is forgotten, so that every later GET asks whole.
  void startOver();

  // Keeps what came whole in this check, replacing what was kept of its
  // address; an answer without ETag or Last-Modified removes it instead.
  void keep();

 private:
  std::string pathOf(const std::string& url) const;

  // An answer of this check that came whole, and the address it was asked at.
  struct Whole {
    std::string url;
    std::shared_ptr<const QXResponse> answer;
  };

  std::string folder_;
  std::vector<std::string> used_;  // the files of the kept answers used
  std::vector<Whole> whole_;
};
