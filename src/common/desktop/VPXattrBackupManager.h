#pragma once
// Saves the extended attributes of a Time Machine folder's top two levels into small hidden
// property lists, puts them back after a restore, and hands the lists to the upload.
//
//   "<output>/.__<item>.vpxlist"  one per item E directly inside the folder: a dictionary from
//                                 item name to attribute set, holding E's own set under E and the
//                                 set of every entry directly inside E under that entry's name
//   "<output>/source.txt"         the names of the list files, one a line, no final line break
//   "<output>/error.rtf"          the upload's error file, emptied before each attempt
//
// Each upload attempt runs the transfer tool through the upload runner (common/network/Backup.h); tests
// may put another attempt in its place with setUploadAttempt (0 on success).
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>

// Everything one upload attempt of the list files needs.
struct VPXattrUploadRequest {
  QString executorPath, userName, password, portStr, serverIP;
  QString errorFile;     // "<output>/error.rtf"
  QString localFolder;   // the output folder followed by "/"
  QString remoteFolder;  // the destination on the account
  QString sourceFile;    // "<output>/source.txt": what to send
  bool useTunnel = false;
  bool isTAVUser = false, isDefaultKey = false;
  QString privateKeyPath;
  bool writeUploadLog = false;
};

class VPXattrBackupManager {
 public:
  static VPXattrBackupManager& sharedVpXattrBackupManager();

  void setUserName(const QString& value);
  QString userName() const;
  void setPassword(const QString& value);
  QString password() const;
  void setServerIp(const QString& value);
  QString serverIp() const;
  void setTavUser(bool value);
  bool isTAVUser() const;
  void setDefaultKeyFlag(bool value);
  bool isDefaultKey() const;
  void setPrivateKeyPath(const QString& value);
  QString privateKeyPath() const;
  void setPortStr(const QString& value);
  QString portString() const;
  void setExecutorPath(const QString& value);
  QString exePath() const;

  // Writes one list file per item of `timeMachineFolder` into `outputFolder` (links not
  // followed). Attributes whose names are not UTF-8 cannot be held by a list file: they are left
  // out and traced. False when a list file could not be written.
  bool storeXattributesForTimeMachine(const QString& timeMachineFolder, const QString& outputFolder);
  // Puts the saved attributes back on the items of `folder` from the list files beside them.
  // A list file is deleted once its attributes were applied (names the file system refuses are
  // skipped and traced); one that cannot be read or applied stays for a later attempt.
  void resetXattributesForTimeMachine(const QString& folder);

  // Writes the upload list of `outputFolder` and starts the upload to `destination` on a thread
  // of its own; returns at once.
  void backupFile(const QString& outputFolder, const QString& destination);
  // The upload thread's body: "BACKUP_SOURCE_FILE", "DESTINATION_PATH", "RELATIVE_PATH". At
  // most kUploadAttempts attempts, until one answers 0.
  void backupXattributeList(const QVariantMap& info);

  using UploadAttempt = std::function<int(const VPXattrUploadRequest&)>;
  // An empty attempt restores the upload runner.
  void setUploadAttempt(UploadAttempt attempt);
  // One attempt through the upload runner: 0 when the tool exited 0 and wrote no error text.
  static int uploadWithTransferTool(const VPXattrUploadRequest& request);

  static constexpr int kUploadAttempts = 5;
  static QString listFileName(const QString& itemName);  // ".__<item>.vpxlist"

 private:
  VPXattrBackupManager() = default;

  mutable std::mutex mutex_;
  QString userName_, password_, serverIP_, privateKeyPath_, portStr_, executorPath_;
  bool isTAVuser_ = false, isDefaultKey_ = false;
  UploadAttempt uploadAttempt_;
};
