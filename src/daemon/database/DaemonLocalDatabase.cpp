/*
 * Resolves each account's files through `pathOf_` and does the daemon's disk work on them. Flags,
 * details and preferences are read again from disk at each call; the state kept in memory is the
 * record queue, guarded by `recordsMutex_`. Records go through that queue into per-run files,
 * which a merge later brings into the account's ".kv" master. Start-up recovery finishes files an
 * interrupted run left, marks their account and queues it for that merge. The quota sum works on a
 * scratch copy when per-run files wait, and on the real folder otherwise.
 */
#include "daemon/database/DaemonLocalDatabase.h"

#include "common/KVUtility.h"
#include "common/database/DaemonFlagPlist.h"
#include "common/database/LDBDetails.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>

namespace daemonldb {
namespace {

const QString kBackupTimestampKey = QStringLiteral("BKPTimestamp");

// An empty folder would come back as "/", so callers test for an empty path first.
QString withSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

// With the folder "/db/ann" and the account "ann" this gives "/db/ann/ann.kv"; an unresolved
// folder gives an empty string rather than a path at the root.
QString masterPath(const PathOf& pathOf, const QString& account) {
  const QString folder = pathOf(daemonfile::LDBFolder, account);
  if (folder.isEmpty()) return {};
  return withSlash(folder) + account + QStringLiteral(".kv");
}

// Both lambdas hold `this` and use `pathOf_`, `backup_` and `trace_` whenever the queue calls
// them. `records_` is declared last in the class, so those members are built before it and
// destroyed after it; keep that order.
DaemonLocalDatabase::DaemonLocalDatabase(PathOf pathOf, BackupSource backup, Trace trace)
    : pathOf_(std::move(pathOf)),
      backup_(std::move(backup)),
      trace_(std::move(trace)),
      records_(
          [this] {
            // Asked once, so that account, folder and key rules describe the same run; only the
            // backup set is fetched anew when the queue wants it.
            const Backup running = backup_();
            ldb::LDBRecordQueue::Location where;
            where.account = running.account;
            where.databaseFolder = QDir::cleanPath(pathOf_(daemonfile::LDBFolder, running.account));
            where.keyRules = running.keyRules;
            where.skipMissingFiles = true;
            where.journalRecords = true;
            where.backupSet = [this] { return backup_().selectedFilePaths; };
            // A missing details file or key reads as an empty string, and the present time stands
            // in. The "+0000" of the format is literal text, so the conversion to UTC is what
            // makes it true.
            const QString stamp = ldbDetailForKey(running.account, kBackupTimestampKey).toString();
            where.backupSetStamp = stamp.isEmpty() ? platform::Clock::now()
                                                         .toTimeZone(QTimeZone::utc())
                                                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))
                                                   : stamp;
            return where;
          },
          [this](const QString& line) { this->trace(line); }) {}

void DaemonLocalDatabase::trace(const QString& line) const {
  if (trace_) trace_(line);
}

// The empty account is deliberate: one flag file serves all accounts, which are told apart by the
// keys inside it.
QString DaemonLocalDatabase::flagPlistPath() const { return pathOf_(daemonfile::BGFilePath, QString()); }

QString DaemonLocalDatabase::detailsPath(const QString& account) const {
  if (account.isEmpty()) return {};
  return pathOf_(daemonfile::LDBDetailsFilePath, account);
}

// ---- daemon flag plist ----

bool DaemonLocalDatabase::notifyDaemonWithOpCode(const QString& opCode) {
  const Backup running = backup_();
  return ldb::notifyDaemonWithOpCode(flagPlistPath(), running.account, opCode, running.selectedFilePaths, trace_);
}

bool DaemonLocalDatabase::removeUser(const QString& account) {
  return settings::updateSharedDictionary(
      flagPlistPath(),
      [&](QVariantMap& flags) {
        // A list of "a", "b", "a" becomes "b". Were one occurrence left, firstQueuedUser could
        // hand out the same account again. For an account that is not queued the function answers
        // false and leaves the dictionary as it was.
        QVariantList users = flags.value(ldb::kLDBFlagKey).toList();
        if (users.removeAll(account) == 0) return false;
        flags.insert(ldb::kLDBFlagKey, users);
        return true;
      },
      trace_);
}

// Only looks: the account stays first in the list until removeUser takes it out.
QString DaemonLocalDatabase::firstQueuedUser() const {
  const QVariantList users = settings::readSharedDictionary(flagPlistPath()).value(ldb::kLDBFlagKey).toList();
  return users.isEmpty() ? QString() : users.first().toString();
}

