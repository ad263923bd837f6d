// Finished connections kept for reuse: at most 8, oldest first, each under the
// key "scheme://host:port" and the time it was kept; an entry idle for more
// than 20 seconds is closed when a request next looks at the list.
#pragma once

#include <ctime>
#include <mutex>
#include <string_view>

#include "qxnet.h"

class QXIdlePool {
 public:
  static constexpr int kCapacity = 8;
  static constexpr time_t kMaxIdleSeconds = 20;

  // The pool of the HTTP client, shared by every thread of the process;
  // never destroyed, as workers may use it while exit runs.
  static QXIdlePool& shared();

  // Closes the stale entries and takes the most recently kept connection for
  // key; now is the clock in whole seconds. Answers nullptr when none matches.
  QXConn take(std::string_view key, time_t now);
  // Keeps c under key, closing the oldest entry when the list is full.
  void keep(QXConn c, std::string_view key, time_t now);
  // Closes every entry.
  void closeAll();
  // Entries in use.
  int count();

 private:
  struct Entry {
    QXConn c;
    char key[300];
    time_t when;
  };

  std::mutex lock_;  // guards the entries
  Entry idle_[kCapacity]{};
  int idleCount_ = 0;
};
