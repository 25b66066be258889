#pragma once
// The main application's side of the account's local backup database: it records the files
// interactive runs transferred and the paths deletions removed (per-run files the daemon merges),
// writes the details plist the daemon reads, queues the account in the daemon flag plist, and
// answers the used quota, a name search and a remote folder's size from the database.
//
// Threads: everything is called on the main thread. The search and the used quota run on
// worker threads of their own, each reading a private merged copy (LDBReaders.h); their results
// reach the screen through queued calls to the main thread, and the object joins them when it
// ends. The stop flag and the script-running flag are atomics.
#include "app/database/LDBNeighbours.h"
#include "app/session/LocalDatabaseService.h"
#include "common/database/LDBKeys.h"
#include "common/database/LDBRecordQueue.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <thread>

namespace platform {
class DistributedNotificationObserver;
}

namespace ldb {
struct ReaderLocation;
}

// How a deletion ended, for deleteFilesFromLDB.
struct LDBDeletionContext {
  bool isSync = false;           // a Sync deletion
  bool isTrashSelected = false;  // the trash view (storage-service accounts)
  bool isEmptyTrashSelected = false;
  bool isDeleteFromSearchPanel = false;  // started from the search window
  bool cancelled = false;                // deletionCancel_
  QString sessionFilePath;               // the operation's session file
};

class LocalBackupDatabase : public session::LocalDatabase {
 public:
  static inline const QString kQuotaDidChangeNotification = QStringLiteral("VudizuvQuotaDidChangeNotification");
  static constexpr int kSearchPauseMicroseconds = 100;

  explicit LocalBackupDatabase(std::unique_ptr<ldb::Neighbours> neighbours);
  ~LocalBackupDatabase() override;

  // ---- session::LocalDatabase ----
  void initLDB() override;
  void uninitializeLDB() override;
  // Tests share one session bus: their databases heed only their own process's quota notices.
  void observeOwnQuotaNotificationsOnly();
  void fetchSubaccountPath() override;
  void initializeListing() override;
  void insertRecord(const QVariantMap& record, Engine engine, bool flush) override;
  QString takeRecordsFailure() override { return queue_->takeWriteFailure(); }
  int unkeptRecords() override { return queue_->unkeptRecords(); }
  void notifyDaemonWithOpCode(const QString& opCode) override;
  void setLDBDetail(const QVariant& value, const QString& key) override;
  QVariant ldbDetailForKey(const QString& key) override;
  void deleteRecord(const QString& remotePath, bool flush) override;
  bool shouldUseLDB() override;
  void performSearchFromLDB(const QString& text) override;
  void stopLDBSearch() override { isSearchStopped_ = true; }
  void updateQuotaDetailsFromLDB() override;
  double getRemoteFolderSizeFromLDB(const QString& folderKey, qint64* count) override;
  QString remoteKey(const QString& remotePath) override { return ldbWindowsPathWithString(remotePath, false); }

  // ---- Deletions ----
  // The deleted-items buffer: the delete script's reply bodies, or the items the transfer tool
  // reported deleted, as UTF-8 lines (deletedFolders_).
  QByteArray& deletedFolders() { return deletedFolders_; }
  // Applies the buffer to the database, the session logs and the remote tree, and empties it.
  // Answers whether the deletion came from the search panel afterwards (a classic account's
  // run clears that flag).
  bool deleteFilesFromLDB(const LDBDeletionContext& context);

  // ---- Keys ----
  ldb::KeyRules keyRules() const;
  QString ldbWindowsPathWithString(const QString& path, bool forBackup) const;
  static QString ldbMacPathForString(const QString& key) { return ldb::ldbMacPathForString(key); }
  // The path without the details plist's sub-account root; null when there is none.
  QString stringByRemovingSubaccountPath(const QString& path);
  // "Subaccount Path" of the details plist; null when missing.
  QString subAccountPath();
  const QString& ldbSubaccountPath() const { return ldbSubaccountPath_; }

  // ---- Quota ----
  // What the quota view shows for total and used megabytes (updateUIForTotalQuota:usedQuota:).
  ldb::QuotaDisplay quotaDisplay(double totalMB, double usedMB);
  void updateUIForTotalQuota(double totalMB, double usedMB);
  bool isScriptRunning() const { return scriptRunning_; }
  void setScriptRunning(bool running) { scriptRunning_ = running; }

  // The user-defaults dictionary of `account` has "AutomaticSync" on.
  static bool isAutosyncEnabledForUser(const QString& account);

  // Waits for the worker threads (tests, and the end of the object).
  void waitForWorkers();
  ldb::LDBRecordQueue& recordQueue() { return *queue_; }
  ldb::Neighbours& neighbours() { return *neighbours_; }

 private:
  QString accountName() const;
  QString databaseFolder() const;
  QString detailsPath() const;
  QString masterPath() const;
  ldb::ReaderLocation readerLocation() const;
  void trace(const QString& line) const;
  // Runs `work` on the main thread later, unless this object has ended by then.
  void onMainThread(std::function<void()> work);
  // The worker threads get what they need from the session as copies made on the main thread.
  void updateLDBForSize(const ldb::ReaderLocation& location, const QString& quotaPath, const QString& rootPath);
  void doSearch(const ldb::ReaderLocation& location, const QString& patternKey, bool cutSubaccount,
                const QString& subaccount);

  std::unique_ptr<ldb::Neighbours> neighbours_;
  std::unique_ptr<ldb::LDBRecordQueue> queue_;
  std::unique_ptr<platform::DistributedNotificationObserver> quotaObserver_;
  std::shared_ptr<std::atomic_bool> alive_ = std::make_shared<std::atomic_bool>(true);
  QString ldbSubaccountPath_;
  QByteArray deletedFolders_;
  std::atomic_bool isSearchStopped_{false};
  std::atomic_bool scriptRunning_{false};
  std::thread searchThread_, quotaThread_;
};
