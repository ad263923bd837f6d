// One child process: a program started from a plan, waited for, and never
// left behind.
//
// The plan is turned into plain arrays before the fork, so that between fork
// and exec the child makes only async-signal-safe calls, even when other
// threads of this process hold locks: standard input, output and error onto
// the plan's descriptors (input from /dev/null unless given), every other
// descriptor closed at the exec, then the plan's session or process group,
// file creation mask, file size limit and working folder, SIGPIPE back to
// its default action (an ignored signal would stay ignored through the
// exec), and the exec. A program that cannot be executed, or whose folder
// cannot be entered, ends the child with status 127; with reportExecFailure
// the child does not count as started instead, and startError() says why.
//
// A program in a group of its own is ended together with everything it
// started: at a time limit, and once the program itself has ended. The
// group is killed before the program is reaped, while no new process can
// take its number.
//
// The owner waits with wait or waitAtMost; a child still unreaped when its
// owner goes away is killed (with its group) and reaped then, unless it was
// released.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct QXChildPlan {
  std::vector<std::string> argv;   // argv[0] is the program
  bool searchPath = false;         // look argv[0] up in PATH, as execvp does
  int input = -1;                  // standard input; -1 reads /dev/null
  int output = -1;                 // standard output; -1 keeps this process's
  int errors = -1;                 // standard error; -1 keeps this process's
  bool sayWhyExecFailed = false;   // write "argv[0]: reason" to standard error then
  bool reportExecFailure = false;  // such a child is reaped and not started(); see above
  std::string folder;              // working folder; empty keeps this process's
  std::vector<std::pair<std::string, std::string>> environment;  // set over this process's
  bool replaceEnvironment = false;  // environment is all the child gets, even when empty
  std::optional<mode_t> fileMask;   // the umask; none keeps this process's
  bool ownGroup = false;            // a process group of its own, ended with the program
  // A session of its own, away from this process's terminal; the program
  // leads its process group, which is ended with it only under ownGroup.
  bool ownSession = false;
  off_t largestFile = 0;  // > 0: no file can be written beyond this size (EFBIG, no signal)
};

class QXChild {
 public:
  // Starts the program; started() tells whether the fork succeeded.
  explicit QXChild(const QXChildPlan& plan);
  ~QXChild();
  QXChild(const QXChild&) = delete;
  QXChild& operator=(const QXChild&) = delete;

  bool started() const { return started_; }
  // The errno of a fork that failed, or under reportExecFailure of the exec
  // or change of folder that failed.
  int startError() const { return startError_; }

  // Gives the started program up and answers its process id: it is neither
  // killed nor reaped here any more, so it may outlive this object, and the
  // owner reaps it when it is its child to reap.
  pid_t release();

  // Waits for the program to end and answers its wait status, or none when
  // waiting fails (the child then counts as gone).
  std::optional<int> wait();
  // As wait, for at most `seconds`, polling every 50 ms and asking
  // stopEarly each time. A program still running then, or when stopEarly
  // answers true, is killed and gives none.
  std::optional<int> waitAtMost(int seconds, const std::function<bool()>& stopEarly);

 private:
  enum class End { Ended, Running, Failed };
  End awaitEnd(bool block) const;
  std::optional<int> reap();
  void kill() const;

  pid_t pid_ = -1;  // until reaped
  bool ownGroup_ = false;
  bool started_ = false;
  int startError_ = 0;
};
