/*
 * Moves between database keys, paths on the account and local paths, with key rules fixed when an
 * object is built. A key first becomes a rooted path, then loses the sub-account root to give the
 * account path, then the machine folder to give the local path. Apart from that, paths to be
 * deleted are filtered and then batched into request URLs.
 */
#include "daemon/database/LDBPaths.h"

#include "common/database/LDBDetails.h"

namespace daemonldb {

LDBPaths::LDBPaths(const DaemonLocalDatabase& database, QString account, bool secondBrand)
    : account_(std::move(account)) {
  multiplePC_ = database.ldbDetailForKey(account_, ldb::kLDBDetailMultiplePCEnabledKey).toBool();
  const QString machineFolder = database.ldbDetailForKey(account_, ldb::kLDBDetailMultiplePCNameKey).toString();
  rules_ = ldb::keyRulesFor(multiplePC_, machineFolder, secondBrand,
                            secondBrand ? subAccountPathForUser(database, account_) : QString());
}

QString LDBPaths::ldbAutosyncPathWithString(const QString& path, bool forBackup) const {
  return ldb::ldbAutosyncPathWithString(path, forBackup, rules_);
}

QString LDBPaths::ldbMacPathForString(const QString& key) { return ldb::ldbRootedMacPathForString(key); }

QString LDBPaths::remotePathForKey(const QString& key) const {
  const QString path = ldbMacPathForString(key);
  // "/team1/Users/a" with the root "/team1/" is "/Users/a" on the account.
  const QString& root = rules_.subaccountPath;
  // The trailing slash makes the match stop at a whole component, so "/team1/" does not strip
  // "/team10/a". Taking the rest from size - 1 keeps the root's last slash as the leading one of
  // the result.
  if (root.size() > 1 && root.endsWith(QLatin1Char('/')) && path.startsWith(root)) return path.mid(root.size() - 1);
  return path;
}

QString LDBPaths::localPathForKey(const QString& key) const {
  const QString remote = remotePathForKey(key);
  if (!multiplePC_) return remote;
  // With both slashes the folder "Mac1" does not match "/Mac10/Users/a". A row for the bare folder
  // "/Mac1" does not match either and gives null.
  const QString folder = QLatin1Char('/') + rules_.multipleMacFolder + QLatin1Char('/');
  if (rules_.multipleMacFolder.isEmpty() || !remote.startsWith(folder)) return QString();
  return ldbPathByRemovingMultiplePcName(remote);
}

QString LDBPaths::ldbPathByAddingMultiplePcName(const QString& path) const {
  if (!multiplePC_) return path;
  return QLatin1Char('/') + rules_.multipleMacFolder + path;
}

QString LDBPaths::ldbPathByRemovingMultiplePcName(const QString& path) const {
  if (!multiplePC_) return path;
  // "/<folder>/Users/a" keeps "/Users/a"; the folder alone leaves "/".
  const qsizetype folderEnd = path.indexOf(QLatin1Char('/'), path.startsWith(QLatin1Char('/')) ? 1 : 0);
  return folderEnd < 0 ? QStringLiteral("/") : path.mid(folderEnd);
}

QString LDBPaths::subAccountPathForUser(const DaemonLocalDatabase& database, const QString& account) {
  if (!database.detailsExist(account)) return {};
  const QString path = database.ldbDetailForKey(account, ldb::kLDBDetailSubaccountPathKey).toString();
  // Null is kept for a missing details file, so details without a sub-account path must answer
  // empty but not null.
  return path.isNull() ? QStringLiteral("") : path;
}

bool canDeleteFile(const QString& path) {
  return deletionrequests::canDeleteFile(path) && !path.contains(QLatin1Char('='));
}

QStringList urlForUser(const deletionrequests::ScriptLogin& login, const QStringList& paths, int length,
                       const Trace& trace) {
  QStringList sendable;
  for (const QString& path : paths) {
    if (canDeleteFile(deletionrequests::servicePathText(path)))
      sendable << path;
    else if (trace)
      trace(QStringLiteral("Automatic sync: not sent to the delete script: %1").arg(path));
  }
  const QString base = deletionrequests::batchBase(login);
  QStringList urls;
  qsizetype from = 0;
  while (from < sendable.size()) {
    const deletionrequests::Batches batches = deletionrequests::batchRequests(base, sendable.mid(from), length);
    urls << batches.urls;
    if (batches.tooLong.isNull()) break;
    // A path that fits in no request is skipped; the batching goes on after it.
    if (trace) trace(QStringLiteral("Automatic sync: too long for a delete request, skipped: %1").arg(batches.tooLong));
    // The search starts at `from`, so an equal path handled earlier is not found again: with
    // `from` 3 and the long path at index 5, the next round starts at 6. The path must come back
    // from batchRequests unchanged, because an index of -1 would restart at 0.
    from = sendable.indexOf(batches.tooLong, from) + 1;
  }
  return urls;
}

}  // namespace daemonldb
