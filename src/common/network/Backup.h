#pragma once
// Uploads a prepared set of small files (session records and message logs, thumbnails,
// attribute lists) to the account with one synchronous run of the transfer tool. The command
// line depends on the account kind; the password travels in the tool's own environment; a TAV
// account with a private key gets a plain copy of its key for the run only. Each run is stopped
// only by a cancel file of its own: the runs' shared cancel request (a Cancel pressed in a backup
// or restore) belongs to their transfers, never to an upload that another run left going.
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class VPCommandExecuter;

// Told the outcome of an upload run by its error file: 1 when the file is empty, 0 otherwise.
class StateUpdater {
 public:
  virtual ~StateUpdater() = default;
  virtual void operationState(int state) = 0;
};

class Backup {
 public:
  // `executorPath` the tool; `port` a whole port option ("--port=443", TAV accounts);
  // `errorFile` the tool's error file; `backupSetPath` the local folder the list's lines are
  // relative to; `serverPath` the remote folder; `isSSL` a classic account through the local
  // tunnel. For a TAV account with a private key, the plain key copy is made here.
  Backup(const QString& executorPath, const QString& userName, const QString& password, const QString& port,
         const QString& serverIP, const QString& errorFile, const QString& backupSetPath, const QString& serverPath,
         bool isSSL, bool isTAVUser, bool isDefaultKey);
  ~Backup();
  Backup(const Backup&) = delete;
  Backup& operator=(const Backup&) = delete;

  void setUploadLogFlag(bool keep) { uploadFlag_ = keep; }
  bool shouldUploadLog() const { return uploadFlag_; }
  void setThumbnailUploadFlag(bool keep) { isThumbnail_ = keep; }
  bool isThumbnailBackup() const { return isThumbnail_; }
  void setDelegate(StateUpdater* delegate) { delegate_ = delegate; }
  void setProxySettingFilePath(const QString& path) { proxySettingFilePath_ = path; }
  const QString& privateKeyPath() const { return privateKeyPath_; }

  // Uploads the files named in `listFile` (lines relative to the local folder) to the remote
  // folder. 0 when the tool exited 0 and wrote no error text, -1 otherwise (also at once while
  // another run of this object goes on).
  int backupData(const QString& listFile);
  // The arguments backupData runs the tool with (without the executable).
  QStringList arguments(const QString& listFile) const;
  // The upload's own cancel file, beside its error file: "1" while it runs, never raised.
  QString cancelFile() const;
  // Runs the tool once with `arguments`; 0 or -1 as backupData. The plain key copy, if any, is
  // removed afterwards whatever the outcome. While a run goes on, another call answers -1 at
  // once and leaves the running one, its key copy included, alone.
  int runVptavCommand(const QStringList& arguments);

  // The plain key copy for a TAV account: the account's stored key unscrambled, written
  // owner-only into the owner-only account folder as ".<time stamp>_k.txt"; "" for a classic
  // account or when the account has no stored key.
  static QString pvtKeySessionFileForUser(const QString& account);
  // The same copy made from a given stored (scrambled) key file, in that file's folder.
  static QString pvtKeySessionFileFrom(const QString& storedKeyFile);
  // Takes the run's key from `storedKeyFile` (the signed-in account's scrambled key, which the
  // caller knows) instead of the account's key in the application folder; nothing for a classic
  // or default-key account, nor when `storedKeyFile` is empty.
  void usePrivateKeyFrom(const QString& storedKeyFile);
  static void deletePvtKeySessionFile(const QString& path);
  // The account's stored (scrambled) private key file.
  static QString storedPrivateKeyPath(const QString& account);

  // Ends the run at once (signal 9), from any thread, for a tool that does not obey its cancel
  // file: a running tool now, one being launched as soon as it runs.
  void kill();

  // Reads the error file and tells the delegate: 1 when it is empty, 0 otherwise.
  void onTaskCompletion();

 private:
  // The run itself, once the caller has claimed it (running_); releases the claim at its end.
  int runClaimed(const QStringList& arguments);

  QString port_, serverIP_, userName_, password_, backupSetPath_, errorFiles_, derivudExecutorPath_,
      proxySettingFilePath_, serverPath_;
  bool isUseSSL_, isTAVuser_, isDefaultKey_;
  // One for the object's life, so kill reaches it from any thread.
  std::unique_ptr<VPCommandExecuter> command_;
  QString privateKeyPath_;
  bool uploadFlag_ = true;
  bool isThumbnail_ = false;
  StateUpdater* delegate_ = nullptr;
  std::atomic<bool> running_{false};
};
