#pragma once
// The local backup database of one account: what the account holds, kept in SQLite files inside
// the account's database folder.
//
//   <folder>/<account>.kv                       master, table FILE_TABLE
//   <folder>/<date>.kvt.progress                a per-run file while its run writes it
//   <folder>/<date>.kvt                         a finished per-run file, waiting for the merge
//   <folder>/<date>.kvt.failed                  a per-run file whose writes failed; never merged
//   <folder>/<name>.kvt.unmerged                a per-run file the merge could not open or read,
//                                               set aside with its rows for inspection
//
// <date> is "2026-12-12 10:20:16 +0100" (the local time the run began). Two runs that begin in
// the same second get "<date> 1", "<date> 2" ... so every run has a file of its own. A per-run
// file holds table FILE_TABLE_TEMP: the master's columns plus OPERATION_TYPE ("INSERT",
// "DELETE", "UPDATE", "RENAME") and table RUN_IDENTITY, one row naming the run for good. The merge
// folds finished per-run files into the master, oldest first, records each run's identity in the
// master's MERGED_RUN_TABLE in the same transaction, and deletes each file only once that
// transaction committed; a file that comes back after its merge (a crash between the commit and
// the removal) is recognised by its identity and changes nothing.
//
// A per-run writer whose write fails for another reason than a key conflict (a full disk, an I/O
// error) rolls its transaction back and turns the run failed: every later write, transaction and
// commit of the run is refused with the first failure's reason, and unInitializeDatabase() keeps
// the file as "<date>.kvt.failed" instead of handing it to the merge.
//
// Keys (FILEPATH) are account paths with "\" between components, stored exactly as the writers
// hand them in. Every value reaches SQL as a bound parameter. A key ending in "\" names a folder;
// folder operations match keys by exact prefix (no wildcards, letter case counts).
//
// A record is the eight values of a FILE_TABLE row in column order: FILEPATH, FILE_LMD,
// FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE.
//
// `listingCGI` true means the master, false the current per-run file; `shouldEncrypt` scrambles
// the key with encryptPath. Failures answer false (or 0) and put the database's message in the
// optional `error`. Files are owner-only: folders 0700, database files 0600. One wrapper serves
// one thread; its database work may wait under the busy rule, so callers keep it off the main
// thread of a program with windows.
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class FMDatabase;
class FMResultSet;

inline constexpr QLatin1String kMainTable{"FILE_TABLE"};
inline constexpr QLatin1String kTempTable{"FILE_TABLE_TEMP"};
inline constexpr QLatin1String kRunIdentityTable{"RUN_IDENTITY"};
inline constexpr QLatin1String kMergedRunTable{"MERGED_RUN_TABLE"};
inline constexpr QLatin1String kRunBackupSetTable{"RUN_BACKUP_SET"};

inline constexpr QLatin1String kColumnFilePath{"FILEPATH"};
inline constexpr QLatin1String kColumnFileLMD{"FILE_LMD"};
inline constexpr QLatin1String kColumnFileSize{"FILE_SIZE"};
inline constexpr QLatin1String kColumnEncMethod{"ENC_METHOD"};
inline constexpr QLatin1String kColumnEncEnabled{"ENC_PSWD"};
inline constexpr QLatin1String kColumnFileType{"FILE_OR_FOLDER"};
inline constexpr QLatin1String kColumnOperationType{"OPERATION_TYPE"};
inline constexpr QLatin1String kColumnBackupsetLMD{"BKSET_LMD"};
inline constexpr QLatin1String kColumnSyncDate{"SYNC_DATE"};

inline constexpr QLatin1String kOperationTypeInsert{"INSERT"};
inline constexpr QLatin1String kOperationTypeDelete{"DELETE"};
inline constexpr QLatin1String kOperationTypeUpdate{"UPDATE"};
inline constexpr QLatin1String kOperationTypeRename{"RENAME"};

inline constexpr QLatin1String kCreateMainTable{
    "CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE char(50))"};
inline constexpr QLatin1String kCreateTempTable{
    "CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, OPERATION_TYPE char(32),"
    "BKSET_LMD char(50), SYNC_DATE char(50))"};

// What a per-run file's writer vouches for, kept in the file's user_version: kPerRunMark with
// the bits below. The file is made with both bits; a row that breaks one clears it. The merge
// relies on a bit only under the mark: a file of an older writer (or of any other) has none.
inline constexpr int kPerRunMark = 0x56500000;
inline constexpr int kPerRunMarkMask = 0x7fff0000;
// Every value is stored in the form the merge turns it into: keys and texts as text (or NULL),
// the size as an integer, the folder flag as 0 or 1, the two dates as text.
inline constexpr int kPerRunPlainValues = 1;
// No RENAME row.
inline constexpr int kPerRunNoRenames = 2;

