#pragma once
// Distributed notifications: a name and a dictionary that one program posts and every program of
// the desktop session may observe. Each post is one signal on the D-Bus session bus
// (path kObjectPath, interface kInterface, member "Posted", arguments: the name and the
// dictionary as a{sv}); a program observes by name. A post also reaches observers in the posting
// program itself. Without a session bus, posting does nothing and observing never fires.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

namespace platform {

inline constexpr const char* kNotificationObjectPath = "/test/vudizuv/DistributedNotifications";
inline constexpr const char* kNotificationInterface = "test.vudizuv.DistributedNotifications";

// Posts the notification `name` with `userInfo` (values: strings, numbers, booleans, lists and
// nested dictionaries of those). False when there is no session bus.
bool postDistributedNotification(const QString& name, const QVariantMap& userInfo = {});

// Observes one notification name while the object lives; `handler` runs on the thread the
// observer was created on (its event loop), with the posted dictionary.
class DistributedNotificationObserver : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QString& name, const QVariantMap& userInfo)>;
  // An empty `name` observes every notification.
  DistributedNotificationObserver(QString name, Handler handler, QObject* parent = nullptr);
  ~DistributedNotificationObserver() override;

  // False when there is no session bus to observe.
  bool isObserving() const { return observing_; }
  // From now on only notifications this process posted reach the handler (the bus is shared by
  // every program of the session, and by every test running beside this one).
  void observeOnlyThisProcess() { onlyThisProcess_ = true; }

 private Q_SLOTS:
  void onPosted(const QDBusMessage& message);

 private:
  QString name_;
  Handler handler_;
  bool observing_ = false;
  bool onlyThisProcess_ = false;
};

}  // namespace platform
