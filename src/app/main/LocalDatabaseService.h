#pragma once
// What the main window controller and the runs ask of the account's local backup database in
// the main application (app/database/LocalBackupDatabase.h is the real one). The default does
// nothing and answers "no database", so the controller runs before the database side exists;
// tests install doubles that record the calls.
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
  virtual void initLDB() {}
  virtual void uninitializeLDB() {}
  // After a classic account of the second brand signed in: asks the service for its
  // sub-account root.
  virtual void fetchSubaccountPath() {}
  // Each load of the account's backup set after log-in: writes the details plist, then asks the
  // daemon for a listing ("list").
  virtual void initializeListing() {}

  // ---- The runs ----
  // Queues a transferred file {"LDBFilePath", "LDBFileSize"} of `engine` (an empty record
  // queues nothing); `flush` writes everything and hands the run's files to the merge.
  virtual void insertRecord(const QVariantMap& record, Engine engine, bool flush) {}
  // Why records of the run could not be written since the last call ("no space left on the
  // disk" for a full disk); empty when every write succeeded. Clears it.
  virtual QString takeRecordsFailure() { return {}; }
  // Queues the account in the daemon flag plist with a four-letter code.
  virtual void notifyDaemonWithOpCode(const QString& opCode) {}
  // One key of the details plist; nothing while the file is missing.
  virtual void setLDBDetail(const QVariant& value, const QString& key) {}
  virtual QVariant ldbDetailForKey(const QString& key) { return {}; }

  // ---- Deletion, search, folder size, quota ----
  // Queues a remote path whose record is to be removed; `flush` writes the removals.
  virtual void deleteRecord(const QString& remotePath, bool flush) {}
  // Whether the database can answer for this account.
  virtual bool shouldUseLDB() { return false; }
  // Starts a name search on a worker thread; its rows reach the search window.
  virtual void performSearchFromLDB(const QString& text) {}
  virtual void stopLDBSearch() {}
  // Recomputes the used quota from the database on a worker thread (classic accounts).
  virtual void updateQuotaDetailsFromLDB() {}
  // The size in kilobytes of the files below a folder key, and their number.
  virtual double getRemoteFolderSizeFromLDB(const QString& folderKey, qint64* count) {
    if (count) *count = 0;
    return 0;
  }
  // The key of a remote path (folder sizes, searches).
  virtual QString remoteKey(const QString& remotePath) { return remotePath; }
};

}  // namespace session
