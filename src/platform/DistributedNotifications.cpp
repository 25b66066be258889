/*
 * Posts notifications as signals on the session bus and delivers incoming ones to observers. All
 * posts share one path, interface and member, and the name travels as the first argument. An
 * observer therefore receives posts of other names too and drops them in onPosted. What remains is
 * unpacked from D-Bus types into plain Qt values before the handler sees it.
 */
#include "platform/DistributedNotifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace platform {
namespace {

const QString kMember = QStringLiteral("Posted");

// Declared ahead because the two functions call each other to reach values nested at any depth.
QVariant fromDBus(const QVariant& value);

QVariantMap mapFromDBus(const QVariantMap& map) {
  QVariantMap out;
  for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), fromDBus(it.value()));
  return out;
}

// Nested dictionaries and lists arrive as QDBusArgument; turn them back into plain values.
QVariant fromDBus(const QVariant& value) {
  // A variant sent inside a variant is peeled one layer per call until a plain value or a
  // container is left.
  if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    return fromDBus(value.value<QDBusVariant>().variant());
  if (value.userType() != qMetaTypeId<QDBusArgument>()) return value;
  const QDBusArgument argument = value.value<QDBusArgument>();
  switch (argument.currentType()) {
    case QDBusArgument::MapType: {
      // The extraction unpacks only the outer dictionary; its values may be containers again, so
      // they go through mapFromDBus.
      QVariantMap map;
      argument >> map;
      return mapFromDBus(map);
    }
    case QDBusArgument::ArrayType: {
      QVariantList list;
      // In the loop, asVariant takes an element and moves on to the next, which is what brings the
      // loop to its end.
      argument.beginArray();
      while (!argument.atEnd()) list.append(fromDBus(argument.asVariant()));
      argument.endArray();
      return list;
    }
    default:
      return argument.asVariant();
  }
}

}  // namespace

bool postDistributedNotification(const QString& name, const QVariantMap& userInfo) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kNotificationObjectPath),
                                                   QLatin1String(kNotificationInterface), kMember);
  signal << name << userInfo;
  // True means the message was queued for sending, not that a program observed it.
  return bus.send(signal);
}

DistributedNotificationObserver::DistributedNotificationObserver(QString name, Handler handler, QObject* parent)
    : QObject(parent), name_(std::move(name)), handler_(std::move(handler)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The empty service name accepts posts from any sender on the bus.
  observing_ = bus.connect(QString(), QLatin1String(kNotificationObjectPath), QLatin1String(kNotificationInterface),
                           kMember, this, SLOT(onPosted(QDBusMessage)));
}

DistributedNotificationObserver::~DistributedNotificationObserver() {
  if (!observing_) return;
  // Repeats the arguments of the connect call, since Qt finds the subscription to remove by them.
  QDBusConnection::sessionBus().disconnect(QString(), QLatin1String(kNotificationObjectPath),
                                           QLatin1String(kNotificationInterface), kMember, this,
                                           SLOT(onPosted(QDBusMessage)));
}

void DistributedNotificationObserver::onPosted(const QDBusMessage& message) {
  // baseService is this connection's unique bus name, and a signal carries its sender's, so they
  // match only for posts sent over this same connection.
  if (onlyThisProcess_ && message.service() != QDBusConnection::sessionBus().baseService()) return;
  const QVariantList args = message.arguments();
  if (args.isEmpty()) return;
  const QString name = args.at(0).toString();
  if (!name_.isEmpty() && name != name_) return;
  QVariantMap userInfo;
  // A post with no dictionary, or with a second argument that is not one, reaches the handler with
  // an empty map.
  if (args.size() > 1) userInfo = fromDBus(args.at(1)).toMap();
  if (handler_) handler_(name, userInfo);
}

}  // namespace platform
