// Storage for a shared object that is made once and never destroyed.
//
// Worker threads are detached and run until the process ends, after exit has
// destroyed the static objects. Every shared object they may use (the job
// queues, the idle connections, the trust anchors, ...) lives in a
// QXNeverDestroyed: its destructor does nothing, so the object stays whole to
// the very end and exit registers no destructor for it.
#pragma once

#include <memory>
#include <new>
#include <utility>

template <class T>
class QXNeverDestroyed {
 public:
  // Makes the object from args.
  template <class... Args>
  explicit QXNeverDestroyed(Args&&... args) {
    std::construct_at(reinterpret_cast<T*>(storage_), std::forward<Args>(args)...);
  }
  QXNeverDestroyed(const QXNeverDestroyed&) = delete;
  QXNeverDestroyed& operator=(const QXNeverDestroyed&) = delete;

  T& operator*() { return *object(); }
  T* operator->() { return object(); }

 private:
  T* object() { return std::launder(reinterpret_cast<T*>(storage_)); }

  alignas(T) unsigned char storage_[sizeof(T)];
};
