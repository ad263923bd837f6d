#include "NVIndexReader.h"

#include <ctime>
#include <memory>

#include "NVIndexReplay.h"
#include "QXBundle.h"
#include "QXDefaults.h"
#include "QXFormat.h"
#include "QXHTTP.h"
#include "QXJSON.h"
#include "QXURL.h"

std::string NVDefaultSiteHost() { return NORVANE_SITE_HOST; }

std::string NVDefaultIndexURL() { return "https://" + NVDefaultSiteHost() + "/packages.json"; }

std::optional<std::string> NVLoadAnchors() {
  const QXBundle* bundle = QXBundle::main();
  const std::optional<std::string> anchors = bundle ? bundle->resource("cacert.pem") : std::nullopt;
  std::string error;
  if (anchors && QXHTTP::setUpWithAnchors(*anchors, &error)) return std::nullopt;
  return anchors && !error.empty() ? error : "no cacert.pem in the bundle";
}

namespace {

NVIndexAnswer unreadable(std::string parseError) {
  NVIndexAnswer answer;
  answer.failure = NVIndexFailure::Unreadable;
  answer.error = "the list of packages could not be read (" +
                 (parseError.empty() ? std::string("no packages in it") : parseError) + ")";
  answer.parseError = std::move(parseError);
  return answer;
}

NVIndexAnswer refused(std::string sentence) {
  NVIndexAnswer answer;
  answer.failure = NVIndexFailure::Refused;
  answer.error = std::move(sentence);
  return answer;
}

// The keys under NVIndexKeys in the running bundle's Info.plist; none
// outside a bundle.
NVIndexTrust bundleTrust() {
  const QXBundle* bundle = QXBundle::main();
  return bundle ? NVIndexTrust::ofInfoPlist(QXBundle::infoPlistOf(bundle->folder()))
                : NVIndexTrust();
}

}  // namespace

NVIndexAnswer NVReadIndex(const std::string& url) {
  return NVReadIndex(url, bundleTrust(), QXDefaults::standard());
}

NVIndexAnswer NVReadIndex(const std::string& url, const NVIndexTrust& trust, QXDefaults& store) {
  if (trust.invalid()) return refused(*trust.invalid());
  NVIndexAnswer answer;
  std::string error;
  const std::shared_ptr<QXResponse> response = QXHTTP::get(url, &error);
  if (!response) {
    answer.failure = NVIndexFailure::NoAnswer;
    answer.clientError = error;
    answer.error = error.empty() ? "no answer" : error;
    return answer;
  }
  if (response->status() != 200) {
    const std::optional<QXURL> address = QXURL::parse(url);
    answer.failure = NVIndexFailure::Status;
    answer.status = response->status();
    answer.error = QXPrintf("%s answered %d", address ? address->host.c_str() : url.c_str(),
                            response->status());
    return answer;
  }
  if (trust.isSigned())
    if (std::optional<std::string> refusal = NVVerifyIndex(*response, trust))
      return refused(std::move(*refusal));
  error.clear();
  const std::optional<QXValue> document = QXJSON::parse(response->body(), &error);
  if (!document) return unreadable(error);
  QXList packages = qxArray(document->object(), "packages");
  if (!packages) return unreadable("");
  if (trust.isSigned())
    if (std::optional<std::string> refusal =
            NVAcceptSignedIndex(url, document->object(), store, std::time(nullptr)))
      return refused(std::move(*refusal));
  answer.packages = std::move(packages);
  return answer;
}

NVPackageList NVPackagesOf(const QXList& packages) {
  NVPackageList records;
  if (!packages) return records;
  for (const QXValue& element : *packages)
    if (NVPackage::admits(element))
      records.push_back(std::make_shared<NVPackage>(element.object()));
  return records;
}