class VPDatabaseWrapper {
 public:
  VPDatabaseWrapper();
  ~VPDatabaseWrapper();
  VPDatabaseWrapper(const VPDatabaseWrapper&) = delete;
  VPDatabaseWrapper& operator=(const VPDatabaseWrapper&) = delete;

  // Makes the folder (and missing parents). Master: opens <folder>/<mainDBName>.kv and creates
  // FILE_TABLE, answering false with "table FILE_TABLE already exists" when it is there. Per-run:
  // claims a new <date>.kvt.progress file, opens it and creates FILE_TABLE_TEMP.
  bool initializeDatabaseAtPath(const QString& folder, const QString& mainDBName, bool listingCGI,
                                QString* error = nullptr);
  // The same; on success `atFilePath` receives the per-run file's path.
  bool initializeDatabaseAtPathFor1000(const QString& folder, const QString& mainDBName, bool listingCGI,
                                       QString* error, QString* atFilePath);
  // Opens <folder>/<fileName> (a name with its extension), or the current per-run file when
  // `fileName` is empty.
  bool openDatabaseAtPath(const QString& folder, const QString& fileName, QString* error = nullptr);
  // Closes the connection; it can be opened again.
  void closeDatabase();
  // Closes the connection and renames the per-run file from .kvt.progress to .kvt, which hands
  // it to the merge. Never replaces a finished file of the same name. A failed run's file becomes
  // .kvt.failed instead. True when the file was handed to the merge.
  bool unInitializeDatabase();

  // Keeps the run's backup set in the current per-run file (table RUN_BACKUP_SET, one path a
  // row), so that a run recovered after its writer ended is reported with its set. The merge
  // passes the table over.
  bool recordRunBackupSet(const QStringList& paths, QString* error = nullptr);
  // The backup set a per-run file keeps (finished or not); empty when it keeps none.
  static QStringList runBackupSet(const QString& perRunFile);

  // True once a write to the current per-run file failed; runFailure() holds the reason.
  bool runFailed() const { return !runFailure_.isNull(); }
  const QString& runFailure() const { return runFailure_; }

  // Where the merge says what it passed over (files set aside, runs already merged). The
  // programs route it to their trace log; unset, those notes go only into `error`.
  void setTrace(std::function<void(const QString&)> trace) { trace_ = std::move(trace); }

  bool insertRecord(const QVariantList& record, bool shouldEncrypt, bool listingCGI, QString* error = nullptr);
  // Per-run only: a DELETE row for `key` (a folder when it ends in "\").
  bool deleteRecord(const QString& key, bool shouldEncrypt, bool listingCGI, QString* error = nullptr);
  // Store the caller's row unchanged into the master or the per-run table.
  bool renameRecord(const QVariantList& values, bool shouldEncrypt, bool listingCGI, QString* error = nullptr);
  bool updateRecord(const QVariantList& values, bool shouldEncrypt, bool listingCGI, QString* error = nullptr);
  // FILE_TABLE takes exactly 8 values, any other table 9; a wrong count answers false with no
  // message.
  bool insertValues(const QVariantList& values, const QString& table, QString* error = nullptr);

  // Search of the open database's FILE_TABLE keys: "*" matches any run of characters, every other
  // character only itself (ASCII letters in either case). Rows come in key order; at the end
  // `error` gets "No Records".
  bool findFirst(const QString& searchPattern, QString* itemPath, QString* lstModifiedDate, QString* size,
                 bool* fileTypeFlag, bool shouldEncrypt, QString* error = nullptr);
  bool findNext(const QString& searchPattern, QString* itemPath, QString* lstModifiedDate, QString* size,
                bool* fileTypeFlag, bool shouldEncrypt, QString* error = nullptr);

  // Sum of FILE_SIZE over the rows below folder key `folderPath` (keys beginning with
  // folderPath + "\", or with folderPath itself when it ends in "\") in <folder>/<mainDBName>.kv;
  // `filesCount` receives their number. An empty folderPath is the whole account.
  double getFolderSize(const QString& folder, const QString& folderPath, qint64* filesCount, const QString& mainDBName,
                       bool shouldEncrypt, QString* error = nullptr);
  // Sum of FILE_SIZE over the whole master <masterDBPath>/<mainDBName>.kv.
  double usedQuotaForUser(const QString& user, const QString& masterDBPath, const QString& mainDBName,
                          const QString& rootPath, bool shouldEncrypt, QString* error = nullptr);