// An account without an entry yields an empty op code and therefore false.
bool DaemonLocalDatabase::shouldContinueAutoSyncForUser(const QString& account) const {
  const QVariantMap entry = settings::readSharedDictionary(flagPlistPath()).value(account).toMap();
  const QString opCode = entry.value(ldb::kLDBOpCodeKey).toString();
  if (opCode != QLatin1String("bckp") && opCode != QLatin1String("dscn")) return false;
  return KVUtility::isTimeMachineFolderPresentLocallyAndInBackupSet(entry.value(ldb::kLDBBackupSetKey).toStringList());
}

// ---- database details ----

QVariant DaemonLocalDatabase::ldbDetailForKey(const QString& account, const QString& key) const {
  const QString path = detailsPath(account);
  return path.isEmpty() ? QVariant() : ldb::ldbDetailForKey(path, key);
}

bool DaemonLocalDatabase::detailsExist(const QString& account) const {
  const QString path = detailsPath(account);
  return !path.isEmpty() && QFileInfo::exists(path);
}

bool DaemonLocalDatabase::setLDBDetail(const QString& account, const QVariant& value, const QString& key) {
  if (!detailsExist(account)) return false;
  return settings::updateSharedDictionary(
      detailsPath(account),
      [&](QVariantMap& details) {
        // Only a QVariant without a type removes the key; one holding a null QString is still
        // valid and gets stored. Removing a key that is absent answers false.
        if (value.isValid())
          details.insert(key, value);
        else if (details.remove(key) == 0)
          return false;
        return true;
      },
      trace_);
}

bool DaemonLocalDatabase::isAutosyncEnabledForUser(const QString& account) const {
  // The preference file is looked up by account and holds a dictionary keyed by the account again.
  // Each missing level converts to an empty map, which ends in false.
  const QVariantMap preferences =
      settings::readSharedDictionary(pathOf_(daemonfile::ApplicationPreferenceFile, account));
  return preferences.value(account).toMap().value(QStringLiteral("AutomaticSync")).toBool();
}

// ---- engine records ----

void DaemonLocalDatabase::insertRecord(const QVariantMap& record, ldb::LDBRecordQueue::Engine engine, bool flush) {
  // The mutex is not recursive. Callbacks the queue makes during this call, to the backup source
  // or the trace, run with it held and must not call a record method of this object.
  std::lock_guard lock(recordsMutex_);
  records_.insertRecord(record, engine, flush);
}

void DaemonLocalDatabase::prepareRun() {
  std::lock_guard lock(recordsMutex_);
  records_.prepareRun();
}

int DaemonLocalDatabase::pendingCount(ldb::LDBRecordQueue::Engine engine) const {
  std::lock_guard lock(recordsMutex_);
  return records_.pendingCount(engine);
}

QString DaemonLocalDatabase::takeRecordsFailure() {
  std::lock_guard lock(recordsMutex_);
  return records_.takeWriteFailure();
}

int DaemonLocalDatabase::unkeptRecords() const {
  std::lock_guard lock(recordsMutex_);
  return records_.unkeptRecords();
}

QString DaemonLocalDatabase::perRunFilePath(ldb::LDBRecordQueue::Engine engine) const {
  std::lock_guard lock(recordsMutex_);
  return records_.perRunFilePath(engine);
}

