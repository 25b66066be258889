#pragma once
// A status-notifier watcher on the test's session bus: what a desktop's panel offers, so that a
// program's tray icon registers its item here and exports it (and its menu) over D-Bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>

class FakeStatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  static constexpr const char* kService = "org.kde.StatusNotifierWatcher";

  // True when the watcher's name and object are on the session bus.
  bool registerOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                  QDBusConnection::ExportAllSignals) &&
           bus.registerService(QString::fromLatin1(kService));
  }
  FakeStatusNotifierWatcher() {
    owners_.setConnection(QDBusConnection::sessionBus());
    owners_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& owner) {
      owners_.removeWatchedService(owner);
      for (const QString& item : QStringList(items_)) {
        if (ownerOf_.value(item) != owner) continue;
        items_.removeAll(item);
        ownerOf_.remove(item);
        Q_EMIT StatusNotifierItemUnregistered(item);
      }
    });
  }
  ~FakeStatusNotifierWatcher() override {
    QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(kService));
    QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  }

  bool isHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

 public Q_SLOTS:
  // The methods and signals of the outside D-Bus service this one stands in for, named as it names them.
  // NOLINTBEGIN(readability-identifier-naming)
  // `service` is a bus name or an object path; a path is taken on the caller's connection.
  // An item leaves the list when the connection that registered it ends, as a panel's watcher
  // drops it: a program that shows its icon again registers anew from a connection of its own.
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    const QString item = service.startsWith(u'/') ? message.service() + service : service;
    if (items_.contains(item)) return;
    items_ << item;
    ownerOf_.insert(item, message.service());
    owners_.addWatchedService(message.service());
    Q_EMIT StatusNotifierItemRegistered(item);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierItemUnregistered(const QString& item);
  void StatusNotifierHostRegistered();
  // NOLINTEND(readability-identifier-naming)

 private:
  QStringList items_;
  QHash<QString, QString> ownerOf_;  // item -> the unique name of the connection that registered it
  QDBusServiceWatcher owners_;
};
