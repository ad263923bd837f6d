// The main thread's loop on Qt: posted calls become queued calls of the
// application object, which Qt runs in posting order.
//
// Once closed (the event loop has ended), later posts are dropped, so a job
// that finishes while the program ends never reaches a gone application.
#pragma once

#include <mutex>

#include "QXMain.h"

class NVQtMainLoop final : public QXMainLoop {
 public:
  void post(std::function<void()> call) override;
  // Drops every later post; call on the main thread when the loop has ended.
  void close();

 private:
  std::mutex lock_;
  bool open_ = true;
};
