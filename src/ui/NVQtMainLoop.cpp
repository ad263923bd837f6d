/*
 * Queues calls for the application object, with one lock making the check and the posting a single
 * step against close().
 */
#include "NVQtMainLoop.h"

#include <QCoreApplication>

void NVQtMainLoop::post(std::function<void()> call) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (!open_ || !QCoreApplication::instance()) return;
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

void NVQtMainLoop::close() {
  const std::lock_guard<std::mutex> hold(lock_);
  open_ = false;
}
