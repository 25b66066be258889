#pragma once
// The record of the operation that is running, kept once per process, and the writer of its two
// kinds of files: the operation's plain-text message file, and the day's XML file of session
// records, which is uploaded whole to the account after each operation (into
// "backup_restore_logs_do_not_delete") so the service's web site can show the history.
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <thread>

#include "common/network/Backup.h"

class OnlineLogController : public StateUpdater {
 public:
  static OnlineLogController& SharedOnlineLogController();
  ~OnlineLogController() override;

  void SetUserName(const QString& v) { mUserName = v; }
  void SetPassword(const QString& v) { mPassword = v; }
  void SetServerIP(const QString& v) { mServerIP = v; }
  void SetPort(const QString& v) { mPort = v; }
  void SetExecuterPath(const QString& v) { mExecuterPath = v; }
  void SetTAVUser(bool v) { mIsTAVuser = v; }
  void SetDefaultKeyFlag(bool v) { mIsDefaultKey = v; }
  void SetPrivateKeyPath(const QString& v) { mPrivateKeyPath = v; }
  void SetSessionPath(const QString& v) { mSessionPath = v; }
  void setOperationStartTime(const QString& v) { mOperationStartTime = v; }
  void setOperationStatus(const QString& v) { mOperationStatus = v; }
  void SetOperationSessionFile(const QString& v) { mOperationSessionFile = v; }
  void SetTempSessionFilelocation(const QString& v) { mTempSessionFilelocation = v; }
  void SetBackupFileLocation(const QString& v) { mBackupFileLocation = v; }
  void SetServerPath(const QString& v) { mServerPath = v; }
  void setSingleSessionFilePerDay(bool v) { mSingleSessionLog = v; }

  const QString& UserName() const { return mUserName; }
  const QString& Password() const { return mPassword; }
  const QString& ServerIP() const { return mServerIP; }
  const QString& Port() const { return mPort; }
  const QString& ExecuterPath() const { return mExecuterPath; }
  bool isTAVUser() const { return mIsTAVuser; }
  bool isDefaultKey() const { return mIsDefaultKey; }
  const QString& PrivateKeyPath() const { return mPrivateKeyPath; }
  const QString& SessionPath() const { return mSessionPath; }
  const QString& operationStartTime() const { return mOperationStartTime; }
  const QString& operationStatus() const { return mOperationStatus; }
  const QString& OperationSessionFile() const { return mOperationSessionFile; }
  const QString& TempSessionFilelocation() const { return mTempSessionFilelocation; }
  const QString& BackupFileLocation() const { return mBackupFileLocation; }
  const QString& ServerPath() const { return mServerPath; }
  bool isSingleSessionFilePerDay() const { return mSingleSessionLog; }
  int state() const { return mState; }

  // Appends one line ("\r\n"-ended) to the operation's message file, creating the file (in the
  // session folder, owner-only) on the first message. Without a session folder the message is
  // dropped.
  void AppendOperationMessage(const QString& text);

  // The name of the day's record file in `folder`. Files of other days are deleted, except
  // "BackupTime.txt".
  static QString SessionFile(const QString& folder);

  // One session record, every value escaped for XML. `lpath` is the message file's name or
  // "No File"; `content` lines are joined with "!!!" by the caller.
  static QString sessionRecord(const QString& dateTime, const QString& userName,
                               const QString& status, const QString& content,
                               const QString& operationType, const QString& lpath);

  // Appends `record` (when given) to the day's file in `localFolder` and uploads the file, with
  // the message file if one is set, to `remoteFolder` on a thread of its own.
  void AppendMessageSessionUpload(const QString& record, const QString& localFolder,
                                  const QString& remoteFolder);
  // Uploads, on a thread of its own, the files that the list file "Seesion file" names (lines
  // relative to the local folder "Relative Path") to the remote folder "Server Path", with the
  // account fields set above.
  void backupSessionFile(const QVariantMap& details);
  // Waits for an upload started by AppendMessageSessionUpload or backupSessionFile to end.
  void waitForUpload();

  void OperationState(int state) override;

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

  QString mBackupFileLocation, mTempSessionFilelocation, mServerPath;
  int mCounter = 0;
  QString mUserName, mPassword, mServerIP, mExecuterPath, mPort, mSessionPath,
      mOperationSessionFile;
  int mState = 0;
  bool mIsTAVuser = false, mIsDefaultKey = true;
  QString mPrivateKeyPath, mOperationStartTime, mOperationStatus;
  bool mSingleSessionLog = false;
  QString uploadFolder_;  // the temporary folder of the upload in progress
  std::thread uploader_;
};
