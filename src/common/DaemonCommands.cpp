/*
 * Sends an argument-less command as a blocking session-bus call to a bus name that varies with the
 * root variable.
 */
#include "common/DaemonCommands.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>

namespace daemoncommands {

QString busName() {
  const QString base = QString::fromLatin1(kInterface);
  const QString root = qEnvironmentVariable(platform::paths::kRootVariable);
  if (root.isEmpty()) return base;
  // Cleaning the path first makes "/tmp/a/" and "/tmp/a" hash to the same name.
  const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(root).toUtf8(), QCryptographicHash::Sha1).toHex();
  // The "r" keeps this part from starting with a digit, which D-Bus forbids in well-known names.
  return base + QStringLiteral(".r") + QString::fromLatin1(hash.left(16));
}

bool send(const char* command) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QDBusMessage call = QDBusMessage::createMethodCall(
      busName(), QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QString::fromLatin1(command));
  // Blocks the caller for up to 30 seconds; an error reply or a timeout gives false.
  return bus.call(call, QDBus::Block, 30000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace daemoncommands
