#pragma once
// What the main window controller and the runs ask of the account's local backup database in
// the main application (app/database/LocalBackupDatabase.h is the real one). The methods are
// pure: the program installs the real one before the controller is created; tests install
// doubles that record the calls.
//
// The runs (Backup Now, restore, the shared run core) use insertRecord, notifyDaemonWithOpCode
// and setLDBDetail; start-up and the local tree use initLDB, fetchSubaccountPath and
// initializeListing; deletion, search, folder size and quota use the rest.
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "common/database/LDBRecordQueue.h"

namespace session {

class LocalDatabase {
 public:
  using Engine = ldb::LDBRecordQueue::Engine;
  virtual ~LocalDatabase() = default;

  // At the controller's creation and end.
  virtual void initLDB() = 0;
  virtual void uninitializeLDB() = 0;
  // After a classic account of the second brand signed in: asks the service for its
  // sub-account root.
  virtual void fetchSubaccountPath() = 0;
  // Each load of the account's backup set after log-in: writes the details plist, then asks the
  // daemon for a listing ("list").
  virtual void initializeListing() = 0;

  // ---- The runs ----
  // Queues a transferred file {"LDBFilePath", "LDBFileSize"} of `engine` (an empty record
  // queues nothing); `flush` writes everything and hands the run's files to the merge.
  virtual void insertRecord(const QVariantMap& record, Engine engine, bool flush) = 0;
  // Why records of the run could not be written since the last call ("no space left on the
  // disk" for a full disk); empty when every write succeeded. Clears it.
  virtual QString takeRecordsFailure() = 0;
  // Records of the runs kept nowhere on disk (no room for a per-run file or a journal line):
  // they wait in memory for the next run's file.
  virtual int unkeptRecords() = 0;
  // Queues the account in the daemon flag plist with a four-letter code.
  virtual void notifyDaemonWithOpCode(const QString& opCode) = 0;
  // One key of the details plist; nothing while the file is missing.
  virtual void setLDBDetail(const QVariant& value, const QString& key) = 0;
  virtual QVariant ldbDetailForKey(const QString& key) = 0;

  // ---- Deletion, search, folder size, quota ----
  // Queues a remote path whose record is to be removed; `flush` writes the removals.
  virtual void deleteRecord(const QString& remotePath, bool flush) = 0;
  // Whether the database can answer for this account.
  virtual bool shouldUseLDB() = 0;
  // Starts a name search on a worker thread; its rows reach the search window.
  virtual void performSearchFromLDB(const QString& text) = 0;
  virtual void stopLDBSearch() = 0;
  // Recomputes the used quota from the database on a worker thread (classic accounts).
  virtual void updateQuotaDetailsFromLDB() = 0;
  // The size in kilobytes of the files below a folder key, and their number.
  virtual double getRemoteFolderSizeFromLDB(const QString& folderKey, qint64* count) = 0;
  // The key of a remote path (folder sizes, searches).
  virtual QString remoteKey(const QString& remotePath) = 0;
};

}  // namespace session
