// An owned file descriptor, closed when the owner goes away.
#pragma once

#include <unistd.h>

#include <utility>

class QXDescriptor {
 public:
  QXDescriptor() = default;
  explicit QXDescriptor(int fd) : fd_(fd) {}
  ~QXDescriptor() { reset(); }
  QXDescriptor(QXDescriptor&& other) noexcept : fd_(other.release()) {}
  QXDescriptor& operator=(QXDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  QXDescriptor(const QXDescriptor&) = delete;
  QXDescriptor& operator=(const QXDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership and answers the descriptor.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and takes fd.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};
