#include "QXWork.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "QXMain.h"
#include "QXNeverDestroyed.h"

void QXJob::setTarget(std::shared_ptr<void> target, Action action) {
  target_ = std::move(target);
  action_ = std::move(action);
}

void QXJob::finish() {
  if (!isCancelled() && target_ && action_) action_(*this);
  target_.reset();
  action_ = nullptr;
}

std::shared_ptr<QXCallJob> QXCallJob::call(std::shared_ptr<void> worker, Work work,
                                           std::any context, std::shared_ptr<void> target,
                                           Action action) {
  auto job = std::make_shared<QXCallJob>();
  job->worker_ = std::move(worker);
  job->work_ = std::move(work);
  job->setContext(std::move(context));
  job->setTarget(std::move(target), std::move(action));
  return job;
}

void QXCallJob::run() { setResult(work_(*this)); }

// The list and its lock, shared by the queue and its worker threads. The lock
// guards the list alone and is never held while a job runs.
struct QXWork::Jobs {
  std::mutex lock;
  std::condition_variable waiting;
  std::deque<std::shared_ptr<QXJob>> list;

  std::shared_ptr<QXJob> take() {
    std::unique_lock<std::mutex> hold(lock);
    waiting.wait(hold, [this] { return !list.empty(); });
    std::shared_ptr<QXJob> job = std::move(list.front());
    list.pop_front();
    return job;
  }
};

namespace {

// Runs the job; an exception escaping it becomes its error.
void runCatching(QXJob& job) {
  try {
    job.run();
  } catch (const std::exception& e) {
    job.setError(e.what());
  } catch (...) {
    job.setError("an exception without a reason");
  }
}

}  // namespace

QXWork& QXWork::api() {
  QX_ASSERT_MAIN_THREAD();
  static QXNeverDestroyed<QXWork> w(3);
  return *w;
}

QXWork& QXWork::images() {
  QX_ASSERT_MAIN_THREAD();
  static QXNeverDestroyed<QXWork> w(3);
  return *w;
}

QXWork::QXWork(int threads) : jobs_(std::make_shared<Jobs>()) {
  for (int i = 0; i < threads; ++i) std::thread([jobs = jobs_] { loop(jobs); }).detach();
}

void QXWork::add(std::shared_ptr<QXJob> job) {
  {
    const std::lock_guard<std::mutex> hold(jobs_->lock);
    jobs_->list.push_back(std::move(job));
  }
  jobs_->waiting.notify_one();
}

void QXWork::addFirst(std::shared_ptr<QXJob> job) {
  {
    const std::lock_guard<std::mutex> hold(jobs_->lock);
    jobs_->list.push_front(std::move(job));
  }
  jobs_->waiting.notify_one();
}

void QXWork::loop(const std::shared_ptr<Jobs>& jobs) {
  for (;;) {
    std::shared_ptr<QXJob> job = jobs->take();
    if (!job->isCancelled()) runCatching(*job);
    // The post keeps the job alive until its finish has run; the cancelled
    // ones are finished too, so their target is dropped on the main thread.
    QXMain::post([job] { job->finish(); });
  }
}
