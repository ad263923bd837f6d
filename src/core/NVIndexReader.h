// Reading the package index: the one place where the index document is
// fetched and taken apart, for the window's check, norvane-install and the
// listing alike. The index is parsed on the calling thread while it arrives
// on a thread of its own, and its text is let go once parsed.
//
// When the bundle carries keys, the index's signature is fetched on a third
// thread, on a second connection while the index arrives, and checked
// against the index's exact bytes, as they come once the signature is there
// (NVArrivingIndexCheck.h); nothing of a signed index is used before the
// last byte has passed (NVIndexSignature.h), and it is then held to its
// serial and expiry (NVIndexReplay.h).
#pragma once

#include <optional>
#include <string>

#include "NVIndexSignature.h"
#include "NVPackage.h"
#include "QXValue.h"

class QXDefaults;

// The site's host name (a setting of the build).
std::string NVDefaultSiteHost();
// "https://", the site's host name, "/packages.json".
std::string NVDefaultIndexURL();

// Loads the trust anchors of every later HTTPS request from the bundle's
// resource "cacert.pem"; answers none, or the failure.
[[nodiscard]] std::optional<std::string> NVLoadAnchors();

// How reading the index ended when it gave no list.
enum class NVIndexFailure {
  NoAnswer,    // the HTTP client gave no answer
  Status,      // the answer's status was not 200
  Unreadable,  // not JSON, or no "packages" array in it
  Refused,     // unsigned, badly signed, replayed or expired; error holds why
};

struct NVIndexAnswer {
  QXList packages;  // the "packages" array; none on failure
  std::optional<NVIndexFailure> failure;
  // The window's check's sentence for the failure: the client's error (or
  // "no answer"), "HOST answered STATUS", or "the list of packages could not
  // be read (...)".
  std::string error;
  std::string clientError;  // NoAnswer: the client's own error, maybe empty
  int status = 0;           // Status: the answer's status
  std::string parseError;   // Unreadable: the parser's error, empty when it was JSON
};

// Fetches url with one GET and answers its "packages" array, or the failure:
// first a failed request, then a status other than 200, a refused signature
// and text that is no index, in that order.
// trust holds the keys the index must be signed with (none: unsigned); store
// keeps the highest serial of each signed index. The index is parsed while it
// arrives, a signature fetched on a second connection meanwhile; the parse is
// used only once the whole index has come and its signature checks.
NVIndexAnswer NVReadIndex(const std::string& url, const NVIndexTrust& trust, QXDefaults& store);
// NVReadIndex with the running bundle's keys and the user's settings.
NVIndexAnswer NVReadIndex(const std::string& url);

// NVReadIndex that asks the site only for what changed since the answers
// kept in keptFolder (NVKeptAnswers.h): a 304 gives the kept index, or
// signature, which then passes every check a fresh one does. When a kept one
// fails a check (damaged or edited on disk, expired, replayed), it is removed
// and the index is read again whole. What came whole is kept once the index
// is accepted; nothing is kept from an index that was not.
NVIndexAnswer NVReadChangedIndex(const std::string& url, const NVIndexTrust& trust,
                                 QXDefaults& store, const std::string& keptFolder);
// NVReadChangedIndex with the running bundle's keys and the user's settings.
NVIndexAnswer NVReadChangedIndex(const std::string& url, const std::string& keptFolder);

// The records of the admitted entries of packages, in index order.
NVPackageList NVPackagesOf(const QXList& packages);
