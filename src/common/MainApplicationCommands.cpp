#include "common/MainApplicationCommands.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>

namespace mainappcommands {

QString busName(bool firstBrand) {
  const QString base =
      QString::fromLatin1(kInterface) + (firstBrand ? QStringLiteral(".vudizuv") : QStringLiteral(".derivud"));
  const QString root = qEnvironmentVariable(platform::paths::kRootVariable);
  if (root.isEmpty()) return base;
  const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(root).toUtf8(), QCryptographicHash::Sha1).toHex();
  return base + QStringLiteral(".r") + QString::fromLatin1(hash.left(16));
}

namespace {

QDBusMessage bringToFrontCall(bool firstBrand) {
  return QDBusMessage::createMethodCall(busName(firstBrand), QString::fromLatin1(kObjectPath),
                                        QString::fromLatin1(kInterface), QString::fromLatin1(kBringToFront));
}

}  // namespace

bool bringToFront(bool firstBrand) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // A main application still starting answers once its event loop runs.
  return bus.call(bringToFrontCall(firstBrand), QDBus::Block, 30000).type() == QDBusMessage::ReplyMessage;
}

bool askToComeToFront(bool firstBrand) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  // The bus answers who owns the name at once; the owner's own answer is not waited for.
  if (!bus.interface()->isServiceRegistered(busName(firstBrand)).value()) return false;
  return bus.send(bringToFrontCall(firstBrand));
}

}  // namespace mainappcommands
