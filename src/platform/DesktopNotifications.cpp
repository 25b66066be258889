/*
 * Sends a notification as an asynchronous D-Bus call and reports the reply through one of two
 * callbacks. Clicks arrive separately, as a bus signal that the constructor subscribes to and that
 * is emitted again as a Qt signal. The id passed to `shown` is what ties a later click to its
 * notification.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace platform {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer within this time counts as none.
constexpr int kCallTimeoutMs = 10000;

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {
  // The slot is found by the text of its signature, so this string has to change together with
  // onActionInvoked.
  QDBusConnection::sessionBus().connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), kInterface,
                                        QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(quint32, QString)));
}

void DesktopNotifier::notify(const DesktopNotification& notification, std::function<void(quint32 id)> shown,
                             std::function<void(const QString& reason)> failed) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    // This failure is reported before notify returns, while the others arrive later from the event
    // loop.
    if (failed) failed(QStringLiteral("no session bus"));
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     kInterface, QStringLiteral("Notify"));
  // The order and integer types form the signature of Notify, hence the explicit quint32 and
  // qint32. The 0 asks for a new notification instead of replacing an earlier one.
  call << notification.appName << quint32(0) << QString() << notification.summary << notification.body
       << notification.actions << QVariantMap() << qint32(notification.expireTimeoutMs);
  // The watcher is a child of the notifier, so if the notifier is destroyed before the reply,
  // neither callback runs.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [watcher, shown = std::move(shown), failed = std::move(failed)] {
            const QDBusPendingReply<quint32> reply = *watcher;
            watcher->deleteLater();
            if (reply.isError()) {
              if (failed) failed(reply.error().message());
            } else if (shown) {
              shown(reply.value());
            }
          });
}

void DesktopNotifier::onActionInvoked(quint32 id, const QString& key) { Q_EMIT actionInvoked(id, key); }

}  // namespace platform
