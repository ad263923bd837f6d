// A streaming SHA-256 computed on a thread of its own, so that the thread that
// reads the bytes (from a connection, from a file) goes on reading while they
// are digested: the work then costs the slower of reading and hashing, not
// their sum.
//
// The bytes travel in blocks that this object owns. The feeding thread asks
// for a free block (block), fills it, and hands its first n bytes over (feed);
// from then on the block belongs to the hashing thread until it has been
// digested. While every block waits to be hashed, block() waits for one to
// come free. The digest covers the fed bytes in the order they were fed.
//
// One thread feeds and asks; the object's own thread hashes. Both meet under
// one lock, once per block.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "QXSHA256.h"

class QXSHA256Thread {
 public:
  // The size of each block, and how many there are.
  static constexpr std::size_t kBlockSize = 262144;
  static constexpr std::size_t kBlocks = 4;

  // Starts the hashing thread with an empty digest.
  QXSHA256Thread();
  // Ends the hashing thread; blocks not yet hashed are dropped.
  ~QXSHA256Thread();
  QXSHA256Thread(const QXSHA256Thread&) = delete;
  QXSHA256Thread& operator=(const QXSHA256Thread&) = delete;

  // A free block of kBlockSize bytes to fill; the same one until it is fed.
  unsigned char* block();
  // Hands the first n bytes (at most kBlockSize) of the block over for hashing.
  void feed(std::size_t n);
  // Waits until everything fed is hashed, then starts an empty digest.
  void reset();
  // Waits until everything fed is hashed; the digest as 64 lower-case hex digits.
  std::string hex();

 private:
  void run();
  unsigned char* at(std::size_t index) const { return bytes_.get() + index * kBlockSize; }
  // Waits, holding hold, until no block is waiting to be hashed.
  void drain(std::unique_lock<std::mutex>& hold);

  const std::unique_ptr<unsigned char[]> bytes_;
  std::size_t sizes_[kBlocks] = {};
  std::size_t first_ = 0;    // the oldest block fed and not yet hashed
  std::size_t waiting_ = 0;  // blocks fed and not yet hashed
  bool stopping_ = false;
  QXSHA256 sha_;  // used by the hashing thread while waiting_ > 0
  std::mutex lock_;
  std::condition_variable fed_;     // waiting_ grew, or stopping_ was set
  std::condition_variable hashed_;  // waiting_ shrank
  std::thread thread_;              // last: starts when the rest is ready
};
