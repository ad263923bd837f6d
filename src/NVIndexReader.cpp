/*
 * Gives the default index address, hands the bundle's certificates to the HTTP client, and turns
 * an index into package records. NVReadIndex fetches and parses, leaving either a list or a worded
 * failure in its answer; NVPackagesOf then makes records of that list.
 */
#include "NVIndexReader.h"

#include <memory>

#include "QXBundle.h"
#include "QXFormat.h"
#include "QXHTTP.h"
#include "QXJSON.h"
#include "QXURL.h"

std::string NVDefaultSiteHost() { return NORVANE_SITE_HOST; }

std::string NVDefaultIndexURL() { return "https://" + NVDefaultSiteHost() + "/packages.json"; }

// An empty optional means success; a string is the reason for failure. Running without a bundle
// and having a bundle without the file end in the same sentence.
std::optional<std::string> NVLoadAnchors() {
  const QXBundle* bundle = QXBundle::main();
  const std::optional<std::string> anchors = bundle ? bundle->resource("cacert.pem") : std::nullopt;
  std::string error;
  if (anchors && QXHTTP::setUpWithAnchors(*anchors, &error)) return std::nullopt;
  return anchors && !error.empty() ? error : "no cacert.pem in the bundle";
}

namespace {

// An empty parseError stands for JSON that parsed but has no packages array. It stays empty in the
// answer, while the sentence gets "no packages in it" instead.
NVIndexAnswer unreadable(std::string parseError) {
  NVIndexAnswer answer;
  answer.failure = NVIndexFailure::Unreadable;
  answer.error = "the list of packages could not be read (" +
                 (parseError.empty() ? std::string("no packages in it") : parseError) + ")";
  answer.parseError = std::move(parseError);
  return answer;
}

}  // namespace

NVIndexAnswer NVReadIndex(const std::string& url) {
  NVIndexAnswer answer;
  std::string error;
  const std::shared_ptr<QXResponse> response = QXHTTP::get(url, &error);
  if (!response) {
    answer.failure = NVIndexFailure::NoAnswer;
    // clientError keeps the client's own words, even when empty; error is filled either way.
    answer.clientError = error;
    answer.error = error.empty() ? "no answer" : error;
    return answer;
  }
  if (response->status() != 200) {
    const std::optional<QXURL> address = QXURL::parse(url);
    answer.failure = NVIndexFailure::Status;
    answer.status = response->status();
    // Names only the host, as in "HOST answered 404", or the whole url when it does not parse.
    answer.error = QXPrintf("%s answered %d", address ? address->host.c_str() : url.c_str(),
                            response->status());
    return answer;
  }
  error.clear();
  const std::optional<QXValue> document = QXJSON::parse(response->body(), &error);
  if (!document) return unreadable(error);
  QXList packages = qxArray(document->object(), "packages");
  if (!packages) return unreadable("");
  answer.packages = std::move(packages);
  return answer;
}

// Elements that NVPackage does not admit are skipped without a message. The rest keep their order,
// duplicates included, and a null list gives no records.
NVPackageList NVPackagesOf(const QXList& packages) {
  NVPackageList records;
  if (!packages) return records;
  for (const QXValue& element : *packages)
    if (NVPackage::admits(element))
      records.push_back(std::make_shared<NVPackage>(element.object()));
  return records;
}
