/*
 * Drives a window controller from a test, with index entries written as JSON text and handed over
 * as finished jobs. load() and fail() both end in the controller's indexRead, one with a list set
 * on the job, the other with an error. The controller is built on the first call that reaches
 * window(), so bundleIdentifier_ must be set before that, while clock, random number and running
 * list are read through lambdas at each call.
 */
#include "WindowFixture.h"

#include "QXJSON.h"
#include "QXMain.h"
#include "QXWork.h"

std::string appEntry(const std::string& id, const std::string& version, const std::string& more,
                     long long size) {
  return R"({"id":")" + id + R"(","name":")" + id + R"(","version":")" + version +
         R"(","install":{"kind":"app","app":")" + id + R"(.app","bundle":"org.test.)" + id +
         R"("},"download":{"url":"https://127.0.0.1:1/)" + id + R"(.dmg","name":")" + id +
         R"(.dmg","size":)" + std::to_string(size) + R"(,"sha256":")" + std::string(64, 'a') +
         R"("})" + more + "}";
}

// The size check is true once something follows the bracket, so A and B give [A,B] and no items
// give []. A parse error is recorded as a test failure and yields a null list.
QXList entries(const std::vector<std::string>& items) {
  std::string json = "[";
  for (const std::string& item : items) json += (json.size() > 1 ? "," : "") + item;
  json += "]";
  std::string error;
  const std::optional<QXValue> value = QXJSON::parse(json, &error);
  EXPECT_TRUE(value) << error << "\n" << json;
  return value ? value->array() : nullptr;
}

WindowFixture::WindowFixture()
    : defaults_(prefs_ / "org.test.Norvane.plist"),
      now_(std::chrono::system_clock::from_time_t(1700000000)) {}

WindowFixture::~WindowFixture() {
  // settle() goes through window(), which would build a controller just to tear it down, so
  // window_ is tested first. Waiting here keeps the other fields alive until the work has ended.
  if (window_ && (window_->busy() || window_->loading())) settle();
}

NVWindowParts WindowFixture::parts() {
  NVWindowParts parts;
  parts.defaults = &defaults_;
  parts.installer = &installer_;
  parts.system = &system_;
  parts.now = [this] { return now_; };
  parts.random = [this] { return random_; };
  parts.bundleIdentifier = bundleIdentifier_;
  parts.runningApplications = [this] { return running_; };
  parts.relaunch = [this](const std::string& path) { relaunched_.push_back(path); };
  return parts;
}

NVWindow& WindowFixture::window() {
  if (!window_) window_ = std::make_unique<NVWindow>(view_, parts());
  return *window_;
}

void WindowFixture::loadList(const QXList& list) {
  QXJob job;
  job.setResult(list);
  window().indexRead(job);
}

void WindowFixture::load(const std::vector<std::string>& items) { loadList(entries(items)); }

void WindowFixture::fail(const std::string& error) {
  QXJob job;
  job.setError(error);
  window().indexRead(job);
}

std::string WindowFixture::installed(const std::string& id, const std::string& version) const {
  return MacTree::app(mac_.mac("/Applications/" + id + ".app"), "org.test." + id, version);
}

int WindowFixture::rowOf(const std::string& ident) {
  for (int row = 0; row < window().rowCount(); ++row)
    if (window().packages()[static_cast<size_t>(row)]->ident() == ident) return row;
  ADD_FAILURE() << "no row " << ident;
  // The failure is recorded without stopping the test, so callers must not use -1 as an index.
  return -1;
}

std::string WindowFixture::tickedText() {
  std::string text;
  for (const std::string& ident : window().ticked()) text += (text.empty() ? "" : " ") + ident;
  return text;
}

void WindowFixture::settle() {
  while (window().busy() || window().loading())
    QXMain::queue().pumpFor(std::chrono::milliseconds(100));
}
