// Standard error caught while one lives: what the process (the log, from any
// thread) and its children write to descriptor 2 goes into a pipe, and each
// line of it reaches show on the main thread (QXMain::post), in turn with the
// window's other calls. So norvane-install can clear a terminal's rewritten
// progress line before a log line is printed, instead of the line landing on
// it. Without a pipe nothing is caught and descriptor 2 stays as it was.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "QXDescriptor.h"

class NVCaughtStandardError {
 public:
  using Show = std::function<void(const std::string& line)>;

  explicit NVCaughtStandardError(Show show);
  // Gives descriptor 2 back, then posts what was still in the pipe (a last
  // line without its line feed too); pump the main queue to show it.
  ~NVCaughtStandardError();
  NVCaughtStandardError(const NVCaughtStandardError&) = delete;
  NVCaughtStandardError& operator=(const NVCaughtStandardError&) = delete;

 private:
  // The reader thread: posts each line read until the wake pipe is written.
  void forward();

  Show show_;
  QXDescriptor original_;  // descriptor 2 as it was
  QXDescriptor caught_;    // the pipe's read end (non-blocking)
  QXDescriptor wakeRead_;
  QXDescriptor wakeWrite_;
  std::thread reader_;
};
