// Job queues: slow work runs on a queue's worker threads, and each job's
// finish is posted to the main thread, where its target is told.
//
// A job carries a context in, and a result and an error sentence out. The
// fields are not locked: the maker sets context and target before add, the
// worker writes result and error in run, the target reads them in finish; the
// queue's lock and the post to the main thread order those accesses.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QXJob {
 public:
  // What finish calls on the target, with the finished job.
  using Action = std::function<void(QXJob& job)>;

  virtual ~QXJob() = default;

  // Keeps target alive until finish has run and stores the action to call on
  // it; replaces any earlier target. An empty target means nobody is told.
  void setTarget(std::shared_ptr<void> target, Action action);
  template <class T>
  void setTarget(std::shared_ptr<T> target, void (T::*action)(QXJob&)) {
    T* const object = target.get();
    setTarget(std::move(target), [object, action](QXJob& job) { (object->*action)(job); });
  }

  // The work, on a worker thread; nothing in the base class.
  virtual void run() {}
  // On the main thread: calls the action on the target unless the job was
  // cancelled or has no target, then drops the target, so it is told once.
  void finish();

  const std::any& result() const { return result_; }
  void setResult(std::any result) { result_ = std::move(result); }
  const std::optional<std::string>& error() const { return error_; }
  void setError(std::optional<std::string> error) { error_ = std::move(error); }
  const std::any& context() const { return context_; }
  void setContext(std::any context) { context_ = std::move(context); }

  // The result or the context as a T, or nullptr when it holds no T.
  template <class T>
  const T* resultAs() const {
    return std::any_cast<T>(&result_);
  }
  template <class T>
  const T* contextAs() const {
    return std::any_cast<T>(&context_);
  }

  // May be called from any thread; a job cancelled before a worker takes it
  // is not run and its target is not told.
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }

 private:
  std::shared_ptr<void> target_;
  Action action_;
  std::any result_;
  std::optional<std::string> error_;
  std::any context_;
  std::atomic<bool> cancelled_{false};
};

// A job whose run calls an operation of a worker object.
class QXCallJob final : public QXJob {
 public:
  // Reads the job's context, reports failure with setError on the job and
  // answers the result (empty on failure).
  using Work = std::function<std::any(QXJob& job)>;

  // Makes a job that runs work (keeping worker alive while the job lives) and
  // then tells action on target; answers it unqueued.
  static std::shared_ptr<QXCallJob> call(std::shared_ptr<void> worker, Work work, std::any context,
                                         std::shared_ptr<void> target, Action action);
  template <class W, class T>
  static std::shared_ptr<QXCallJob> call(std::shared_ptr<W> worker, std::any (W::*work)(QXJob&),
                                         std::any context, std::shared_ptr<T> target,
                                         void (T::*action)(QXJob&)) {
    W* const doer = worker.get();
    T* const told = target.get();
    return call(
        std::move(worker), [doer, work](QXJob& job) { return (doer->*work)(job); },
        std::move(context), std::move(target),
        [told, action](QXJob& job) { (told->*action)(job); });
  }

  // Calls the work with this job and stores what it answers as the result.
  void run() override;

 private:
  std::shared_ptr<void> worker_;
  Work work_;
};

// A queue of jobs served by worker threads that live as long as the program.
// Jobs are taken in list order; with one thread they run, and their finishes
// reach the main thread, strictly in that order.
class QXWork {
 public:
  // The shared queues, each made with 3 threads on first use and never
  // destroyed. Main thread only.
  static QXWork& api();
  static QXWork& images();

  // Starts threads worker threads (none for 0 or less: jobs then never run).
  // The threads outlive this object; they sleep once it is gone.
  explicit QXWork(int threads);
  QXWork(const QXWork&) = delete;
  QXWork& operator=(const QXWork&) = delete;

  // Puts job at the end of the list.
  void add(std::shared_ptr<QXJob> job);
  // Puts job at the front of the list, so it is the next one taken.
  void addFirst(std::shared_ptr<QXJob> job);

 private:
  struct Jobs;
  static void loop(const std::shared_ptr<Jobs>& jobs);

  std::shared_ptr<Jobs> jobs_;
};
