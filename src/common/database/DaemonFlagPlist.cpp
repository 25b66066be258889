/*
 * Queues an account for the daemon by editing the shared flag dictionary in one callback, which
 * either adds the account or leaves the dictionary alone.
 */
#include "common/database/DaemonFlagPlist.h"

#include <QVariantList>
#include <QVariantMap>

namespace ldb {

bool notifyDaemonWithOpCode(const QString& flagPlistPath, const QString& account, const QString& opCode,
                            const QStringList& backupSet, const settings::Trace& trace) {
  if (account.isEmpty()) return false;
  return settings::updateSharedDictionary(
      flagPlistPath,
      [&](QVariantMap& flags) {
        QVariantList users = flags.value(kLDBFlagKey).toList();
        // The first code wins: an account queued with "list" gets no "bckp" dictionary from a
        // later call while it is still listed.
        if (users.contains(account)) return false;
        users.append(account);
        flags.insert(kLDBFlagKey, users);
        if (opCode == QLatin1String("bckp") || opCode == QLatin1String("dscn"))
          flags.insert(account, QVariantMap{{kLDBOpCodeKey, opCode}, {kLDBBackupSetKey, backupSet}});
        return true;
      },
      trace);
}

}  // namespace ldb