// Makes two sweeps of each account folder, first the unfinished per-run files, then the journals
// left without one. Both feed the same count and backup set, from which the account is marked and
// queued once.
int DaemonLocalDatabase::recoverPerRunFiles(qint64 minimumAgeSeconds) {
  // The account folders are the siblings of any account's database folder.
  const QString anyAccount = pathOf_(daemonfile::LDBFolder, QStringLiteral("account"));
  if (anyAccount.isEmpty()) return 0;
  // cleanPath drops a trailing slash; with it, dir() of "/db/account/" would be that folder itself
  // instead of "/db".
  const QDir root = QFileInfo(QDir::cleanPath(anyAccount)).dir();
  // With a minimum of 60, a file changed 59 seconds ago waits. A modification time in the future
  // gives a negative age and waits too, while a minimum of zero takes every file.
  const auto oldEnough = [&](const QFileInfo& file) {
    return minimumAgeSeconds <= 0 || file.lastModified().secsTo(QDateTime::currentDateTimeUtc()) >= minimumAgeSeconds;
  };
  int finished = 0;
  for (const QFileInfo& folder : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    const QDir files(folder.filePath());
    QStringList sets;
    int here = 0;
    // Joins the backup sets of the account's recovered runs, each path once and in the order first
    // met.
    const auto recovered = [&](const QString& done, int replayed) {
      trace(QStringLiteral("Per-run file %1 recovered with %2 journaled records").arg(done).arg(replayed));
      ++here;
      for (const QString& path : VPDatabaseWrapper::runBackupSet(done))
        if (!sets.contains(path)) sets << path;
    };
    // The pattern must match the whole name, so "x.kvt.progress.journal" is not picked up here.
    for (const QFileInfo& file : files.entryInfoList({QStringLiteral("*.kvt.progress")}, QDir::Files | QDir::Hidden)) {
      if (!oldEnough(file)) continue;
      QString error;
      int replayed = 0;
      // A journal whose records cannot be written yet (a full disk) stays with its file until
      // a later pass finds room.
      const QString done = ldb::LDBRecordQueue::recoverPerRunFile(file.filePath(), true, &error, &replayed);
      if (!error.isEmpty()) trace(QStringLiteral("Per-run file %1: %2").arg(file.filePath(), error));
      if (!done.isEmpty()) recovered(done, replayed);
    }
    // Journals whose file is gone (a damaged file kept aside, whose records found no room yet).
    for (const QFileInfo& journal :
         files.entryInfoList({QStringLiteral("*.kvt.progress.journal")}, QDir::Files | QDir::Hidden)) {
      // "x.kvt.progress.journal" becomes "x.kvt.progress", the file the journal belongs to. If
      // that still exists, the journal is the first sweep's business and is passed over.
      const QString perRun = journal.filePath().chopped(QStringLiteral(".journal").size());
      if (QFileInfo::exists(perRun) || !oldEnough(journal)) continue;
      QString error;
      int replayed = 0;
      const QString done = ldb::LDBRecordQueue::replayOrphanJournal(journal.filePath(), true, &error, &replayed);
      if (done.isEmpty())
        trace(QStringLiteral("Journal %1 not replayed: %2").arg(journal.filePath(), error));
      else
        recovered(done, replayed);
    }
    // The account's next pass merges them; its "bckp" entry carries the runs' backup set, as a
    // run that ended does.
    if (here == 0) continue;
    finished += here;
    QString error;
    // The mark is an empty file because only its existence is tested. Failing to write it is
    // traced but does not keep the account from being queued, since the recovered records still
    // need their merge.
    if (!platform::writeFileAtomically(recordsIncompleteMark(folder.filePath()), QByteArray(), &error))
      trace(QStringLiteral("The account %1 could not be marked for records of files in sync: %2")
                .arg(folder.fileName(), error));
    // The folder's name serves as the account name, so database folders have to be named after
    // their account.
    ldb::notifyDaemonWithOpCode(flagPlistPath(), folder.fileName(), QStringLiteral("bckp"), sets, trace_);
  }
  return finished;
}

// ---- records a run may have lost ----

QString DaemonLocalDatabase::recordsIncompleteMark(const QString& databaseFolder) {
  // Cleaning the path first gives the same mark whether or not the caller's folder ends in a
  // slash, so the recovery and the later test agree on it.
  return withSlash(QDir::cleanPath(databaseFolder)) + QStringLiteral(".records-incomplete");
}

bool DaemonLocalDatabase::recordsIncomplete() const {
  const QString folder = pathOf_(daemonfile::LDBFolder, backup_().account);
  return !folder.isEmpty() && QFileInfo::exists(recordsIncompleteMark(folder));
}

void DaemonLocalDatabase::recordsCompleted() {
  const QString folder = pathOf_(daemonfile::LDBFolder, backup_().account);
  // remove() also fails when there was no mark, so the trace line appears only if one was really
  // taken away.
  if (folder.isEmpty() || !QFile::remove(recordsIncompleteMark(folder))) return;
  trace(QStringLiteral("The records of %1 are complete again").arg(backup_().account));
}

// ---- used quota ----

