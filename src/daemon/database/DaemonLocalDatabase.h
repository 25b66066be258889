#pragma once
// The daemon's side of the local backup database: the daemon flag plist (which accounts the
// upkeep must bring up to date), the per-account database details, the engines' records of a
// scheduled run and the used quota computed from the database.
//
// The flag plist and the details plist are changed under the lock the main application's writers
// take (common/settings/SharedPropertyList.h), written whole and owner-only. Records come from the
// main thread and from the run's list-writer thread; one mutex guards the record queue and its
// per-run files. The used quota is summed over a scratch copy of the master with the finished
// per-run files merged in, so the real files are never touched by it.
#include "common/database/LDBKeys.h"
#include "common/database/LDBRecordQueue.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <mutex>

namespace daemonldb {

// The path of application file `id` (daemon/system/DaemonFileTable.h) for `account`: every
// "%@" of the template filled with the account.
using PathOf = std::function<QString(int id, const QString& account)>;
using Trace = std::function<void(const QString& line)>;

// The master file of `account` in its database folder: "<folder>/<account>.kv".
QString masterPath(const PathOf& pathOf, const QString& account);

class DaemonLocalDatabase {
 public:
  // What a record of the running backup needs: its account, the machine folder rules and the
  // backup set of the run (for the flag plist's "bckp" entry).
  struct Backup {
    QString account;
    ldb::KeyRules keyRules;
    QStringList selectedFilePaths;
  };
  using BackupSource = std::function<Backup()>;

  DaemonLocalDatabase(PathOf pathOf, BackupSource backup, Trace trace = {});

  // ---- daemon flag plist ----
  // Queues the running backup's account with `opCode` (only "bckp"/"dscn" store the backup set);
  // an account already queued changes nothing.
  bool notifyDaemonWithOpCode(const QString& opCode);
  // Takes every occurrence of `account` out of "Users"; its own entry stays.
  bool removeUser(const QString& account);
  // The first queued account; empty when none (or no file).
  QString firstQueuedUser() const;
  // True when the account's entry is "bckp"/"dscn" and its backup set holds a local snapshot
  // folder.
  bool shouldContinueAutoSyncForUser(const QString& account) const;

  // ---- database details (a missing file reads as nothing and is never created) ----
  QVariant ldbDetailForKey(const QString& account, const QString& key) const;
  // Sets `key` (an invalid value removes it) in an existing details file.
  bool setLDBDetail(const QString& account, const QVariant& value, const QString& key);
  bool detailsExist(const QString& account) const;
  // The main application's "AutomaticSync" of the account; false when anything is missing.
  bool isAutosyncEnabledForUser(const QString& account) const;

  // ---- engine records ----
  // Queues a record ({"LDBFilePath", "LDBFileSize"}; empty queues nothing) of `engine`; the
  // first record of a run opens both engines' per-run files, 1,000 records of an engine are
  // committed, `flush` commits both and hands their files to the merge.
  void insertRecord(const QVariantMap& record, ldb::LDBRecordQueue::Engine engine, bool flush);
  // The scheduled run is about to begin: its per-run files and their journals are made now
  // (ldb::LDBRecordQueue::prepareRun).
  void prepareRun();
  int pendingCount(ldb::LDBRecordQueue::Engine engine) const;
  // Why the engines' records could not all be written since the last call (the queue keeps
  // them for a later file); empty when every write succeeded.
  QString takeRecordsFailure();
  // Records of the engines kept nowhere on disk (ldb::LDBRecordQueue::unkeptRecords).
  int unkeptRecords() const;
  QString perRunFilePath(ldb::LDBRecordQueue::Engine engine) const;

  // Start-up recovery in the account database folders: every per-run file no live writer holds
  // gets its journal replayed and is finished as ".kvt" for the next merge; a damaged one is
  // kept as ".corrupt". Files another program still writes are left alone. The files finished.
  // With `minimumAgeSeconds`, a file changed more recently is left for a later call (a writer
  // takes its lock just after making the file); the accounts of the files finished are queued
  // for the next upkeep pass, which merges them.
  int recoverPerRunFiles(qint64 minimumAgeSeconds = 0);

  // ---- records a run may have lost ----
  // A run that ended without reading all its tool's output (its program killed, or ended in the
  // middle of it) leaves a per-run file for recoverPerRunFiles, and may have sent files whose
  // records it never made: the tool printed them, but no one read the lines. The next run finds
  // those files up to date and would record nothing of them. So a recovery marks the account
  // ("<database folder>/.records-incomplete"), its runs record the files they find up to date as
  // well while the mark is there, and a scheduled run that completed over the whole backup set
  // takes the mark away once its records are written.
  static QString recordsIncompleteMark(const QString& databaseFolder);
  // Whether the running backup's account is marked.
  bool recordsIncomplete() const;
  // Takes the running backup's account's mark away.
  void recordsCompleted();

  // ---- used quota ----
  // Sums FILE_SIZE over the account's database with its finished per-run files merged in (in a
  // scratch copy) and stores it as "USEDQUOTASIZE" (MiB) of the account's quota file. Nothing
  // when the master does not exist.
  void updateLDBForSize(const QString& account);
  // Copies the master and every finished per-run file into the scratch folder and merges them
  // there; false when no per-run file waits.
  bool doLocalMerge(const QString& account);
  void removeLocalMergeFiles(const QString& account);
  // Merges the finished per-run files of the account's database folder into its master (the
  // readers' scratch folders excluded).
  bool mergePerRunFiles(const QString& account);

  const PathOf& pathOf() const { return pathOf_; }

 private:
  QString flagPlistPath() const;
  QString detailsPath(const QString& account) const;
  void trace(const QString& line) const;

  PathOf pathOf_;
  BackupSource backup_;
  Trace trace_;
  mutable std::mutex recordsMutex_;
  ldb::LDBRecordQueue records_;
};

}  // namespace daemonldb
