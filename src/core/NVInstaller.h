// The installer: the one object that installs packages, and the two
// messages by which it tells its delegate, on the main thread, what a
// request is doing and how it ended.
//
// Requests run one at a time on the installer's own worker thread: each
// downloads its package's disk image into the caches folder (or reuses one
// left there whose digest is right), attaches it, installs the item its kind
// names, detaches it, and removes the image only after success. Within a
// batch a package that failed blocks every later package requiring it. Progress
// reaches the main thread only through say, which posts without waiting;
// posted calls run in posting order, so every text of a request comes
// before its end. Steps that need the superuser run fixed scripts through
// the root shell with the batch's administrator rights (auth), asked for at
// the first such step of a batch and destroyed by endBatch. put replaces an
// installed copy through a staging copy, as the user or as root.
//
// lock guards current, working, stopping and failed; the installer's lock
// may be held while taking a download's lock, never the reverse.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NVDownload.h"
#include "NVPackage.h"
#include "QXWork.h"
#include "RunFolder.h"
#include "host/RootRights.h"

class NVInstaller;
class NVPrivateImage;

// Told on the main thread; implemented by the window.
class NVInstallerDelegate {
 public:
  virtual ~NVInstallerDelegate() = default;
  // text is the current step of package's request; bytes of 0 or more is a
  // byte count of its download, -1 none.
  virtual void installerSays(NVInstaller& installer, const NVPackageRef& package,
                             const std::string& text, int64_t bytes) = 0;
  // Once per request, after all of its texts. No error is success, and path
  // is then the destination (none for an Installer package); "stopped" means
  // the user stopped it or cancelled the administrator dialog.
  virtual void installerFinished(NVInstaller& installer, const NVPackageRef& package,
                                 const std::optional<std::string>& path,
                                 const std::optional<std::string>& error) = 0;
};

class NVInstaller {
 public:
  // The one installer, made on first use and never freed. Main thread only.
  static NVInstaller& shared();

  // An installer with its one-thread queue, no rights and no delegate. The
  // program uses shared(); tests may make instances of their own.
  NVInstaller();
  NVInstaller(const NVInstaller&) = delete;
  NVInstaller& operator=(const NVInstaller&) = delete;

  // Main thread. Queues the request to install package, to dest for an
  // application or folder (none for an Installer package); requests run in
  // the order given, and each ends with exactly one installerFinished.
  void install(const NVPackageRef& package, const std::optional<std::string>& dest);

  // Main thread. The delegate is not owned.
  void setDelegate(NVInstallerDelegate* delegate) { delegate_ = delegate; }
  bool stopping() const { return stopping_; }
  // Sets stopping and aborts the download in progress, if any.
  void stop();
  // The batch is over: destroys the administrator rights (ending the root
  // helper), forgets the failed packages and clears stopping.
  void endBatch();

  // Worker thread. Posts text about package to the delegate; bytes below 0
  // reach it as -1.
  void say(std::string text, const NVPackageRef& package, int64_t bytes);

  // Worker thread. The name of the first package package requires that
  // failed in this batch (a stop is no failure), or none.
  [[nodiscard]] std::optional<std::string> failedRequirement(const NVPackage& package);

  // Worker thread. Installs the item of package's kind from the attached
  // image at mountPoint: an application or folder put at dest (old is the
  // installed version), an Installer package run as root. Answers none, or
  // the sentence of the failure.
  [[nodiscard]] std::optional<std::string> installFrom(const std::string& mountPoint,
                                                       const NVPackageRef& package,
                                                       const std::optional<std::string>& dest,
                                                       const std::optional<std::string>& old);

  // The item to install at the top level of mountPoint: name when given and
  // there, else the first entry in name order, hidden names and names that
  // are not UTF-8 passed over, that ends with suffix, or without a suffix the
  // first folder not ending in ".app" or ".pkg". A symbolic link is never
  // taken, wherever it leads. None when none qualifies or the folder cannot
  // be listed.
  static std::optional<std::string> top_item(const std::string& mountPoint,
                                             const std::optional<std::string>& name,
                                             const std::optional<std::string>& suffix);

  // Asks for administrator rights unless the batch has them. Answers none,
  // "stopped" when the dialog was dismissed, or the sentence of the refusal.
  [[nodiscard]] std::optional<std::string> authorize(const NVPackageRef& package);

  // Runs script as root, args as $1, $2, ...; output (when given) receives
  // what it wrote, valid UTF-8 lines only, none of which means anything
  // more. Answers the script's exit status from the root shell's wait
  // status, or -1 when the shell could not start (output is then the
  // sentence), was killed, or its end is unknown. Through the root helper
  // only the fixed scripts of host/RootScripts.h run.
  [[nodiscard]] int runAsRoot(std::string_view script, const std::vector<std::string>& args,
                              std::string* output);

