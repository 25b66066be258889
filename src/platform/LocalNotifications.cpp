/*
 * Delivers named notifications within the process: observers enter a shared list when constructed
 * and leave it when destroyed, and posting calls the matching handlers on the posting thread, in
 * order of registration.
 */
#include "platform/LocalNotifications.h"

#include <QList>
#include <QMutex>

namespace platform {

namespace {

QMutex& observersLock() {
  static QMutex lock;
  return lock;
}

// Built on first use, inside an observer's constructor at the latest, so it outlives observers
// that are themselves static.
QList<LocalNotificationObserver*>& observers() {
  static QList<LocalNotificationObserver*> list;
  return list;
}

}  // namespace

LocalNotificationObserver::LocalNotificationObserver(const QString& name,
                                                     std::function<void(const QVariantMap&)> handler)
    : name_(name), handler_(std::move(handler)) {
  QMutexLocker lock(&observersLock());
  observers().append(this);
}

LocalNotificationObserver::~LocalNotificationObserver() {
  QMutexLocker lock(&observersLock());
  observers().removeAll(this);
}

void postLocalNotification(const QString& name, const QVariantMap& info) {
  QList<std::function<void(const QVariantMap&)>> handlers;
  {
    // Handlers run outside the lock, so one may add or remove observers.
    QMutexLocker lock(&observersLock());
    // Handlers that are empty are left out, since calling an empty std::function throws.
    for (LocalNotificationObserver* o : std::as_const(observers()))
      if (o->name_ == name && o->handler_) handlers << o->handler_;
  }
  for (const auto& handler : handlers) handler(info);
}

}  // namespace platform
