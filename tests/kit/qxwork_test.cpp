/*
 * Tests the job queue QXWork and the main thread's FIFO behind QXMain. A job passes from the queue
 * to a worker thread, and its finish then goes through the FIFO, which runs only while the test
 * pumps it. The tests therefore add jobs, pump until the Recorder has been told enough names, and
 * only then compare. A Gate holds a single worker back while a test arranges the jobs behind it.
 * Waits for jobs end after about 10 s, so a lost job fails a test instead of hanging it.
 */
#include "QXWork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QXMain.h"

namespace {

using namespace std::chrono_literals;

// A gate that jobs wait at until the test opens it.
class Gate {
 public:
  void open() {
    {
      // Set under the lock, or a job that has just found the gate shut but does not sleep yet
      // could miss the notice.
      const std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Answers false when the gate stayed shut for 10 s.
  bool pass() {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate absorbs spurious wake-ups and lets a job that comes after open() through at
    // once. When the time is up, the answer is the last value of open_.
    return changed_.wait_for(hold, 10s, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Worker and target of the call jobs: records what ran on the workers and
// what was told on the main thread.
class Recorder {
 public:
  // Runs on a worker thread. The context must hold a std::string, as the pointer is used without a
  // check.
  std::any work(QXJob& job) {
    const std::string name = *job.contextAs<std::string>();
    // Thrown before anything is recorded, so a failing job appears neither in ran_ nor in
    // workerThreads_.
    if (name == "throws") throw std::runtime_error("the disk is full");
    const std::lock_guard<std::mutex> hold(lock_);
    ran_.push_back(name);
    workerThreads_.push_back(std::this_thread::get_id());
    return name + " done";
  }
  // Needs no lock, because finishes run on the thread that pumps, which is also the one that reads
  // toldOrder.
  void told(QXJob& job) {
    toldOrder.push_back(job.contextAs<std::string>() ? *job.contextAs<std::string>() : "?");
  }

  // Answers a copy made under the lock, since a worker may still be appending.
  std::vector<std::string> ran() {
    const std::lock_guard<std::mutex> hold(lock_);
    return ran_;
  }
  std::vector<std::thread::id> workerThreads() {
    const std::lock_guard<std::mutex> hold(lock_);
    return workerThreads_;
  }
  std::vector<std::string> toldOrder;  // main thread only

 private:
  std::mutex lock_;
  std::vector<std::string> ran_;
  std::vector<std::thread::id> workerThreads_;
};

// The name travels as the job's context, where both work and told find it.
std::shared_ptr<QXCallJob> callJob(const std::shared_ptr<Recorder>& recorder, std::string name) {
  return QXCallJob::call(recorder, &Recorder::work, std::move(name), recorder, &Recorder::told);
}

// A job that holds its worker at the gate, so that jobs queue up behind it.
std::shared_ptr<QXCallJob> blockerJob(const std::shared_ptr<Gate>& gate) {
  // Without a target this job adds nothing to toldOrder, so callers leave it out of the count they
  // pump for.
  return QXCallJob::call(
      gate, [gate](QXJob&) { return std::any(gate->pass()); }, {}, nullptr, nullptr);
}

// Pumps the main FIFO until told holds count names or 10 s have passed.
void pumpUntilTold(const Recorder& recorder, size_t count) {
  // Pumps in slices of 50 ms to look at the count and the clock in between. Running out of time is
  // not reported here; the caller's expectations have to notice the missing names.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (recorder.toldOrder.size() < count && std::chrono::steady_clock::now() < deadline)
    QXMain::queue().pumpFor(50ms);
}

TEST(QXWork, OneThreadRunsAndFinishesInQueueOrder) {
  QXWork work(1);
  auto recorder = std::make_shared<Recorder>();
  for (const char* name : {"A", "B", "C"}) work.add(callJob(recorder, name));
  pumpUntilTold(*recorder, 3);
  EXPECT_EQ(recorder->ran(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(recorder->toldOrder, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(QXWork, AddFirstJumpsTheLine) {
  QXWork work(1);
  auto gate = std::make_shared<Gate>();
  auto recorder = std::make_shared<Recorder>();
  // Without the blocker the worker could run B before D is added. If the worker has not taken the
  // blocker yet when D arrives, D passes it too, and the order D, B, C still holds.
  work.add(blockerJob(gate));
  work.add(callJob(recorder, "B"));
  work.add(callJob(recorder, "C"));
  work.addFirst(callJob(recorder, "D"));
  gate->open();
  pumpUntilTold(*recorder, 3);
  EXPECT_EQ(recorder->ran(), (std::vector<std::string>{"D", "B", "C"}));
  EXPECT_EQ(recorder->toldOrder, (std::vector<std::string>{"D", "B", "C"}));
}

TEST(QXWork, ExceptionBecomesTheErrorAndTheWorkerGoesOn) {
  QXWork work(1);
  auto recorder = std::make_shared<Recorder>();
  auto failing = callJob(recorder, "throws");
  auto next = callJob(recorder, "after");
  auto first = callJob(recorder, "before");
  work.add(first);
  work.add(failing);
  work.add(next);
  pumpUntilTold(*recorder, 3);
  EXPECT_EQ(recorder->toldOrder, (std::vector<std::string>{"before", "throws", "after"}));
  EXPECT_EQ(failing->error(), "the disk is full");
  // A job that threw is still told, which is why three names are awaited, but it has an error in
  // place of a result.
  EXPECT_FALSE(failing->result().has_value());
  ASSERT_NE(next->resultAs<std::string>(), nullptr);
  EXPECT_EQ(*next->resultAs<std::string>(), "after done");
  EXPECT_FALSE(next->error());
  const auto threads = recorder->workerThreads();
  // Three jobs ran but only two thread ids were recorded, as "throws" left before that step. Equal
  // ids show that the same thread went on after the exception.
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], threads[1]);
}

TEST(QXWork, CancelledJobIsNotRunNorToldAndDropsItsTargetOnTheMainThread) {
  QXWork work(1);
  auto gate = std::make_shared<Gate>();
  auto recorder = std::make_shared<Recorder>();
  auto cancelled = callJob(recorder, "cancelled");

  auto target = std::make_shared<int>(0);
  std::weak_ptr<int> watchTarget = target;
  auto plain = std::make_shared<QXJob>();
  // Moved in, so the job is the sole owner of the target and watchTarget expires as soon as the
  // job lets go of it.
  plain->setTarget(std::move(target),
                   [](QXJob&) { ADD_FAILURE() << "a cancelled job told its target"; });
  plain->cancel();

  work.add(blockerJob(gate));
  work.add(cancelled);
  work.add(plain);
  work.add(callJob(recorder, "last"));
  // This job is cancelled while it waits in the queue, whereas plain was cancelled before it was
  // added.
  cancelled->cancel();
  gate->open();
  // One name is enough: the blocker has no target, and the cancelled jobs must tell nothing.
  pumpUntilTold(*recorder, 1);

  EXPECT_EQ(recorder->ran(), (std::vector<std::string>{"last"}));
  EXPECT_EQ(recorder->toldOrder, (std::vector<std::string>{"last"}));
  // Finishes run in posting order, so the cancelled jobs were finished before
  // "last" was told: their targets are gone though the jobs still live.
  EXPECT_TRUE(watchTarget.expired());
  EXPECT_FALSE(cancelled->result().has_value());
}

TEST(QXWork, JobWithoutTargetFinishesQuietly) {
  QXWork work(1);
  auto job = std::make_shared<QXJob>();
  // With no target to tell, the end of the job itself is the only sign that it was finished; the
  // test keeps no strong reference that would delay it.
  std::weak_ptr<QXJob> watch = job;
  work.add(std::move(job));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
    QXMain::queue().pumpFor(50ms);
  EXPECT_TRUE(watch.expired());
}

TEST(QXWork, SharedQueuesRunThreeJobsAtOnce) {
  ASSERT_EQ(&QXWork::api(), &QXWork::api());
  for (QXWork* queue : {&QXWork::api(), &QXWork::images()}) {
    // Shared by the jobs rather than kept on the stack, because a job may still be waiting when
    // the test gives up.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto running = std::make_shared<int>(0);
    auto recorder = std::make_shared<Recorder>();
    for (const char* name : {"1", "2", "3"}) {
      // Each job waits until all three run at the same moment.
      queue->add(QXCallJob::call(
          recorder,
          [state, running](QXJob& job) {
            std::unique_lock<std::mutex> hold(state->first);
            ++*running;
            state->second.notify_all();
            // The count never goes down. With only two workers it would stay at 2 until the first
            // job's 10 s were over, and that job would answer "alone".
            const bool together = state->second.wait_for(hold, 10s, [&] { return *running == 3; });
            return std::any(together ? *job.contextAs<std::string>() : "alone");
          },
          std::string(name), recorder,
          [recorder](QXJob& job) { recorder->toldOrder.push_back(*job.resultAs<std::string>()); }));
    }
    pumpUntilTold(*recorder, 3);
    ASSERT_EQ(recorder->toldOrder.size(), 3u);
    for (const auto& told : recorder->toldOrder) EXPECT_NE(told, "alone");
  }
}

TEST(QXMain, PostedCallsRunInPostingOrderAcrossThreads) {
  // Clears calls left by earlier tests, which would otherwise be counted in the 102 below.
  QXMain::queue().pump();
  std::vector<int> order;
  std::thread poster([&order] {
    for (int i = 0; i < 100; ++i) QXMain::post([&order, i] { order.push_back(i); });
  });
  // Joined before the next post, so that the numbers 0 to 99 are surely queued ahead of 100.
  poster.join();
  QXMain::post([&order] {
    // A call posted from inside a call goes to the back of the FIFO: 100 is recorded before 101,
    // and the same pump still runs both, which makes 100 + 1 + 1 = 102 calls.
    QXMain::post([&order] { order.push_back(101); });
    order.push_back(100);
  });
  EXPECT_EQ(QXMain::queue().pump(), 102u);
  ASSERT_EQ(order.size(), 102u);
  for (int i = 0; i < 102; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

}  // namespace
