#pragma once
// A desktop notification server on the test's session bus, on a connection of its own: it
// records every notification it is sent and can invoke an action of one.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Received {
    QString appName, summary, body;
    QStringList actions;
    int expireTimeout = 0;
  };

  FakeNotificationServer() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notifications")) {}
  ~FakeNotificationServer() override {
    bus_.unregisterService("org.freedesktop.Notifications");
    bus_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("fake-notifications");
  }
  bool registerOnBus() {
    return bus_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots) &&
           bus_.registerService("org.freedesktop.Notifications");
  }
  void invokeAction(quint32 id, const QString& key) {
    QDBusMessage signal =
        QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << key;
    bus_.send(signal);
  }

  QList<Received> received;

 public Q_SLOTS:
  // The method of the outside D-Bus service this one stands in for, named as it names it.
  // NOLINTNEXTLINE(readability-identifier-naming)
  uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int expireTimeout) {
    received.append({appName, summary, body, actions, expireTimeout});
    return uint(received.size());
  }

 private:
  QDBusConnection bus_;
};
