#pragma once
// The record of the operation that is running, kept once per process, and the writer of its two
// kinds of files: the operation's plain-text message file, and the day's XML file of session
// records, which is uploaded whole to the account after each operation (into
// "backup_restore_logs_do_not_delete") so the service's web site can show the history.
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <thread>

#include "common/network/Backup.h"

class OnlineLogController : public StateUpdater {
 public:
  static OnlineLogController& sharedOnlineLogController();
  ~OnlineLogController() override;

  void setUserName(const QString& v) { userName_ = v; }
  void setPassword(const QString& v) { password_ = v; }
  void setServerIp(const QString& v) { serverIP_ = v; }
  void setPort(const QString& v) { port_ = v; }
  void setExecuterPath(const QString& v) { executerPath_ = v; }
  void setTavUser(bool v) { isTAVuser_ = v; }
  void setDefaultKeyFlag(bool v) { isDefaultKey_ = v; }
  void setPrivateKeyPath(const QString& v) { privateKeyPath_ = v; }
  void setSessionPath(const QString& v) { sessionPath_ = v; }
  void setOperationStartTime(const QString& v) { operationStartTime_ = v; }
  void setOperationStatus(const QString& v) { operationStatus_ = v; }
  void setOperationSessionFile(const QString& v) { operationSessionFile_ = v; }
  void setTempSessionFilelocation(const QString& v) { tempSessionFilelocation_ = v; }
  void setBackupFileLocation(const QString& v) { backupFileLocation_ = v; }
  void setServerPath(const QString& v) { serverPath_ = v; }
  void setSingleSessionFilePerDay(bool v) { singleSessionLog_ = v; }

  const QString& userName() const { return userName_; }
  const QString& password() const { return password_; }
  const QString& serverIp() const { return serverIP_; }
  const QString& port() const { return port_; }
  const QString& executerPath() const { return executerPath_; }
  bool isTAVUser() const { return isTAVuser_; }
  bool isDefaultKey() const { return isDefaultKey_; }
  const QString& privateKeyPath() const { return privateKeyPath_; }
  const QString& sessionPath() const { return sessionPath_; }
  const QString& operationStartTime() const { return operationStartTime_; }
  const QString& operationStatus() const { return operationStatus_; }
  const QString& operationSessionFile() const { return operationSessionFile_; }
  const QString& tempSessionFilelocation() const { return tempSessionFilelocation_; }
  const QString& backupFileLocation() const { return backupFileLocation_; }
  const QString& serverPath() const { return serverPath_; }
  bool isSingleSessionFilePerDay() const { return singleSessionLog_; }
  int state() const { return state_; }

  // Appends one line ("\r\n"-ended) to the operation's message file, creating the file (in the
  // session folder, owner-only) on the first message. Without a session folder the message is
  // dropped.
  void appendOperationMessage(const QString& text);

  // The name of the day's record file in `folder`. Files of other days are deleted, except
  // "BackupTime.txt".
  static QString sessionFile(const QString& folder);

  // One session record, every value escaped for XML. `lpath` is the message file's name or
  // "No File"; `content` lines are joined with "!!!" by the caller.
  static QString sessionRecord(const QString& dateTime, const QString& userName, const QString& status,
                               const QString& content, const QString& operationType, const QString& lpath);

  // Appends `record` (when given) to the day's file in `localFolder` and uploads the file, with
  // the message file if one is set, to `remoteFolder` on a thread of its own. When `localFolder`
  // has no room for the upload's files (a full disk), they are put together in the system's
  // temporary space instead, so the record goes up all the same.
  void appendMessageSessionUpload(const QString& record, const QString& localFolder, const QString& remoteFolder);
  // Uploads, on a thread of its own, the files that the list file "Seesion file" names (lines
  // relative to the local folder "Relative Path") to the remote folder "Server Path", with the
  // account fields set above.
  void backupSessionFile(const QVariantMap& details);
  // Waits for an upload started by appendMessageSessionUpload or backupSessionFile to end.
  void waitForUpload();
  // Whether an upload is running now. The service refuses deletions of an account while an
  // upload to it runs, so work that deletes waits for this to turn false.
  bool isUploading() const { return uploading_.load(); }

  void operationState(int state) override;

 private:
  OnlineLogController() = default;
  // What one upload needs, copied when it starts, so callers may change the fields meanwhile.
  struct UploadJob {
    QString listFile, serverPath, relativePath;
    QString executerPath, userName, password, serverIP;
    bool isTAVUser = false, isDefaultKey = true;
    QString privateKeyPath;  // the account's stored key, for a private-key account
  };
  void backupSessionFile(const UploadJob& job);
  // Starts `job` on the uploader thread; the caller holds uploadMutex_ and has joined the last one.
  void startUpload(const UploadJob& job);
  void joinUploader();
  // Writes an upload's files: the day's `records` as `name` under `temp`/`remoteLast`, the
  // message file moved beside it, and the list of both in `listFile`. False when one could not
  // be written.
  // `unsent` are the logs of earlier uploads that failed, by their place below `temp`, listed too.
  bool stageUpload(const QString& temp, const QString& remoteLast, const QString& name, const QByteArray& records,
                   const QString& listFile, const QMap<QString, QString>& unsent);

  QString backupFileLocation_, tempSessionFilelocation_, serverPath_;
  int counter_ = 0;
  QString userName_, password_, serverIP_, executerPath_, port_, sessionPath_, operationSessionFile_;
  int state_ = 0;
  bool isTAVuser_ = false, isDefaultKey_ = true;
  QString privateKeyPath_, operationStartTime_, operationStatus_;
  bool singleSessionLog_ = false;
  QString uploadFolder_;        // the temporary folder of the upload in progress
  bool scratchUpload_ = false;  // uploadFolder_ is in the system's temporary space
  // Folders of earlier failed uploads whose logs the upload in progress carries: they go once it
  // succeeds.
  QStringList carriedFolders_;
  // The time in the name of the last message file begun: no two get the same name.
  QDateTime lastMessageFileTime_;
  // The daemon starts uploads from two threads (a run's end on the main thread, the database
  // upkeep on its own): starting and joining the uploader happen under this lock.
  QMutex uploadMutex_;
  std::thread uploader_;
  std::atomic<bool> uploading_{false};
};
