/*
 * Serves package pictures from files in one folder and fetches those it cannot read there. A
 * lookup never waits for the network: it answers nothing, a job on the images queue writes the
 * file, and the job's finish runs the arrival action so that a later lookup can read it. The job
 * works on its own copies of the strings, leaving the sets of names to the cache object.
 */
#include "NVIconCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include "NVPackage.h"
#include "QXFileContents.h"
#include "QXHTTP.h"
#include "QXMain.h"
#include "QXWork.h"

namespace {

// The version mark of an icon address: all that follows its first "?v=", or "0".
std::string markOf(const std::string& iconURL) {
  const size_t at = iconURL.find("?v=");
  // In "a.png?v=7" the match is at 5, so the mark is the text from 8 on, "7".
  return at == std::string::npos ? std::string("0") : iconURL.substr(at + 3);
}

}  // namespace

struct NVIconCache::Fetch {
  std::string url;
  std::string path;
  std::string name;
};

NVIconCache::NVIconCache(std::string folder)
    : folder_(std::move(folder)), alive_(std::make_shared<NVIconCache*>(this)) {}

// A finish still to come shares this cell, so it finds null there and not a destroyed cache.
NVIconCache::~NVIconCache() { *alive_ = nullptr; }

std::string NVIconCache::folderIn(const std::string& cachesFolder) {
  return cachesFolder + "/Icons";
}

std::string NVIconCache::fileName(const std::string& ident, const std::string& iconURL) {
  return ident + "-" + markOf(iconURL) + ".png";
}

void NVIconCache::onArrival(std::function<void()> action) { arrival_ = std::move(action); }

std::optional<std::string> NVIconCache::pictureFor(const std::string& ident,
                                                   const std::string& iconURL) {
  QX_ASSERT_MAIN_THREAD();
  const std::string name = fileName(ident, iconURL);
  if (!NVIsPlainFileName(name)) return std::nullopt;
  if (!unreadable_.contains(name)) {
    if (std::optional<std::string> bytes = qx_read_file(folder_ + "/" + name, NVLargestIconFile))
      return bytes;
  }
  // The name enters asked_ before the fetch and is never taken out, so a failed fetch is not
  // repeated; an empty address leaves no entry.
  if (!iconURL.empty() && asked_.insert(name).second) startFetch(iconURL, name);
  return std::nullopt;
}

void NVIconCache::unreadable(const std::string& ident, const std::string& iconURL) {
  const std::string name = fileName(ident, iconURL);
  unreadable_.insert(name);
  ::unlink((folder_ + "/" + name).c_str());
}

void NVIconCache::startFetch(const std::string& iconURL, const std::string& name) {
  ::mkdir(folder_.c_str(), 0755);
  QXWork::images().add(QXCallJob::call(std::shared_ptr<void>(), &NVIconCache::fetch,
                                       Fetch{iconURL, folder_ + "/" + name, name}, alive_,
                                       [alive = alive_](QXJob& job) {
                                         if (*alive) (*alive)->fetched(job);
                                       }));
}

// Fetches the picture and writes it whole, or not at all; answers whether
// it wrote it.
std::any NVIconCache::fetch(QXJob& job) {
  const Fetch* request = job.contextAs<Fetch>();
  const std::shared_ptr<QXResponse> answer = QXHTTP::get(request->url, nullptr, NVLargestIconFile);
  if (!answer || answer->status() != 200 || answer->body().empty()) return {};
  if (!qx_write_file_atomically(request->path, answer->body(), 0644)) return {};
  return true;
}

void NVIconCache::fetched(QXJob& job) {
  if (!job.result().has_value()) return;
  // The file was just written anew, so an earlier unreadable mark must not keep pictureFor from
  // reading it.
  unreadable_.erase(job.contextAs<Fetch>()->name);
  if (arrival_) arrival_();
}