bool DaemonLocalDatabase::mergePerRunFiles(const QString& account) {
  const QString folder = pathOf_(daemonfile::LDBFolder, account);
  if (folder.isEmpty()) return false;
  VPDatabaseWrapper wrapper;
  wrapper.setTrace(trace_);
  QString error;
  const bool merged =
      wrapper.cleanupDatabaseAtPath(folder, account, &error, {pathOf_(daemonfile::LDBTempFolderPath, account)});
  if (!error.isEmpty()) trace(QStringLiteral("cleanupDatabaseAtPath Error: %1").arg(error));
  return merged;
}

// True tells the caller to read the scratch folder instead of the real one; merge errors are only
// traced. The scratch copy stays behind, and the caller removes it with removeLocalMergeFiles.
bool DaemonLocalDatabase::doLocalMerge(const QString& account) {
  const QString folder = pathOf_(daemonfile::LDBFolder, account);
  const QString scratch = pathOf_(daemonfile::LDBTempFolderPath, account);
  if (folder.isEmpty() || scratch.isEmpty()) return false;
  // The closing slash keeps a sibling such as "/db/tmp2" from passing for "/db/tmp". Both sides
  // are cleaned, because the comparison is plain text.
  const QString scratchPrefix = QDir::cleanPath(scratch) + QLatin1Char('/');
  QStringList pending;
  QDirIterator it(folder, {QStringLiteral("*.kvt")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = QDir::cleanPath(it.next());
    if (!path.startsWith(scratchPrefix)) pending.append(path);
  }
  // Leaves before the scratch folder is touched: with nothing to merge, the real master can be
  // read directly.
  if (pending.isEmpty()) return false;

  // Remains of an earlier call must go first, as QFile::copy does not overwrite an existing file
  // and old copies would be counted.
  removeLocalMergeFiles(account);
  if (!QDir().mkpath(scratch)) {
    trace(QStringLiteral("doLocalMerge: cannot create %1").arg(scratch));
    return false;
  }
  // The copies hold the same records as the real database, so the folder is closed to other users
  // before they arrive.
  QFile::setPermissions(scratch, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile::copy(masterPath(pathOf_, account), withSlash(scratch) + account + QStringLiteral(".kv"));
  // A file listed above may have disappeared by now, so its existence is tested again.
  for (const QString& path : pending)
    if (QFileInfo::exists(path)) QFile::copy(path, withSlash(scratch) + QFileInfo(path).fileName());
  VPDatabaseWrapper wrapper;
  QString error;
  wrapper.cleanupDatabaseAtPath(scratch, account, &error);
  if (!error.isEmpty()) trace(QStringLiteral("doLocalMerge: cleanupDatabaseAtPath Error: %1").arg(error));
  return true;
}

void DaemonLocalDatabase::removeLocalMergeFiles(const QString& account) {
  const QString scratch = pathOf_(daemonfile::LDBTempFolderPath, account);
  // An empty path must not reach QDir, which reads it as the current directory and would delete
  // that recursively.
  if (!scratch.isEmpty() && QFileInfo::exists(scratch)) QDir(scratch).removeRecursively();
}

void DaemonLocalDatabase::updateLDBForSize(const QString& account) {
  const QString master = masterPath(pathOf_, account);
  if (master.isEmpty() || !KVUtility::isFileExists(master)) return;
  const QString quotaPath = pathOf_(daemonfile::UserDetailsPath, account);
  const bool quotaExists = !quotaPath.isEmpty() && QFileInfo::exists(quotaPath);
  const QVariantMap quota = settings::QuotaDetails::getQuotaDetails(quotaPath);

  // Decides which folder is summed: the merged scratch copy, or the account's own folder when no
  // per-run file waited.
  const bool merged = doLocalMerge(account);
  const QString folder = pathOf_(merged ? daemonfile::LDBTempFolderPath : daemonfile::LDBFolder, account);
  VPDatabaseWrapper wrapper;
  const double usedBytes = wrapper.usedQuotaForUser(account, withSlash(folder), account, QString(), false);
  // Has to follow the sum, which may read from this folder, and comes before the return below so
  // that the copy is removed without a quota file too.
  removeLocalMergeFiles(account);

  if (!quotaExists) return;
  // The total goes back as it was read before the merge. Used bytes are divided by 2^20, so
  // 5,242,880 bytes are stored as 5.
  settings::QuotaDetails::updateQuotaDetails(
      quotaPath,
      {{settings::QuotaDetails::kTotalKey, quota.value(settings::QuotaDetails::kTotalKey)},
       {settings::QuotaDetails::kUsedKey, usedBytes / std::ldexp(1.0, 20)}},
      trace_);
}

}  // namespace daemonldb
