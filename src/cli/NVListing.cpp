#include "NVListing.h"

#include <optional>
#include <variant>

#include "NVIndexReader.h"
#include "NVPackage.h"
#include "NVSystem.h"
#include "QXFormat.h"
#include "QXHTTP.h"

namespace {

// A failure of the listing: its one line for standard error, without the
// line feed.
struct Failure {
  std::string line;
};

// The index at url, or the failure that stopped reading it.
std::variant<NVPackageList, Failure> readIndex(const std::string& url) {
  const NVIndexAnswer answer = NVReadIndex(url);
  if (answer.failure == NVIndexFailure::NoAnswer) return Failure{url + ": " + answer.error};
  if (answer.failure == NVIndexFailure::Status)
    return Failure{url + ": answered " + std::to_string(answer.status)};
  if (answer.failure) return Failure{answer.error};
  return NVPackagesOf(answer.packages);
}

const char* stateWord(NVState state) {
  switch (state) {
    case NVAbsent:
      return "absent";
    case NVCurrent:
      return "current";
    case NVOlder:
      return "older";
    case NVNewer:
      return "newer";
    case NVUnknown:
      return "unknown";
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

int NVList(const std::string& url, std::FILE* out, std::FILE* err) {
  const auto fail = [err](const Failure& failure) {
    write(err, failure.line + "\n");
    return 1;
  };
  if (const std::optional<std::string> failure = NVLoadAnchors()) return fail(Failure{*failure});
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
