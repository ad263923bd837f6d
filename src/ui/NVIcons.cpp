#include "NVIcons.h"

#include <sys/stat.h>

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QSaveFile>
#include <QStyle>

#include "NVPackage.h"
#include "NVSystem.h"
#include "QXFileSystem.h"
#include "QXHTTP.h"
#include "QXWork.h"

namespace {

struct FetchRequest {
  std::string url;
  std::string path;
  std::string name;
};

// The version mark of an icon address: all that follows its first "?v=", or "0".
std::string markOf(const std::string& iconURL) {
  const size_t at = iconURL.find("?v=");
  return at == std::string::npos ? std::string("0") : iconURL.substr(at + 3);
}

}  // namespace

NVIcons::NVIcons(std::string folder)
    : folder_(std::move(folder)), alive_(std::make_shared<NVIcons*>(this)) {}

NVIcons::~NVIcons() { *alive_ = nullptr; }

NVIcons& NVIcons::shared() {
  static NVIcons* const i = new NVIcons(NVSystem::shared().cachesFolder() + "/Icons");
  return *i;
}

std::string NVIcons::fileName(const std::string& ident, const std::string& iconURL) {
  return ident + "-" + markOf(iconURL) + ".png";
}

const std::string& NVIcons::folder() const {
  ::mkdir(folder_.c_str(), 0755);
  return folder_;
}

QPixmap NVIcons::placeholder() {
  static const QPixmap generic = [] {
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return QIcon::fromTheme("application-x-executable", fallback).pixmap(NVIconSide, NVIconSide);
  }();
  return generic;
}

QPixmap NVIcons::load(const std::string& path) {
  if (!qx_is_file(path)) return {};
  QImageReader reader(QString::fromStdString(path));
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > NVIconLargestSide || size.height() > NVIconLargestSide)
    return {};
  const QImage image = reader.read();
  if (image.isNull()) return {};
  return QPixmap::fromImage(
      image.scaled(NVIconSide, NVIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QPixmap NVIcons::iconFor(const std::string& ident, const std::string& iconURL) {
  const std::string name = fileName(ident, iconURL);
  if (!NVIsPlainFileName(name)) return placeholder();
  if (const auto found = images_.find(name); found != images_.end()) return found->second;
  const std::string path = folder() + "/" + name;
  if (!unreadable_.contains(name)) {
    if (QPixmap picture = load(path); !picture.isNull()) {
      images_.emplace(name, picture);
      return picture;
    }
    if (qx_exists(path)) unreadable_.insert(name);
  }
  if (!iconURL.empty() && asked_.insert(name).second) {
    QXWork::images().add(QXCallJob::call(std::shared_ptr<void>(), &NVIcons::fetch,
                                         FetchRequest{iconURL, path, name}, alive_,
                                         [alive = alive_](QXJob& job) {
                                           if (*alive) (*alive)->fetched(job);
                                         }));
  }
  return placeholder();
}

std::any NVIcons::fetch(QXJob& job) {
  const FetchRequest* request = job.contextAs<FetchRequest>();
  const std::shared_ptr<QXResponse> answer = QXHTTP::get(request->url, nullptr);
  if (!answer || answer->status() != 200 || answer->body().empty()) return {};
  QSaveFile file(QString::fromStdString(request->path));
  if (file.open(QIODevice::WriteOnly)) {
    file.write(answer->body().data(), qint64(answer->body().size()));
    file.commit();
  }
  return answer->body();
}

void NVIcons::fetched(QXJob& job) {
  if (!job.result().has_value()) return;
  unreadable_.erase(job.contextAs<FetchRequest>()->name);
  emit arrived();
}
