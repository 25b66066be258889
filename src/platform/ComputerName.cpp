#include "platform/ComputerName.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>
#include <QSysInfo>

namespace platform {
namespace {

QMutex gLock;
std::optional<QString> gFixed;

QString prettyHostName() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return {};
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
  // hostnamed starts on demand; a machine without it answers with an error at once. Started on a
  // busy machine it can take many seconds to answer, and a name read after a give-up would be the
  // host name instead of the computer's name: the wait is the bus's usual 25 seconds.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 25000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().constFirst().value<QDBusVariant>().variant().toString().trimmed();
}

}  // namespace

QString computerName() {
  {
    QMutexLocker locker(&gLock);
    if (gFixed) return *gFixed;
  }
  const QString pretty = prettyHostName();
  return pretty.isEmpty() ? QSysInfo::machineHostName() : pretty;
}

void setComputerNameForTesting(std::optional<QString> name) {
  QMutexLocker locker(&gLock);
  gFixed = std::move(name);
}

}  // namespace platform
