#include "NVIndexReader.h"

#include <ctime>
#include <future>
#include <memory>
#include <system_error>

#include "NVArrivingIndexCheck.h"
#include "NVIndexReplay.h"
#include "NVKeptAnswers.h"
#include "QXArrivingText.h"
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

NVIndexAnswer noAnswer(const std::string& error) {
  NVIndexAnswer answer;
  answer.failure = NVIndexFailure::NoAnswer;
  answer.clientError = error;
  answer.error = error.empty() ? "no answer" : error;
  return answer;
}

NVIndexAnswer badStatus(const std::string& url, int status) {
  const std::optional<QXURL> address = QXURL::parse(url);
  NVIndexAnswer answer;
  answer.failure = NVIndexFailure::Status;
  answer.status = status;
  answer.error = QXPrintf("%s answered %d", address ? address->host.c_str() : url.c_str(), status);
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

// What came for the index: the answer (nullptr when none came) and, for a
// signed index that came whole with status 200, why it is refused or none.
struct Arrival {
  std::shared_ptr<QXResponse> response;
  std::optional<std::string> refusal;
};

// Starts the GET of url on a thread of its own, its body going into text,
// which it closes at the end; the client's sentence goes to error. A signed
// index goes through check on its way into text, and once whole is checked
// on the same thread, while the parse may still go on. Without a thread to be
// had, all of it is done before this returns.
std::future<Arrival> fetchInto(const std::string& url, QXArrivingText& text,
                               NVArrivingIndexCheck* check, std::string& error) {
  const auto fetch = [&] {
    QXBodySink* sink = check ? static_cast<QXBodySink*>(check) : &text;
    Arrival arrival{QXHTTP::request("GET", url, nullptr, nullptr, sink, &error), std::nullopt};
    text.close();
    if (check && arrival.response && arrival.response->status() == 200)
      arrival.refusal = check->verdict(*arrival.response);
    return arrival;
  };
  try {
    return std::async(std::launch::async, fetch);
  } catch (const std::system_error&) {
    std::promise<Arrival> arrived;
    arrived.set_value(fetch());
    return arrived.get_future();
  }
}

// The packages of the parsed index of url, unless a signed index is
// refused for its serial or expiry.
NVIndexAnswer packagesOf(const std::string& url, const std::optional<QXValue>& document,
                         const std::string& parseError, const NVIndexTrust& trust,
                         QXDefaults& store) {
  if (!document) return unreadable(parseError);
  QXList packages = qxArray(document->object(), "packages");
  if (!packages) return unreadable("");
  if (trust.isSigned())
    if (std::optional<std::string> refusal =
            NVAcceptSignedIndex(url, document->object(), store, std::time(nullptr)))
      return refused(std::move(*refusal));
  NVIndexAnswer answer;
  answer.packages = std::move(packages);
  return answer;
}

// Reads the index at url whole through kept: a 304 gives the kept body,
// which passes every check a fresh one does.
NVIndexAnswer readThroughKept(const std::string& url, const NVIndexTrust& trust, QXDefaults& store,
                              NVKeptAnswers& kept) {
  if (trust.invalid()) return refused(*trust.invalid());
  std::string error;
  const std::shared_ptr<QXResponse> response = kept.get(url, &error);
  if (!response) return noAnswer(error);
  if (response->status() != 200) return badStatus(url, response->status());
  if (trust.isSigned())
    if (std::optional<std::string> refusal =
            NVVerifyIndex(*response, response->body(), trust, NVSignatureAnswer(), &kept))
      return refused(std::move(*refusal));
  std::string parseError;
  const std::optional<QXValue> document = QXJSON::parse(response->body(), &parseError);
  return packagesOf(url, document, parseError, trust, store);
}

// Whether the index failed a check of its bytes, rather than its fetch.
bool failedACheck(const NVIndexAnswer& answer) {
  return answer.failure == NVIndexFailure::Unreadable || answer.failure == NVIndexFailure::Refused;
}

}  // namespace

NVIndexAnswer NVReadIndex(const std::string& url) {
  return NVReadIndex(url, bundleTrust(), QXDefaults::standard());
}

NVIndexAnswer NVReadIndex(const std::string& url, const NVIndexTrust& trust, QXDefaults& store) {
  if (trust.invalid()) return refused(*trust.invalid());
  QXArrivingText text(QXHTTP::kLargestBody);
  // The signature comes on a second connection while the index arrives.
  std::optional<NVArrivingIndexCheck> check;
  if (trust.isSigned()) check.emplace(text, url, trust, NVFetchSignatureBeside(url));
  std::string error;
  std::future<Arrival> fetching = fetchInto(url, text, check ? &*check : nullptr, error);
  // The index is parsed while it arrives: whatever the answer, the parse is
  // used only once the whole answer has come and proved good.
  std::optional<QXValue> document;
  std::string parseError;
  if (text.waitForBegin() == 200) document = QXJSON::parse(text, &parseError);
  Arrival arrival = fetching.get();
  if (!arrival.response) return noAnswer(error);
  if (arrival.response->status() != 200) return badStatus(url, arrival.response->status());
  if (arrival.refusal) return refused(std::move(*arrival.refusal));
  return packagesOf(url, document, parseError, trust, store);
}

NVIndexAnswer NVReadChangedIndex(const std::string& url, const std::string& keptFolder) {
  return NVReadChangedIndex(url, bundleTrust(), QXDefaults::standard(), keptFolder);
}

NVIndexAnswer NVReadChangedIndex(const std::string& url, const NVIndexTrust& trust,
                                 QXDefaults& store, const std::string& keptFolder) {
  NVKeptAnswers kept(keptFolder);
  NVIndexAnswer answer = readThroughKept(url, trust, store, kept);
  if (kept.usedKept() && failedACheck(answer)) {
    kept.startOver();
    answer = readThroughKept(url, trust, store, kept);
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
