// This test process as the reaper of its orphaned descendants while the
// object lives: a helper that a program under test started comes to this
// process when that program dies, and a test can wait for it by its pid.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

class Subreaper {
 public:
  Subreaper();
  ~Subreaper();
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;

  // Waits for the descendant pid to end and answers its wait status. None
  // when it is not a child of this process, or has not ended after a minute
  // (it is then killed and reaped).
  std::optional<int> waitFor(pid_t pid) const;
};

// The process id written as text in the file at path, or 0.
pid_t pidIn(const std::string& path);
