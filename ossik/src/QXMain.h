// Calls handed to the main thread.
//
// Background work reaches the main thread only through QXMain::post. Posted
// calls run on the main thread in the order they were posted. The windowed
// application installs a loop of its own (its toolkit's queued calls); until
// then, and in the listing and the tests, calls wait in an ordered FIFO that
// the main thread pumps.
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

// A main-thread event loop that runs posted calls in posting order.
class QXMainLoop {
 public:
  virtual ~QXMainLoop() = default;
  // Queues call to run later on the main thread; safe from any thread and
  // never waits for the call to run.
  virtual void post(std::function<void()> call) = 0;
};

// The ordered FIFO: calls wait here until the main thread pumps them.
class QXMainQueue final : public QXMainLoop {
 public:
  void post(std::function<void()> call) override;
  // Runs every call waiting now, and those they post, in posting order, on
  // the calling thread. Answers how many ran.
  size_t pump();
  // Waits up to timeout for a call to arrive, then pumps. Answers how many ran
  // (0 when none arrived in time).
  size_t pumpFor(std::chrono::milliseconds timeout);

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> calls_;
};

namespace QXMain {

// Hands call to the installed loop (the FIFO unless another was installed).
void post(std::function<void()> call);

// The process's FIFO, pumped by whoever runs the main thread without a
// toolkit loop.
QXMainQueue& queue();

// Makes loop (not owned; it must live to the end of the program) take every
// later post. Call it on the main thread before any worker thread posts.
void install(QXMainLoop& loop);

// Whether the calling thread is the one that started the program.
bool isMainThread();

}  // namespace QXMain

// Asserts in debug builds that the caller runs on the main thread, where a
// header says "main thread only".
#define QX_ASSERT_MAIN_THREAD() assert(QXMain::isMainThread())
