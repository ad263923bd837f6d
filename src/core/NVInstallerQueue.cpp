// The install queue: requests run one after another on the installer's one
// worker thread; each downloads, opens, installs and closes its disk image.
#include <cstdio>

#include "NVInstaller.h"
#include "NVSystem.h"
#include "PrivateImage.h"
#include "QXFileSystem.h"
#include "QXFormat.h"
#include "QXMain.h"

// One install request, the context of its job.
struct NVInstaller::Request {
  NVPackageRef package;
  std::string dmg;  // where the disk image is downloaded to
  // Needed for an application or folder and not used for an Installer package. When present, it is
  // also the job's result on success.
  std::optional<std::string> dest;
  std::optional<std::string> old;  // the installed version
};

// Only queues the request, reading the installed version now rather than when the job runs. A
// missing file name leaves just the caches folder as the path, which attempt refuses before
// touching it.
void NVInstaller::install(const NVPackageRef& package, const std::optional<std::string>& dest) {
  const auto fileName = package->fileName();
  Request request{package, NVSystem::shared().cachesFolder() + "/" + fileName.value_or(""), dest,
                  package->installedVersion()};
  // The installer outlives its jobs: the shared one is never freed.
  const std::shared_ptr<NVInstaller> self(std::shared_ptr<NVInstaller>(), this);
  worker_.add(
      QXCallJob::call(self, &NVInstaller::work, std::move(request), self, &NVInstaller::worked));
}

// Wraps attempt so that its many ways to fail are recorded in one place, where failedRequirement
// finds them for later packages.
std::any NVInstaller::work(QXJob& job) {
  std::any result = attempt(job);
  const auto& error = job.error();
  // A stopped request, including one whose password request was cancelled, is not recorded, so it
  // does not block packages that require it.
  if (error && *error != "stopped") {
    const NVPackage& package = *job.contextAs<Request>()->package;
    const std::lock_guard<std::mutex> hold(lock_);
    failed_[package.ident()] = package.name();
  }
  return result;
}

// Errors go into the job and the result stays empty. Stopping is checked before the work and again
// before attaching; from then on the steps run through, so an attached image is always detached.
std::any NVInstaller::attempt(QXJob& job) {
  const Request& request = *job.contextAs<Request>();
  const NVPackageRef& package = request.package;
  const auto fail = [&job](std::string sentence) {
    job.setError(std::move(sentence));
    return std::any();
  };
  if (stopping_) return fail("stopped");
  if (const auto needed = failedRequirement(*package))
    return fail(QXFormat("it needs %@, which could not be installed", {*needed}));
  if (!package->fileName()) return fail("the index gives the download no file name");
  // The copy checked is the one attached; it goes when this request ends.
  std::string failure;
  const std::optional<std::string> folder = runFolder_.path(failure);
  if (!folder) return fail(std::move(failure));
  // Declared at this level so that the private copy outlives both attach and detach.
  std::unique_ptr<NVPrivateImage> image;
  if (auto refusal = obtainImage(request, *folder, image)) return fail(std::move(*refusal));
  if (stopping_) return fail("stopped");
  say("Opening the disk image", package, package->size());
  const auto mountPoint = attach(image->path(), *folder, failure);
  if (!mountPoint) return fail(std::move(failure));
  // The outcome is held back until the image is detached, so a failed installation does not leave
  // it mounted.
  const auto installed = installFrom(*mountPoint, package, request.dest, request.old);
  say("Closing the disk image", package, -1);
  detach(*mountPoint);
  if (installed) return fail(*installed);
  // The download is deleted only after success. After a failed installation it stays, and
  // obtainImage can use it again if its digest still matches.
  std::remove(request.dmg.c_str());
  return request.dest ? std::any(*request.dest) : std::any();
}

// Fills image and returns null, or returns the reason. The digest is taken from the private copy,
// not from the file in the caches folder, since that copy is what gets attached.
std::optional<std::string> NVInstaller::obtainImage(const Request& request,
                                                    const std::string& folder,
                                                    std::unique_ptr<NVPrivateImage>& image) {
  const NVPackageRef& package = request.package;
  const auto want = package->sha256();
  // An earlier download is reused only when the package gives a digest to check it by; otherwise
  // it is deleted and fetched anew.
  if (want && qx_lexists(request.dmg)) {
    std::string unusable;
    image = NVPrivateImage::copyOf(request.dmg, folder, unusable);
    if (image && image->sha256() == *want) return std::nullopt;
    image.reset();
  }
  // The partial file beside it stays, so the download resumes.
  std::remove(request.dmg.c_str());
  auto download = std::make_shared<NVDownload>();
  download->setTarget(this, &NVInstaller::downloaded);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    current_ = download;
    working_ = package;
    // A stop that came before current_ was set could not reach this download through it, so
    // stopping_ is read once more and the download aborted before it starts.
    if (stopping_) download->abort();
  }
  const std::string url(qxString(package->download(), "url").value_or(""));
  auto failure = download->fetch(url, request.dmg, package->size(), want.value_or(""));
  {
    const std::lock_guard<std::mutex> hold(lock_);
    // Cleared before the failure is looked at, so current_ no longer names a finished download on
    // either outcome.
    current_.reset();
  }
  if (failure) return failure;
  // The download's own check was by name: the bytes attached are checked again as they are copied.
  std::string unusable;
  image = NVPrivateImage::copyOf(request.dmg, folder, unusable);
  if (!image) return unusable;
  if (want && image->sha256() != *want) {
    image.reset();
    // The file with the wrong digest is removed, so the next request does not copy and check it
    // again.
    std::remove(request.dmg.c_str());
    return kNVDigestMismatch;
  }
  return std::nullopt;
}

// The download calls this with the bytes so far. working_ does not keep the package alive, so it
// is locked for the length of the call, and a package already gone ends the report.
void NVInstaller::downloaded(int64_t bytes) {
  const NVPackageRef package = working_.lock();
  if (!package) return;
  say(QXFormat("Downloading %@: %@ of %@",
               {package->name(), NVSize(bytes), NVSize(package->size())}),
      package, bytes);
}

// The path is null both after a failure and after a success without a destination, as with an
// Installer package; the job's error tells the two apart.
void NVInstaller::worked(QXJob& job) {
  if (!delegate_) return;
  const auto* path = job.resultAs<std::string>();
  delegate_->installerFinished(*this, job.contextAs<Request>()->package,
                               path ? std::optional<std::string>(*path) : std::nullopt,
                               job.error());
}

// Returns the name of the first required package that failed earlier: if B requires A and A
// failed, B is refused with A's name. One that was never tried does not count.
std::optional<std::string> NVInstaller::failedRequirement(const NVPackage& package) {
  const std::lock_guard<std::mutex> hold(lock_);
  for (const auto& ident : package.requiredIds())
    if (const auto found = failed_.find(ident); found != failed_.end()) return found->second;
  return std::nullopt;
}
