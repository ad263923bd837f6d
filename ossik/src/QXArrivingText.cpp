/*
 * Hands bytes from one receiving thread to a reader through a block that never moves. The receiver
 * calls begin, then take for each piece, then close; the reader sleeps in waitForBegin and more
 * until the state under the lock changes.
 */
#include "QXArrivingText.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "QXResponse.h"

QXArrivingText::QXArrivingText(size_t capacity) : capacity_(capacity) {
  void* block = mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  block_ = block == MAP_FAILED ? nullptr : static_cast<char*>(block);
  // With no room, take refuses any bytes and the destructor unmaps nothing.
  if (!block_) capacity_ = 0;
}

QXArrivingText::~QXArrivingText() {
  if (block_) munmap(block_, capacity_);
}

void QXArrivingText::begin(const QXResponse& answer, int64_t length) {
  std::lock_guard<std::mutex> hold(lock_);
  status_ = answer.status();
  if (length > 0)
    expected_ = std::min(static_cast<size_t>(length) * (answer.gzipCoded() ? 4 : 1), capacity_);
  begun_ = true;
  changed_.notify_all();
}

void QXArrivingText::prepareRoom(size_t n) {
  constexpr size_t kStep = 256 * 1024;
  if (size_ + n <= prepared_) return;
  // Rounds up to whole steps: 1000 bytes into an empty block prepare 262144. This also keeps the
  // next start on a page boundary, as madvise needs.
  const size_t end = std::min((size_ + n + kStep - 1) / kStep * kStep, capacity_);
  // Where the kernel cannot make them ahead, the pages come by faults.
  (void)madvise(block_ + prepared_, end - prepared_, MADV_POPULATE_WRITE);
  prepared_ = end;
}

void QXArrivingText::take(std::string_view bytes) {
  // Only this thread writes size_, so it may be read without the lock here.
  if (bytes.size() > capacity_ - size_) throw std::bad_alloc();
  prepareRoom(bytes.size());
  std::memcpy(block_ + size_, bytes.data(), bytes.size());
  // The copy needs no lock because readers look only below size_; raising it under the lock makes
  // the new bytes visible to them.
  std::lock_guard<std::mutex> hold(lock_);
  size_ += bytes.size();
  changed_.notify_all();
}

void QXArrivingText::close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  changed_.notify_all();
}

int QXArrivingText::waitForBegin() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return begun_ || closed_; });
  return begun_ ? status_ : 0;
}

size_t QXArrivingText::expectedSize() const {
  std::lock_guard<std::mutex> hold(lock_);
  return expected_;
}

size_t QXArrivingText::more(size_t there) {
  std::unique_lock<std::mutex> hold(lock_);
  // An answer equal to there means that the text is closed and complete.
  changed_.wait(hold, [this, there] { return size_ > there || closed_; });
  return size_;
}

std::string_view QXArrivingText::text() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::string_view(block_ ? block_ : "", size_);
}
