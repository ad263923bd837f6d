#include "NVInstallTool.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NVIndexReader.h"
#include "NVTextView.h"
#include "NVWindow.h"
#include "QXHTTP.h"
#include "QXMain.h"
#include "QXUtil.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr auto kPumpWait = std::chrono::milliseconds(100);

struct Request {
  std::optional<std::string> index;
  bool updates = false;
  bool dryRun = false;
  std::vector<std::string> ids;
};

volatile std::sig_atomic_t interrupted = 0;

void interrupt(int) { interrupted = 1; }

void say(std::FILE* stream, const std::string& text) { std::fprintf(stream, "%s\n", text.c_str()); }

// The request, or none after printing the usage error on err.
std::optional<Request> parse(int argc, const char* const* argv, std::FILE* err) {
  Request request;
  const auto usage = [err](const std::string& why) {
    say(err, "norvane-install: " + why);
    say(err, "usage: norvane-install [-index URL] [-updates] [-dry-run] [ID ...]");
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-index") {
      if (i + 1 >= argc) return usage("-index needs a URL");
      request.index = argv[++i];
    } else if (arg == "-updates") {
      request.updates = true;
    } else if (arg == "-dry-run") {
      request.dryRun = true;
    } else if (arg.starts_with("-")) {
      return usage("unknown option " + std::string(arg));
    } else if (std::find(request.ids.begin(), request.ids.end(), arg) != request.ids.end()) {
      return usage(std::string(arg) + " is named twice");
    } else {
      request.ids.emplace_back(arg);
    }
  }
  if (request.ids.empty() && !request.updates) return usage("name a package or give -updates");
  return request;
}

// Runs the main thread's posted calls until done answers true.
template <class Done>
void pumpUntil(Done done) {
  while (!done()) QXMain::queue().pumpFor(kPumpWait);
}

// Why package cannot be installed, as the window's detail pane would say it.
std::string reasonOf(const NVPackage& package) {
  if (package.blocked()) return "This Mac cannot run it. " + *package.blocked();
  if (package.unmet()) return "It cannot be installed. " + *package.unmet();
  if (package.state() == NVNewer)
    return "Version " + package.installedVersion().value_or("") +
           " is on this Mac, newer than the site's.";
  return "Its download has no address.";
}

// Checks the named packages; answers the exit status of the first problem.
std::optional<int> refuseNamed(const NVWindow& window, const Request& request, std::FILE* err) {
  for (const std::string& ident : request.ids)
    if (!window.package(ident)) {
      say(err, "norvane-install: " + window.site() + " does not list " + ident + ".");
      return kUsage;
    }
  for (const std::string& ident : request.ids)
    if (const NVPackageRef named = window.package(ident); !named->canInstall()) {
      say(err, named->name() + ": " + reasonOf(*named));
      return kFailed;
    }
  return std::nullopt;
}

// Installs the ticked packages, stopping on an interrupt; answers the exit status.
int installBatch(NVWindow& window, std::FILE* out) {
  interrupted = 0;
  struct sigaction action {};
  struct sigaction before {};
  action.sa_handler = interrupt;
  sigaction(SIGINT, &action, &before);
  window.installTicked();
  bool stopped = false;
  pumpUntil([&] {
    if (interrupted && !stopped) {
      stopped = true;
      window.stop();
    }
    return !window.busy();
  });
  sigaction(SIGINT, &before, nullptr);
  say(out, window.statusText());
  return window.failures().empty() ? 0 : kFailed;
}

int run(const Request& request, std::FILE* out, std::FILE* err) {
  if (const std::optional<std::string> failure = NVLoadAnchors()) {
    say(err, "norvane-install: " + QXSentence(*failure));
    return kFailed;
  }
  NVTextView view(err, isatty(fileno(err)) == 1);
  NVWindowParts parts = NVWindowParts::standard();
  parts.indexURL = request.index;
  parts.windowRules = false;
  NVWindow window(view, std::move(parts));
  window.checkNow();
  pumpUntil([&] { return !window.loading(); });
  if (!window.loadError().empty()) {
    say(err, "norvane-install: " + QXSentence(window.loadError()));
    return kFailed;
  }
  if (const std::optional<int> refused = refuseNamed(window, request, err)) return *refused;
  for (const std::string& ident : request.ids) window.clickBox(window.package(ident), true);
  if (request.updates) window.tickUpdates();

  NVPackageList ticked;
  for (const NVPackageRef& candidate : window.packages())
    if (window.ticked().count(candidate->ident()) && candidate->canInstall())
      ticked.push_back(candidate);
  const NVPackageList batch = window.batchFor(ticked);
  if (batch.empty()) {
    say(out, "Nothing to install: everything asked for is up to date.");
    return 0;
  }
  if (request.dryRun) {
    for (const NVPackageRef& member : batch) say(out, member->ident());
    return 0;
  }
  return installBatch(window, out);
}

}  // namespace

int NVInstallTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const std::optional<Request> request = parse(argc, argv, err);
  if (!request) return kUsage;
  const int status = run(*request, out, err);
  QXHTTP::closeIdle();
  return status;
}
