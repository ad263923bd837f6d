#include "NVInstallTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NVBatchNeeders.h"
#include "NVCaughtStandardError.h"
#include "NVIndexReader.h"
#include "NVInstallOptions.h"
#include "NVTextView.h"
#include "NVWindow.h"
#include "QXDescriptor.h"
#include "QXHTTP.h"
#include "QXMain.h"
#include "QXText.h"
#include "QXUtil.h"
#include "host/Log.h"
#include "host/MacPlaces.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kSignalled = 128;  // plus the signal's number, as a shell reports it
constexpr auto kPumpWait = std::chrono::milliseconds(100);

// The first stopping signal of the batch (SIGINT or SIGTERM), 0 before one came.
volatile std::sig_atomic_t stoppedBy = 0;

void stopSignal(int signal) {
  if (stoppedBy == 0) stoppedBy = signal;
}

// Prints text (escaped, as it may come from the index) and a line feed.
void say(std::FILE* stream, const std::string& text) {
  std::fprintf(stream, "%s\n", qx_escape_controls(text).c_str());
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
  // Otherwise it is newer here: a package without a download is unmet.
  return "Version " + package.installedVersion().value_or("") +
         " is on this Mac, newer than the site's.";
}

// The listed id that ident names when case is ignored, else the id of the
// one package named ident; none when there is no such one.
std::optional<std::string> meantBy(const NVWindow& window, const std::string& ident) {
  const std::string wanted = qx_lower(ident);
  std::vector<std::string> byName;
  for (const NVPackageRef& listed : window.packages()) {
    if (qx_lower(listed->ident()) == wanted) return listed->ident();
    if (qx_lower(listed->name()) == wanted) byName.push_back(listed->ident());
  }
  if (byName.size() == 1) return byName.front();
  return std::nullopt;
}

// Checks the named packages; answers the exit status of the first problem.
std::optional<int> refuseNamed(const NVWindow& window, const NVInstallOptions& options,
                               std::FILE* err) {
  for (const std::string& ident : options.ids)
    if (!window.package(ident)) {
      const std::optional<std::string> meant = meantBy(window, ident);
      say(err, "norvane-install: " + window.site() + " does not list " + ident +
                   (meant ? "; did you mean " + *meant + "?" : "."));
      return kUsage;
    }
  for (const std::string& ident : options.ids)
    if (const NVPackageRef named = window.package(ident); !named->canInstall()) {
      say(err, named->name() + ": " + reasonOf(*named));
      return kFailed;
    }
  return std::nullopt;
}

// Prints the batch: "ID VERSION SIZE UNIT", with " (needed by ID)" for a
// package that was not asked for, then "N packages, SIZE UNIT to download".
void printBatch(const NVWindow& window, const NVInstallOptions& options, const NVPackageList& batch,
                std::FILE* out) {
  const std::map<NVPackageRef, NVPackageRef> needers = NVFirstNeeders(window, batch);
  int64_t total = 0;
  for (const NVPackageRef& member : batch) {
    std::string line = member->ident() + " " + member->version() + " " + NVSize(member->size());
    const bool named =
        std::find(options.ids.begin(), options.ids.end(), member->ident()) != options.ids.end();
    const bool update = options.updates && member->state() == NVOlder;
    if (const auto needer = needers.find(member); !named && !update && needer != needers.end())
      line += " (needed by " + needer->second->ident() + ")";
    say(out, line);
    total += member->size();
  }
  say(out, std::to_string(batch.size()) + (batch.size() == 1 ? " package, " : " packages, ") +
               NVSize(total) + " to download");
}

using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A stream of its own on err's terminal, which stays the terminal while the
// batch catches descriptor 2; none when err is no terminal.
Stream terminalOf(std::FILE* err) {
  if (isatty(fileno(err)) != 1) return {nullptr, std::fclose};
  QXDescriptor copy(fcntl(fileno(err), F_DUPFD_CLOEXEC, 0));
  std::FILE* stream = copy ? fdopen(copy.get(), "w") : nullptr;
  if (stream) copy.release();
  return {stream, std::fclose};
}

// Installs the ticked packages; SIGINT and SIGTERM stop the batch as the
// Stop button does (a second one changes nothing). On a terminal, what is
// written to standard error meanwhile (the log's lines) is printed by the
// view, off its progress line. Answers the exit status.
int installBatch(NVWindow& window, NVTextView& view, bool onTerminal, std::FILE* out) {
  stoppedBy = 0;
  struct sigaction action {};
  struct sigaction beforeInterrupt {};
  struct sigaction beforeTerminate {};
  action.sa_handler = stopSignal;
  sigaction(SIGINT, &action, &beforeInterrupt);
  sigaction(SIGTERM, &action, &beforeTerminate);
  {
    std::optional<NVCaughtStandardError> caught;
    if (onTerminal) caught.emplace([&view](const std::string& line) { view.printLine(line); });
    window.installTicked();
    bool stopping = false;
    pumpUntil([&] {
      if (stoppedBy != 0 && !stopping) {
        stopping = true;
        window.stop();
      }
      return !window.busy();
    });
  }
  QXMain::queue().pump();  // the caught lines still on their way
  sigaction(SIGINT, &beforeInterrupt, nullptr);
  sigaction(SIGTERM, &beforeTerminate, nullptr);
  say(out, window.statusText());
  if (stoppedBy != 0) return kSignalled + stoppedBy;
  return window.failures().empty() ? 0 : kFailed;
}

int run(const NVInstallOptions& options, std::FILE* out, std::FILE* err) {
  if (const std::optional<std::string> failure = NVLoadAnchors()) {
    say(err, "norvane-install: " + QXSentence(*failure));
    return kFailed;
  }
  const Stream terminal = terminalOf(err);
  NVTextView view(terminal ? terminal.get() : err, terminal != nullptr);
  NVWindowParts parts = NVWindowParts::standard();
  parts.indexURL = options.index;
  parts.windowRules = false;
  NVWindow window(view, std::move(parts));
  window.checkNow();
  pumpUntil([&] { return !window.loading(); });
  if (!window.loadError().empty()) {
    say(err, "norvane-install: " + QXSentence(window.loadError()));
    return kFailed;
  }
  if (const std::optional<int> refused = refuseNamed(window, options, err)) return *refused;
  for (const std::string& ident : options.ids) window.clickBox(window.package(ident), true);
  if (options.updates) window.tickUpdates();

  const NVPackageList batch = window.batchFor(window.tickedPackages());
  if (batch.empty()) {
    say(out, "Nothing to install: everything asked for is up to date.");
    return 0;
  }
  if (options.dryRun) {
    printBatch(window, options, batch, out);
    return 0;
  }
  return installBatch(window, view, terminal != nullptr, out);
}

}  // namespace

int NVInstallTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const std::optional<NVInstallOptions> options = NVParseInstallOptions(argc, argv, err);
  if (!options) return kUsage;
  if (options->help) {
    NVPrintInstallHelp(out);
    return 0;
  }
  host::logToFile(host::logFile(), options->verbose);
  const int status = run(*options, out, err);
  QXHTTP::closeIdle();
  return status;
}
