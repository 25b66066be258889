/*
 * Hands work to the thread that owns the application object, by a blocking or a queued call;
 * without an application object the caller runs it itself.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace platform {

bool isMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void runOnMainThreadAndWait(const std::function<void()>& work) {
  if (isMainThread()) {
    work();
    return;
  }
  // A blocking queued call to the caller's own thread would deadlock, so isMainThread has to be
  // tested first.
  QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

void runOnMainThread(std::function<void()> work, int delayMs) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    work();
    return;
  }
  if (delayMs <= 0) {
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    return;
  }
  // A timer fires through the event loop of the thread that starts it, so it is started from
  // inside the queued call.
  QMetaObject::invokeMethod(
      app,
      [work = std::move(work), delayMs]() mutable {
        QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(work));
      },
      Qt::QueuedConnection);
}

}  // namespace platform
