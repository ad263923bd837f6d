/*
 * Runs the checks on an index in a fixed order and returns at the first that fails, so a later
 * step can rely on the earlier ones.
 */
#include "NVIndexRead.h"

#include <ctime>

#include "NVIndexReplay.h"
#include "QXHTTP.h"
#include "QXJSON.h"

namespace {

NVIndexFailure refused(std::string sentence) {
  return {NVIndexFailure::Kind::kRefused, std::move(sentence)};
}

}  // namespace

std::variant<QXValue, NVIndexFailure> NVReadIndex(const std::string& url, const NVIndexTrust& trust,
                                                  QXDefaults& store) {
  // Unusable keys are refused before any request goes out.
  if (trust.invalid()) return refused(*trust.invalid());
  std::string error;
  const std::shared_ptr<QXResponse> answer = QXHTTP::get(url, &error);
  if (!answer) return NVIndexFailure{NVIndexFailure::Kind::kNoAnswer, error};
  if (answer->status() != 200)
    return NVIndexFailure{NVIndexFailure::Kind::kStatus, "", answer->status()};
  if (trust.isSigned())
    if (std::optional<std::string> refusal = NVVerifyIndex(*answer, trust))
      return refused(*refusal);

  // The same string served the HTTP client; clearing it keeps the parser's message free of earlier
  // text.
  error.clear();
  std::optional<QXValue> document = QXJSON::parse(answer->body(), &error);
  if (!document || !qxArray(document->object(), "packages"))
    return refused("the list of packages could not be read (" +
                   (document ? std::string("no packages in it") : error) + ")");
  // This comes last, so an index refused for its signature or its form never touches the store.
  if (trust.isSigned())
    if (std::optional<std::string> refusal =
            NVAcceptSignedIndex(url, document->object(), store, std::time(nullptr)))
      return refused(*refusal);
  return std::move(*document);
}
