// The signature of the package index.
//
// A site may sign its index offline: "packages.json.sig", at the index's
// address with ".sig" appended, holds the Base64 text of the 64-byte detached
// Ed25519 signature of the index's exact bytes (after any gzip coding of the
// answer is undone). A bundle that lists public keys under "NVIndexKeys" in
// its Info.plist (an array of Base64 texts of 32 bytes each) accepts an index
// only when its signature verifies under one of them; more than one key lets
// a site roll its key over. A bundle without keys reads unsigned indexes and
// never asks for a signature.
//
// Every failure is a sentence of the program's own (a lower-case phrase, as
// the engine's errors are).
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NVKeptAnswers;
class QXResponse;

// An Ed25519 public key.
using NVIndexKey = std::array<uint8_t, 32>;

// A detached Ed25519 signature.
using NVIndexSignatureBytes = std::array<uint8_t, 64>;

// The 32 bytes of text in strict Base64, surrounding white space ignored, or
// none (also for text of any other length or content).
std::optional<NVIndexKey> NVIndexKeyOfText(std::string_view text);
// The same for the 64 bytes of a signature.
std::optional<NVIndexSignatureBytes> NVIndexSignatureOfText(std::string_view text);

// The keys an index must be signed with, as the bundle lists them.
class NVIndexTrust {
 public:
  // No keys: indexes are read unsigned.
  NVIndexTrust() = default;
  // The keys of the Base64 texts; surrounding white space is ignored. A text
  // that is not 32 bytes of strict Base64 makes the trust invalid.
  static NVIndexTrust ofTexts(const std::vector<std::string>& texts);
  // The keys under "NVIndexKeys" in the Info.plist at path; none when the
  // file or the key is missing. A value that is not an array of key texts
  // makes the trust invalid.
  static NVIndexTrust ofInfoPlist(const std::string& path);

  // Whether an index must be signed (at least one key, or an invalid one).
  bool isSigned() const { return !keys_.empty() || invalid_.has_value(); }
  // Why the bundle's keys cannot be used, or none.
  const std::optional<std::string>& invalid() const { return invalid_; }
  const std::vector<NVIndexKey>& keys() const { return keys_; }

 private:
  std::vector<NVIndexKey> keys_;
  std::optional<std::string> invalid_;
};

// Checks signature, the text of a ".sig" file (any bytes; white space around
// the Base64 text is ignored), for index under the keys. Answers none when it
// verifies under one of them, else the sentence why not.
[[nodiscard]] std::optional<std::string> NVCheckIndexSignature(std::string_view index,
                                                               std::string_view signature,
                                                               const std::vector<NVIndexKey>& keys);

// The address of the signature of the index at indexURL: ".sig" added to its
// path, the query kept and a fragment dropped ("good.json?v=1" gives
// "good.json.sig?v=1").
std::string NVSignatureURL(const std::string& indexURL);

// The answer to one request for a signature.
struct NVSignatureAnswer {
  std::string url;                     // the signature's address
  std::shared_ptr<QXResponse> answer;  // nullptr when none came
  std::string error;                   // the client's error when none came
};

// Fetches the signature of the index at indexURL (at NVSignatureURL of it),
// through kept when given.
NVSignatureAnswer NVFetchSignature(const std::string& indexURL, NVKeptAnswers* kept = nullptr);
// Starts NVFetchSignature on a thread of its own, so that the signature comes
// on a second connection while the index arrives.
std::future<NVSignatureAnswer> NVFetchSignatureBeside(const std::string& indexURL);

// Checks index, the body of answer, under trust's keys against early, a
// signature fetched beside the address the index was asked at, when that is
// still answer's address; after a redirect, against the signature fetched
// beside answer's own address (through kept when given). Answers none when
// it verifies, else the sentence why the index is refused.
[[nodiscard]] std::optional<std::string> NVVerifyIndex(const QXResponse& answer,
                                                       std::string_view index,
                                                       const NVIndexTrust& trust,
                                                       NVSignatureAnswer early,
                                                       NVKeptAnswers* kept = nullptr);
