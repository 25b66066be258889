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
#include <functional>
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
  bool isSingleSessionFilePerDay() const { return singleSessionLog_; }
  int state() const { return state_; }

  // Appends one line ("\r\n"-ended) to the operation's message file, creating the file (in the
  // session folder, owner-only) on the first message. Without a session folder the message is
  // dropped. The file's name is the second its first line is written, claimed in a folder beside
  // the session folder that every program of the account uses (".log-names"), so no two
  // operations, of this program or another, upload a log of one name.
  void appendOperationMessage(const QString& text);

  // The name of the day's record file in `folder`. Record files of other days are deleted; the
  // folder's other files stay.
  static QString sessionFile(const QString& folder);

  // One session record, every value escaped for XML. `lpath` is the message file's name or
  // "No File"; `content` lines are joined with "!!!" by the caller.
  static QString sessionRecord(const QString& dateTime, const QString& userName, const QString& status,
                               const QString& content, const QString& operationType, const QString& lpath);

  // Appends `record` (when given) to the day's file in `localFolder` and uploads the file, with
  // the operation's message file if one is set, to `remoteFolder` on a thread of its own; the next
  // operation begins a message file of its own. The programs of an account share `localFolder`:
  // an upload holds its lock file (".upload-lock") from the append until its end, so the day file
  // each upload sends holds every record an upload before it sent; it stages its files in a
  // folder of its own, named for this program, and carries only this program's failed uploads.
  // When `localFolder` has no room for the upload's files (a full disk), they are put together in
  // the system's temporary space instead, so the record goes up all the same.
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
  // What a record's upload adds: where it is staged and what it sends.
  struct RecordUpload {
    QString localFolder, remoteFolder;
    QString dayFileName;      // the day's record file in localFolder
    QByteArray unkeptRecord;  // the record, when the day file could not take it
    QString messageFile;      // the operation's message file, or empty
  };
  void backupSessionFile(const UploadJob& job);
  // On the uploader thread: under the local folder's lock, stages the day file, the message file
  // and the logs of this program's failed uploads, and uploads them.
  void uploadRecord(const RecordUpload& upload, UploadJob job);
  // Starts `work` on the uploader thread; the caller holds uploadMutex_ and has joined the last one.
  void startUpload(std::function<void()> work);
  void joinUploader();
  // Writes an upload's files: the day's `records` as `name` under `temp`/`remoteLast`, the
  // message file `messageFile` moved beside it, and the list of them in `listFile`. False when
  // one could not be written.
  // `unsent` are the logs of earlier uploads that failed, by their place below `temp`, listed too.
  static bool stageUpload(const QString& temp, const QString& remoteLast, const QString& name,
                          const QByteArray& records, const QString& listFile, const QString& messageFile,
                          const QMap<QString, QString>& unsent);
  // A free name for a message file begun at `at` in `folder`: the first second from `at` on that
  // no operation has claimed.
  QString claimMessageFileName(const QString& folder, QDateTime at);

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
