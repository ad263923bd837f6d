#include "NVIndexReader.h"

#include <ctime>
#include <memory>

#include "NVIndexReplay.h"
#include "NVKeptAnswers.h"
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

namespace {

// Reads the index at url, through kept when given.
NVIndexAnswer readIndex(const std::string& url, const NVIndexTrust& trust, QXDefaults& store,
                        NVKeptAnswers* kept) {
  if (trust.invalid()) return refused(*trust.invalid());
  NVIndexAnswer answer;
  std::string error;
  const std::shared_ptr<QXResponse> response =
      kept ? kept->get(url, &error) : QXHTTP::get(url, &error);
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
    if (std::optional<std::string> refusal = NVVerifyIndex(*response, trust, kept))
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

// Whether the index failed a check of its bytes, rather than its fetch.
bool failedACheck(const NVIndexAnswer& answer) {
  return answer.failure == NVIndexFailure::Unreadable || answer.failure == NVIndexFailure::Refused;
}

}  // namespace

NVIndexAnswer NVReadIndex(const std::string& url, const NVIndexTrust& trust, QXDefaults& store) {
  return readIndex(url, trust, store, nullptr);
}

NVIndexAnswer NVReadChangedIndex(const std::string& url, const std::string& keptFolder) {
  return NVReadChangedIndex(url, bundleTrust(), QXDefaults::standard(), keptFolder);
}

NVIndexAnswer NVReadChangedIndex(const std::string& url, const NVIndexTrust& trust,
                                 QXDefaults& store, const std::string& keptFolder) {
  NVKeptAnswers kept(keptFolder);
  NVIndexAnswer answer = readIndex(url, trust, store, &kept);
  if (kept.usedKept() && failedACheck(answer)) {
    kept.startOver();
    answer = readIndex(url, trust, store, &kept);
  }
  if (!answer.failure) kept.keep();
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
