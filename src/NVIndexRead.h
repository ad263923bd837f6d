// Reading the package index: the one way every face reads it.
//
// One GET of the index's address; when the bundle carries keys, the index's
// signature is fetched and checked against the exact bytes before any JSON is
// parsed (NVIndexSignature.h); then the JSON, which must be an object with an
// array under "packages"; then, for a signed index, its serial and expiry
// (NVIndexReplay.h). Runs on the calling thread; safe on a worker thread.
//
// The faces word a failure of the transport in their own way (the listing
// names the address, the window the host); every other failure is a
// finished sentence.
#pragma once

#include <string>
#include <variant>

#include "NVIndexSignature.h"
#include "QXValue.h"

class QXDefaults;

struct NVIndexFailure {
  enum class Kind {
    kNoAnswer,  // no answer came; text is the HTTP client's sentence, perhaps empty
    kStatus,    // the answer's status was not 200; status holds it
    kRefused,   // text is the whole sentence: unreadable, unsigned, badly signed or replayed
  };
  Kind kind;
  std::string text;
  int status = 0;
};

// The index document at url (an object whose "packages" is an array), or why
// it could not be read. trust holds the bundle's keys; store keeps the
// highest serial of each signed index (the program passes
// QXDefaults::standard()).
std::variant<QXValue, NVIndexFailure> NVReadIndex(const std::string& url, const NVIndexTrust& trust,
                                                  QXDefaults& store);
