#include "NVKeptAnswers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "QXFileContents.h"
#include "QXFileSystem.h"
#include "QXHTTP.h"
#include "QXSHA256.h"

namespace {

constexpr std::string_view kMark = "NVKept 1";
// The client's largest body and room for the head.
constexpr size_t kLargestFile = QXHTTP::kLargestBody + (64 << 10);

// An answer as it was kept.
struct Kept {
  std::string etag;
  std::string lastModified;
  std::string body;
};

std::string digestOf(std::string_view bytes) {
  QXSHA256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

// Whether text can go out as a header field's value, and as a line of a
// kept file's head: no control character in it.
bool fitForHead(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The answer of url kept in bytes, or none when they hold no sound one.
std::optional<Kept> keptIn(std::string bytes, const std::string& url) {
  std::string_view rest(bytes);
  std::string_view lines[5];
  for (std::string_view& line : lines) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  const std::string_view &mark = lines[0], &address = lines[1], &digest = lines[2],
                         &etag = lines[3], &lastModified = lines[4];
  if (mark != kMark || address != url || digest != digestOf(rest)) return std::nullopt;
  if (!fitForHead(etag) || !fitForHead(lastModified) || (etag.empty() && lastModified.empty()))
    return std::nullopt;
  Kept kept{std::string(etag), std::string(lastModified), {}};
  bytes.erase(0, bytes.size() - rest.size());
  kept.body = std::move(bytes);
  return kept;
}

// The sound answer of url kept at path, or none; a file there that holds
// none is removed.
std::optional<Kept> load(const std::string& path, const std::string& url) {
  std::optional<std::string> bytes = qx_read_file(path, kLargestFile, false);
  std::optional<Kept> kept = bytes ? keptIn(std::move(*bytes), url) : std::nullopt;
  if (!kept && qx_lexists(path)) ::unlink(path.c_str());
  return kept;
}

}  // namespace

NVKeptAnswers::NVKeptAnswers(std::string folder) : folder_(std::move(folder)) {}

std::string NVKeptAnswers::folderIn(const std::string& cachesFolder) {
  return cachesFolder + "/Index";
}

std::string NVKeptAnswers::pathOf(const std::string& url) const {
  return folder_ + "/" + digestOf(url).substr(0, 32);
}

std::shared_ptr<QXResponse> NVKeptAnswers::get(const std::string& url, std::string* error,
                                               size_t largestBody) {
  const std::string path = pathOf(url);
  std::optional<Kept> kept = whole_.empty() ? load(path, url) : std::nullopt;
  QXHeaders conditions;
  if (kept && !kept->etag.empty()) conditions["If-None-Match"] = kept->etag;
  if (kept && !kept->lastModified.empty()) conditions["If-Modified-Since"] = kept->lastModified;
  std::shared_ptr<QXResponse> answer =
      QXHTTP::request("GET", url, &conditions, nullptr, error, largestBody);
  if (answer && answer->status() == 200) whole_.push_back({url, answer});
  if (!kept || !answer || answer->status() != 304) return answer;
  used_.push_back(path);
  auto standIn = std::make_shared<QXResponse>(200, answer->headers(), answer->url());
  standIn->setBody(std::move(kept->body));
  return standIn;
}

void NVKeptAnswers::startOver() {
  for (const std::string& path : used_) ::unlink(path.c_str());
  used_.clear();
  whole_.clear();
}

void NVKeptAnswers::keep() {
  ::mkdir(folder_.c_str(), 0755);
  for (const Whole& whole : whole_) {
    const std::string etag = whole.answer->header("etag").value_or("");
    const std::string lastModified = whole.answer->header("last-modified").value_or("");
    const std::string path = pathOf(whole.url);
    if ((etag.empty() && lastModified.empty()) || !fitForHead(whole.url) || !fitForHead(etag) ||
        !fitForHead(lastModified)) {
      ::unlink(path.c_str());
      continue;
    }
    const std::string& body = whole.answer->body();
    std::string file = std::string(kMark) + "\n" + whole.url + "\n" + digestOf(body) + "\n" + etag +
                       "\n" + lastModified + "\n";
    file += body;
    // Not kept, the next check asks whole: nothing worse.
    static_cast<void>(qx_write_file_atomically(path, file, 0644));
  }
}
