// A child process of a test: started with an argument vector, its output sent
// to a file, stopped and waited for at the latest by the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts argv[0] (searched in PATH) with stdout and stderr appended to
  // outputPath (or /dev/null when empty). Throws when it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True while the child has not ended.
  bool running();
  // Sends signal and waits for the end. Answers the wait status.
  int stop(int signal);
  // Waits for the end. Answers the wait status.
  int wait();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// Runs argv to its end. Answers its exit status (-1 when it did not exit normally).
int runCommand(const std::vector<std::string>& argv, const std::string& outputPath = "");
