#pragma once
// Notifications inside one program: a name and a dictionary, delivered at once, on the posting
// thread, to every observer of that name (the in-program counterpart of the distributed
// notifications). The preferences window posts "VPPreferenceDidChange" this way.
#include <QString>
#include <QVariantMap>

#include <functional>

namespace platform {

void postLocalNotification(const QString& name, const QVariantMap& info = {});

// Observes `name` for its own life.
class LocalNotificationObserver {
 public:
  LocalNotificationObserver(const QString& name, std::function<void(const QVariantMap&)> handler);
  ~LocalNotificationObserver();
  LocalNotificationObserver(const LocalNotificationObserver&) = delete;
  LocalNotificationObserver& operator=(const LocalNotificationObserver&) = delete;

 private:
  QString name_;
  std::function<void(const QVariantMap&)> handler_;
  friend void postLocalNotification(const QString& name, const QVariantMap& info);
};

}  // namespace platform
