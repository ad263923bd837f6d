#include "NVListing.h"

#include <optional>
#include <variant>

#include "NVIndexRead.h"
#include "NVPackage.h"
#include "NVSystem.h"
#include "QXBundle.h"
#include "QXDefaults.h"
#include "QXFormat.h"
#include "QXHTTP.h"

namespace {

// A failure of the listing: its one line for standard error, without the
// line feed.
struct Failure {
  std::string line;
};

std::optional<Failure> loadAnchors() {
  const QXBundle* bundle = QXBundle::main();
  const std::optional<std::string> anchors = bundle ? bundle->resource("cacert.pem") : std::nullopt;
  std::string error;
  if (anchors && QXHTTP::setUpWithAnchors(*anchors, &error)) return std::nullopt;
  return Failure{anchors && !error.empty() ? error : "no cacert.pem in the bundle"};
}

// The line of an index that could not be read from url.
Failure failureOf(const std::string& url, const NVIndexFailure& failure) {
  switch (failure.kind) {
    case NVIndexFailure::Kind::kNoAnswer:
      return {url + ": " + (failure.text.empty() ? "no answer" : failure.text)};
    case NVIndexFailure::Kind::kStatus:
      return {url + ": answered " + std::to_string(failure.status)};
    case NVIndexFailure::Kind::kRefused: return {failure.text};
  }
  return {failure.text};
}

// The index at url, or the failure that stopped reading it. The bundle's
// keys say whether it must be signed.
std::variant<NVPackageList, Failure> readIndex(const std::string& url) {
  const QXBundle* bundle = QXBundle::main();
  const NVIndexTrust trust =
      bundle ? NVIndexTrust::ofInfoPlist(QXBundle::infoPlistOf(bundle->folder())) : NVIndexTrust();
  const std::variant<QXValue, NVIndexFailure> index =
      NVReadIndex(url, trust, QXDefaults::standard());
  if (const NVIndexFailure* failure = std::get_if<NVIndexFailure>(&index))
    return failureOf(url, *failure);
  return *NVPackage::listFromIndex(std::get<QXValue>(index));
}

const char* stateWord(NVState state) {
  switch (state) {
    case NVAbsent: return "absent";
    case NVCurrent: return "current";
    case NVOlder: return "older";
    case NVNewer: return "newer";
    case NVUnknown: return "unknown";
  }
  return "unknown";
}

// The line of one examined record. "%s" ends each text at its first zero
// byte, so no raw zero byte reaches the output.
std::string line(const NVPackage& package) {
  return QXPrintf("%s %s %s %s \"%s\" %s %lld\n", package.ident().c_str(),
                  package.version().c_str(), stateWord(package.state()),
                  package.installedVersion().value_or("-").c_str(),
                  package.blocked().value_or("").c_str(), package.fileName().value_or("-").c_str(),
                  static_cast<long long>(package.size()));
}

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

std::string NVDefaultIndexURL() { return std::string("https://") + NORVANE_SITE_HOST + "/packages.json"; }

int NVList(const std::string& url, std::FILE* out, std::FILE* err) {
  const auto fail = [err](const Failure& failure) {
    write(err, failure.line + "\n");
    return 1;
  };
  if (const std::optional<Failure> failure = loadAnchors()) return fail(*failure);
  const std::variant<NVPackageList, Failure> index = readIndex(url);
  QXHTTP::closeIdle();
  if (const Failure* failure = std::get_if<Failure>(&index)) return fail(*failure);

  const NVPackageList& packages = std::get<NVPackageList>(index);
  NVSystem& system = NVSystem::shared();
  system.examine(packages);
  write(out, "# this Mac: " + std::string(NVArchitecture) + ", Mac OS X " + system.systemVersion() +
                 "; " + std::to_string(packages.size()) + " packages from " + url + "\n");
  write(out, "# id version state installed blocks image size\n");
  for (const NVPackageRef& package : packages) write(out, line(*package));
  return 0;
}
