/*
 * Holds idle connections in an array packed from index 0, oldest first, with every access under
 * one mutex. keep moves a connection in and take moves it out again, so a connection has one
 * holder at a time. No timer runs: stale entries go during take.
 */
#include "QXIdlePool.h"

#include <cstdio>
#include <cstring>

#include "QXNeverDestroyed.h"

QXIdlePool& QXIdlePool::shared() {
  static QXNeverDestroyed<QXIdlePool> pool;
  return *pool;
}

QXConn QXIdlePool::take(std::string_view key, time_t now) {
  const std::lock_guard<std::mutex> guard(lock_);
  QXConn taken;
  // Going from newest to oldest makes the first match the latest one kept; at exactly 20 seconds
  // an entry still counts.
  for (int i = idleCount_ - 1; i >= 0; --i) {
    Entry& e = idle_[i];
    if (now - e.when > kMaxIdleSeconds)
      e.c.reset();
    else if (!taken && key == e.key)
      taken = std::move(e.c);
  }
  // Closed and taken entries are null now. Packing the rest in order keeps index 0 the oldest,
  // which keep relies on.
  int kept = 0;
  for (int i = 0; i < idleCount_; ++i)
    if (idle_[i].c) idle_[kept++] = std::move(idle_[i]);
  idleCount_ = kept;
  return taken;
}

void QXIdlePool::keep(QXConn c, std::string_view key, time_t now) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (idleCount_ == kCapacity) {
    idle_[0].c.reset();
    for (int i = 1; i < kCapacity; ++i) idle_[i - 1] = std::move(idle_[i]);
    --idleCount_;
  }
  Entry& e = idle_[idleCount_++];
  e.c = std::move(c);
  std::snprintf(e.key, sizeof e.key, "%.*s", static_cast<int>(key.size()), key.data());
  e.when = now;
}

void QXIdlePool::closeAll() {
  const std::lock_guard<std::mutex> guard(lock_);
  for (int i = 0; i < idleCount_; ++i) idle_[i].c.reset();
  idleCount_ = 0;
}

int QXIdlePool::count() {
  const std::lock_guard<std::mutex> guard(lock_);
  return idleCount_;
}
