#include "QXIdlePool.h"

#include <cstdio>
#include <cstring>

#include "QXNeverDestroyed.h"

QXIdlePool& QXIdlePool::shared() {
  static QXNeverDestroyed<QXIdlePool> pool;
  return *pool;
}

QXConn QXIdlePool::take(std::string_view key, time_t now) {
  const std::lock_guard<std::mutex> guard(g_lock);
  QXConn taken;
  for (int i = g_nidle - 1; i >= 0; --i) {
    Entry& e = g_idle[i];
    if (now - e.when > kMaxIdleSeconds)
      e.c.reset();
    else if (!taken && key == e.key)
      taken = std::move(e.c);
  }
  int kept = 0;
  for (int i = 0; i < g_nidle; ++i)
    if (g_idle[i].c) g_idle[kept++] = std::move(g_idle[i]);
  g_nidle = kept;
  return taken;
}

void QXIdlePool::keep(QXConn c, std::string_view key, time_t now) {
  const std::lock_guard<std::mutex> guard(g_lock);
  if (g_nidle == kCapacity) {
    g_idle[0].c.reset();
    for (int i = 1; i < kCapacity; ++i) g_idle[i - 1] = std::move(g_idle[i]);
    --g_nidle;
  }
  Entry& e = g_idle[g_nidle++];
  e.c = std::move(c);
  std::snprintf(e.key, sizeof e.key, "%.*s", static_cast<int>(key.size()), key.data());
  e.when = now;
}

void QXIdlePool::closeAll() {
  const std::lock_guard<std::mutex> guard(g_lock);
  for (int i = 0; i < g_nidle; ++i) g_idle[i].c.reset();
  g_nidle = 0;
}

int QXIdlePool::count() {
  const std::lock_guard<std::mutex> guard(g_lock);
  return g_nidle;
}
