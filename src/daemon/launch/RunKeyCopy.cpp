/*
 * Keeps at most one decrypted key file for the run. pathFor() reads and decrypts the account's
 * stored key, has PrivateKeyCopy write it below folder(), and holds the object in copy_; while it
 * is held, further calls answer its path without reading anything. Dropping copy_ deletes the
 * file.
 */
#include "daemon/launch/RunKeyCopy.h"

#include "common/logs/KVLogger.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/text/StringExtensions.h"
#include "daemon/system/AccountFiles.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace launch {

RunKeyCopy::RunKeyCopy(std::function<QString()> root) : root_(std::move(root)) {}

QString RunKeyCopy::storedKeyValue(const QString& account) {
  const QString stored = daemonaccounts::storedPrivateKeyFile(account);
  if (stored.isEmpty()) return QString();
  const QByteArray scrambled = platform::readWholeFile(stored);
  if (scrambled.isEmpty()) return QString();
  return decryptedString(QString::fromUtf8(scrambled));
}

QString RunKeyCopy::folder() const {
  // Without a root there is no key folder: never one at the top of the file system.
  const QString root = root_();
  // The empty answer stops both create() and removeLeftovers() at their first check, where a bare
  // "/RunKeys" would pass.
  return root.isEmpty() ? QString() : root + QStringLiteral("/RunKeys");
}

QString RunKeyCopy::pathFor(const QString& account) {
  // The held copy is answered whatever `account` is, so remove() must come before a run of another
  // account.
  if (copy_) return copy_->path();
  const QString key = storedKeyValue(account);
  if (key.isEmpty()) return QString();
  const QString name = QStringLiteral("%1_%2_k.txt")
                           .arg(account, platform::Clock::now().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")));
  QString error;
  // A failure leaves copy_ null, so the next call tries again under a name with the then current
  // time.
  copy_ = PrivateKeyCopy::create(folder(), name, key.toUtf8(), &error);
  if (!copy_) {
    KVLogger::logDaemonTrace(QStringLiteral("The key file of the run could not be written: %1").arg(error));
    return QString();
  }
  return copy_->path();
}

void RunKeyCopy::remove() { copy_.reset(); }

int RunKeyCopy::removeLeftovers() {
  // The run's own copy goes first and so is not counted among the leftovers.
  copy_.reset();
  const int removed = PrivateKeyCopy::removeLeftovers(folder());
  if (removed > 0)
    KVLogger::logDaemonTrace(QStringLiteral("Removed %1 key file(s) left by an earlier run").arg(removed));
  return removed;
}

}  // namespace launch
