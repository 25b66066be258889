/*
 * Asks for the item over the session bus and falls back to openFile() on a folder worked out
 * beforehand, either at once without a bus or later when the reply is an error.
 */
#include "platform/FileManager.h"

#include "platform/Opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

namespace platform {

void revealInFileManager(const QString& path) {
  if (path.isEmpty()) return;
  // A folder falls back to itself, anything else to its parent: /a/b.txt gives /a.
  const QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).path();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFile(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  // The watcher has no parent, so its handler must delete it; no reply within 5000 ms counts as an
  // error.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
    watcher->deleteLater();
    if (watcher->isError()) openFile(folder);  // no file manager on the bus
  });
}

}  // namespace platform
