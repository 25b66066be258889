#pragma once
// The report record an interactive backup or restore leaves in the account's log folder on the
// server, the record of other operations (Move to Original, rename, deletions from the local
// database), the extended attributes of Time Machine databases that were part of a run, and the
// clean-up of run folders and plain key files.
//
// A run reports once (startRun arms it; the first sendNotificationReports uploads, later ones of
// the same run build the record and upload nothing). The record goes through the process's
// OnlineLogController (which uploads on its own thread) into "<RootUserFolder>/SessionUpload/
// <machine folder>/" and "/backup_restore_logs_do_not_delete/<machine folder>/"; every value in it
// is escaped for XML, so a computer name with "&" or "<" still gives a record the service reads.
// Main thread (sessionLogsUploadWithOperationsDetails: its caller's thread).
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace runs {

class RunReports {
 public:
  // The signed-in account and the uploader's settings.
  struct Account {
    QString userName;   // the brand's account name (vudizuvUserName_), in the record
    QString loginName;  // the transfer account (guserName_)
    QString password;
    QString server;
    QString executorPath;
    bool tav = false;
    bool defaultKey = true;
    QString keyPath;         // the plain key file of a private-key account
    QString rootUserFolder;  // application file RootUserFolder of the account
    QString userFolder;      // application file UserFolder (the Time Machine work folder's parent)
    // The machine folder: the multiple-Mac folder from its file when set, else the folder-name
    // rule applied to the computer name.
    std::optional<QString> multipleMacFolder;
    std::function<QString(const QString& computerName)> remoteFolderName;
  };

  // What one report tells of its run.
  struct Run {
    bool restore = false;
    int total = 0, success = 0, failure = 0;
    QDateTime start;              // invalid: now
    bool quotaExceeded = false;   // isQuotaExceeded
    bool stoppedAtQuota = false;  // bNoBackup2GBLimit
    QStringList backupItems;      // the dropped items of a drop backup, else the backup set
    QStringList restoreItems;     // the restored remote paths
    QString restoreFolder;        // where they were restored
    QString destinationPath;      // the run's remote destination folder
  };

  Account& account() { return account_; }
  // A run starts: its first report uploads.
  void startRun() { xattrOnce_ = true; }
  bool isReportPending() const { return xattrOnce_; }

  // The end report; true when it uploaded (the first of the run). After a backup it saves the
  // Time Machine attributes, after a restore it puts them back.
  bool sendNotificationReports(const QString& message, const Run& run);
  // The record of another operation, from the uploader's session record (status, start time).
  void sessionLogsUploadWithOperationsDetails(const QString& opType);

  // The record of a run, and its parts (pure).
  static QString runRecord(const QString& message, const Run& run, const QString& userName, const QString& computerName,
                           const QString& lpath, const QDateTime& now);
  static QString statusForMessage(const QString& message, int grade);
  // The machine folder without a trailing "_MAC".
  QString machineFolder(const QString& computerName) const;

  void backupXattributes(const Run& run);
  void searchXattributesIn(const QStringList& remotePaths, const QString& restoreFolder);
  void restoreXattributes(const QString& folder, const QString& restoreFolder);

  // The clean-up files. The account's run folder ("Interactive") also holds the daemon's source
  // and request lists and the pause and throttle files that every program's tools read: only the
  // files this program's runs name (interactiveRunPaths) are removed, and the folder when empty.
  // The run files of `account`'s interactive runs.
  static void deleteProcessFileList(const QString& account);
  // Every account's interactive run files, and this account's plain key files.
  static void deleteProcessFilesForAllAccounts(const QString& account);
  // Removes the "_k.txt" files directly in `folder`, except copies of this program a command
  // still holds.
  static void deleteAllTempFiles(const QString& folder);
  // Moves an old "KVKey.txt" to the stored key's name in the account's root folder, and beside
  // the key file EncKeyPath to EncKeyPath.
  static void moveEncDetailsForUser(const QString& account);

 private:
  void configureUploaders();
  void upload(const QString& record, const QString& computerName, bool writeTime, const QDateTime& now);

  Account account_;
  bool xattrOnce_ = false;
};

}  // namespace runs