  // Runs the tool args[0] (a Mac path: the host's tool table maps it) as the
  // user, without time limit. Answers its status (0 is success); output,
  // when given, receives its standard output and error together.
  [[nodiscard]] int run(const std::vector<std::string>& args, std::string* output);
  // Runs a tool as run does where its failure is of no consequence: a
  // clean-up that leaves nothing worse, or a step whose failure the next
  // step reports.
  void runBestEffort(const std::vector<std::string>& args);

  // Replaces or creates dest with the item src, so that dest holds the old
  // or the complete new copy but for the moment between two renames; keep
  // items (relative paths inside dest) are carried over from the old copy.
  // Runs as the user, the old copy going to the Trash, when the user may
  // write dest's folder and dest; else as one root script that gives the new
  // copy to owner and moves the old copy into a per-run folder. old names
  // the old copy's version in the Trash; with bundle, dest's extension stays
  // last there. Answers none, or the sentence of the failure.
  [[nodiscard]] std::optional<std::string> put(const std::string& src, const std::string& dest,
                                               const std::vector<std::string>& keep,
                                               const std::string& owner,
                                               const std::optional<std::string>& old, bool bundle,
                                               const NVPackageRef& package);

  // For fault tests: called with the step's number (from 1) at every step of
  // put's user path. Empty in the program.
  void setPutObserver(std::function<void(int step)> observer) {
    putObserver_ = std::move(observer);
  }

 private:
  struct Said {
    NVPackageRef package;
    std::string what;
    std::optional<int64_t> bytes;
  };
  struct Placement;
  struct Request;

  // The queue's job: attempt, then the package counts as failed unless the
  // request ended well or was stopped.
  std::any work(QXJob& job);
  // One request's twelve steps; answers dest on success, else sets the
  // job's error.
  std::any attempt(QXJob& job);
  // Fetches the request's image unless a file with the right digest is
  // there; image receives the private copy of the bytes checked, to attach.
  [[nodiscard]] std::optional<std::string> obtainImage(const Request& request,
                                                       const std::string& folder,
                                                       std::unique_ptr<NVPrivateImage>& image);
  // The download's progress, on the worker thread.
  void downloaded(int64_t bytes);
  // The job's finish, on the main thread.
  void worked(QXJob& job);
  // Attaches the image at dmg in folder; answers the mount point, else sets error.
  [[nodiscard]] std::optional<std::string> attach(const std::string& dmg, const std::string& folder,
                                                  std::string& error);
  void detach(const std::string& mountPoint);
  [[nodiscard]] std::optional<std::string> installApp(const std::string& mountPoint,
                                                      const NVPackageRef& package,
                                                      const std::string& dest,
                                                      const std::optional<std::string>& old);
  [[nodiscard]] std::optional<std::string> installFolder(const std::string& mountPoint,
                                                         const NVPackageRef& package,
                                                         const std::string& dest,
                                                         const std::optional<std::string>& old);
  [[nodiscard]] std::optional<std::string> installPackage(const std::string& mountPoint,
                                                          const NVPackageRef& package);

  void tell(const Said& said);
  [[nodiscard]] std::optional<std::string> putAsRoot(const Placement& place,
                                                     const std::vector<std::string>& keep,
                                                     const std::string& owner,
                                                     const NVPackageRef& package);
  [[nodiscard]] std::optional<std::string> putAsUser(const Placement& place,
                                                     const std::vector<std::string>& keep,
                                                     const std::optional<std::string>& old,
                                                     bool bundle);
  void recoverAsideCopy(const Placement& place);
  [[nodiscard]] std::optional<std::string> copyKeptItems(const Placement& place,
                                                         const std::vector<std::string>& keep);
  [[nodiscard]] std::optional<std::string> moveOldCopy(const Placement& place,
                                                       const std::optional<std::string>& old,
                                                       bool bundle, std::string& movedTo);
  // Tells the put observer, if any, of the next step.
  void step();

  NVRunFolder runFolder_;  // outlives the worker, which uses it
  QXWork worker_;
  std::unique_ptr<host::RootRights> auth_;
  std::shared_ptr<NVDownload> current_;  // guarded by lock_
  std::weak_ptr<NVPackage> working_;     // not owned; guarded by lock_
  std::mutex lock_;
  std::atomic<bool> stopping_{false};          // written under lock_
  std::map<std::string, std::string> failed_;  // ident → name; guarded by lock_
  NVInstallerDelegate* delegate_ = nullptr;    // not owned
  int placementsAsRoot_ = 0;                   // the per-run counter
  std::function<void(int step)> putObserver_;
  int putSteps_ = 0;
};

// The reason line of a tool's output: the last line of the text trimmed of
// white space at both ends; "no reason given" when that is empty.
std::string last_line(std::string_view text);
