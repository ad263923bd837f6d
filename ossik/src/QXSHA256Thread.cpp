/*
 * Passes blocks to the hashing thread through a ring of kBlocks slots. The caller alternates block
 * and feed while run digests the oldest slot; first_ and waiting_, guarded by lock_, say which
 * slots belong to whom. reset and hex drain the ring first, after which sha_ is theirs to use.
 */
#include "QXSHA256Thread.h"

QXSHA256Thread::QXSHA256Thread()
    : bytes_(std::make_unique<unsigned char[]>(kBlocks * kBlockSize)), thread_([this] { run(); }) {}

QXSHA256Thread::~QXSHA256Thread() {
  {
    const std::lock_guard hold(lock_);
    stopping_ = true;
  }
  fed_.notify_one();
  thread_.join();
}

unsigned char* QXSHA256Thread::block() {
  std::unique_lock hold(lock_);
  hashed_.wait(hold, [this] { return waiting_ < kBlocks; });
  // Hashing does not move this slot: first_ 3 with waiting_ 2 gives 1, and so does first_ 0 with
  // waiting_ 1.
  return at((first_ + waiting_) % kBlocks);
}

void QXSHA256Thread::feed(std::size_t n) {
  {
    const std::lock_guard hold(lock_);
    sizes_[(first_ + waiting_) % kBlocks] = n;
    ++waiting_;
  }
  fed_.notify_one();
}

void QXSHA256Thread::drain(std::unique_lock<std::mutex>& hold) {
  hashed_.wait(hold, [this] { return waiting_ == 0; });
}

void QXSHA256Thread::reset() {
  std::unique_lock hold(lock_);
  drain(hold);
  sha_.reset();
}

std::string QXSHA256Thread::hex() {
  std::unique_lock hold(lock_);
  drain(hold);
  return sha_.hex();
}

// Hashes the oldest waiting block outside the lock: the feeding thread only
// ever touches blocks that are not waiting.
void QXSHA256Thread::run() {
  std::unique_lock hold(lock_);
  for (;;) {
    fed_.wait(hold, [this] { return stopping_ || waiting_ > 0; });
    if (stopping_) return;
    const std::size_t index = first_;
    hold.unlock();
    sha_.update(at(index), sizes_[index]);
    hold.lock();
    // Counted off only after the update; sooner, block could hand the slot out, or hex read sha_,
    // while it is still in use.
    first_ = (first_ + 1) % kBlocks;
    --waiting_;
    hashed_.notify_one();
  }
}
