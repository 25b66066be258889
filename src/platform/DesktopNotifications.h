#pragma once
// Desktop notifications through the desktop's notification server (org.freedesktop.Notifications
// on the session bus). A notification is sent without waiting: its answer, or the absence of a
// server, arrives later through the callbacks, and the action the user clicks through
// actionInvoked.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

struct DesktopNotification {
  QString appName;
  QString summary;
  QString body;
  // Pairs of action key and label, as the notification server takes them.
  QStringList actions;
  // How long the server keeps it on screen; -1 leaves it to the server.
  int expireTimeoutMs = -1;
};

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";

  explicit DesktopNotifier(QObject* parent = nullptr);

  // Sends `notification`. `shown` gets the server's id; `failed` runs when no server answers
  // (none on the bus, or an error reply), with the bus's reason.
  void notify(const DesktopNotification& notification, std::function<void(quint32 id)> shown,
              std::function<void(const QString& reason)> failed);

 Q_SIGNALS:
  // The user chose the action `key` of the notification `id` this program sent.
  void actionInvoked(quint32 id, const QString& key);

 private Q_SLOTS:
  void onActionInvoked(quint32 id, const QString& key);
};

}  // namespace platform