  bool beginTransaction();
  bool commitTransaction();
  std::unique_ptr<FMResultSet> performQuery(const QString& sql, const QVariantList& arguments = {});
  bool performUpdate(const QString& sql, const QVariantList& arguments = {});
  int intForQuery(const QString& sql, const QVariantList& arguments = {});
  double doubleForQuery(const QString& sql, const QVariantList& arguments = {});
  QString lastErrorMessage() const;
  bool isGoodConnection();
  FMDatabase* dataBaseHandle() const { return database_.get(); }

  // Merges every finished per-run file below `folder` (subfolders included) into
  // <folder>/<mainDBName>.kv, oldest first, and deletes each file whose rows were committed or
  // that was merged before. A file that cannot be opened or read is renamed to
  // "<name>.kvt.unmerged", traced, and the merge goes on with the next; when the master cannot be
  // written, the file and every newer one wait for the next merge. True when at least one
  // finished file was found. Subfolders named in `skipFolders` (and what they hold) are passed
  // over: they hold other merges' private copies.
  bool cleanupDatabaseAtPath(const QString& folder, const QString& mainDBName, QString* error = nullptr,
                             const QStringList& skipFolders = {});
  // Merges one per-run file into the master of `masterDBPath`; true when its rows were committed
  // (the file itself is left in place).
  bool mergeDatabase(const QString& perRunFile, const QString& masterDBPath, const QString& mainDBName,
                     QString* error = nullptr);
  // The merge proper, with the per-run file open as this wrapper's connection.
  bool updateMasterDatabaseWorker(const QString& masterDBPath, const QString& mainDBName, QString* error = nullptr);
  bool updateMasterDatabase(const QString& masterDBPath, const QString& mainDBName, QString* error = nullptr);

  // Key scrambling: every UTF-16 unit but "\", "/" and "'" moves up (down) by 63, modulo 2^16.
  static QString encryptPath(const QString& path);
  static QString decryptPath(const QString& path);

  const QString& tempFilePath() const { return tempFilePath_; }

  // The advisory lock a writer holds on its per-run file from its creation until
  // unInitializeDatabase (or the writer's end, a crash included): an exclusive flock on the file.
  // takePerRunLock answers a descriptor holding that lock (release it with releasePerRunLock),
  // or -1 when a live writer holds the file or it cannot be opened.
  static int takePerRunLock(const QString& perRunFile);
  static void releasePerRunLock(int lock);

  // Makes `perRunFile` (a ".kvt.progress" file no writer holds) ready for the merge: checks it
  // (PRAGMA quick_check), lets `replay` write into it (rows a journal kept), and renames it to
  // ".kvt". A damaged file is renamed to ".corrupt" instead. A replay that answers false (its
  // rows could not be written: a full disk) leaves the file as it is, for a later try. The new
  // path, or empty when the file could not be taken or was left.
  static QString finishAbandonedPerRunFile(const QString& perRunFile,
                                           const std::function<bool(VPDatabaseWrapper&)>& replay,
                                           QString* error = nullptr);

 private:
  enum class MergeResult { Committed, AlreadyMerged, NotCommitted, Unreadable };
  MergeResult mergeFile(const QString& perRunFile, const QString& masterDBPath, const QString& mainDBName,
                        QString* error);
  MergeResult mergeIntoMaster(const QString& masterDBPath, const QString& mainDBName, QString* error);
  void dropDatabase();
  bool openConnection(const QString& path, QString* error);
  // Whether the open connection is the current per-run file.
  bool writingPerRunFile() const;
  // Turns the run failed after a write failed with the connection's last error.
  void failRun();
  bool refuseFailedRun(QString* error) const;
  void trace(const QString& message) const;
  // Renames `from` to "<stem><extension>", or "<stem> N<extension>" when that is taken, never
  // replacing a file; the new path, or empty when the rename failed.
  static QString moveAside(const QString& from, const QString& stem, const QString& extension);

  std::function<void(const QString&)> trace_;
  QString runFailure_;  // null while the run's writes succeed
  QVariantList row_;    // the values of one per-run row, reused row after row

  std::unique_ptr<FMDatabase> database_;
  std::unique_ptr<FMResultSet> searchResultSet_;
  QString tempFilePath_;
  int runLock_ = -1;  // the per-run file's advisory lock while this wrapper writes it
};
