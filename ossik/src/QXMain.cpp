#include "QXMain.h"

#include <atomic>
#include <thread>
#include <utility>

#include "QXNeverDestroyed.h"

void QXMainQueue::post(std::function<void()> call) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(call));
  }
  arrived_.notify_all();
}

size_t QXMainQueue::pump() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> call;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (calls_.empty()) return ran;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
    ++ran;
  }
}

size_t QXMainQueue::pumpFor(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> hold(lock_);
    arrived_.wait_for(hold, timeout, [this] { return !calls_.empty(); });
  }
  return pump();
}

namespace QXMain {
namespace {

// Set while static objects are made, which happens on the thread that then
// runs main.
const std::thread::id startingThread = std::this_thread::get_id();

// The loop that takes posts; set once at start-up, read from every thread.
std::atomic<QXMainLoop*>& installedLoop() {
  static std::atomic<QXMainLoop*> loop{&queue()};
  return loop;
}

}  // namespace

QXMainQueue& queue() {
  // Worker threads may still post while exit runs.
  static QXNeverDestroyed<QXMainQueue> fifo;
  return *fifo;
}

void post(std::function<void()> call) { installedLoop().load()->post(std::move(call)); }

void install(QXMainLoop& loop) { installedLoop().store(&loop); }

bool isMainThread() { return std::this_thread::get_id() == startingThread; }

}  // namespace QXMain
