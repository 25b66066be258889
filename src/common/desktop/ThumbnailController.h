#pragma once
// Drives the thumbnails of one backup run: collects the images the run sent, makes their
// thumbnails when the run ends, uploads them in one transfer-tool run and removes the work
// folder. The end is reported to the owner on the main thread, where the owner may release the
// controller.
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

#include "common/network/Backup.h"
#include "common/desktop/ThumbnailGenerator.h"

class ThumbnailBackupManager;
class ThumbnailController;

class ThumbnailBackupHandler {
 public:
  virtual ~ThumbnailBackupHandler() = default;
  virtual void didThumbnailBackupStarted(ThumbnailBackupManager* manager) = 0;
  virtual void didThumbnailBackupFinished(ThumbnailBackupManager* manager) = 0;
};

class ThumbnailControllerHandler {
 public:
  virtual ~ThumbnailControllerHandler() = default;
  virtual void didThumbnailOperationFinished(ThumbnailController* controller) = 0;
};

// Uploads a folder of made thumbnails with the upload runner, up to five attempts.
class ThumbnailBackupManager : public StateUpdater {
 public:
  static constexpr int kAttempts = 5;

  void SetUserName(const QString& v) { mUserName = v; }
  void SetPassword(const QString& v) { mPassword = v; }
  void SetServerIP(const QString& v) { mServerIP = v; }
  void SetPortStr(const QString& v) { mPort = v; }
  void SetTAVUser(bool v) { mIsTAVUser = v; }
  void SetDefaultKeyFlag(bool v) { mIsDefaultKey = v; }
  void SetPrivateKeyPath(const QString& v) { mPrivateKeyPath = v; }
  void SetExecutorPath(const QString& v) { mExePath = v; }
  void setBackupDelegate(ThumbnailBackupHandler* d) { thumbnailBackupDelegate = d; }
  const QString& UserName() const { return mUserName; }
  const QString& Password() const { return mPassword; }
  const QString& ServerIP() const { return mServerIP; }
  const QString& portString() const { return mPort; }
  bool isTAVUser() const { return mIsTAVUser; }
  bool isDefaultKey() const { return mIsDefaultKey; }
  const QString& privateKeyPath() const { return mPrivateKeyPath; }
  const QString& exePath() const { return mExePath; }

  // Uploads every file below `localFolder` to `accountFolder`. Nothing happens (no call-backs)
  // when either is empty or the local folder is missing.
  void backupFolder(const QString& localFolder, const QString& accountFolder);
  static bool isDirectory(const QString& path);
  int attempts() const { return attempts_; }

  void OperationState(int) override {}

 private:
  void backupImageList(const QString& listFile, const QString& accountFolder, const QString& localFolder);

  QString mUserName, mPassword, mServerIP, mPort, mPrivateKeyPath, mExePath;
  bool mIsTAVUser = false, mIsDefaultKey = true;
  ThumbnailBackupHandler* thumbnailBackupDelegate = nullptr;
  int attempts_ = 0;
};

class ThumbnailController : public Thumbnailhandler, public ThumbnailBackupHandler {
 public:
  // Account details keys: "username", "password", "server", "port" (a whole port option),
  // "isTAVUser", "isDefaultKey", "privateKeyPath", "ExePath", "destination" (the account folder
  // under which the thumbnails go, without its leading "/").
  ThumbnailController(const QString& destinationFolder, const QVariantMap& userDetails);
  ThumbnailController();
  ~ThumbnailController() override;

  void setDelegate(ThumbnailControllerHandler* delegate) { delegate_ = delegate; }
  void setUserDetais(const QVariantMap& details) { mUserDetails = details; }
  // Gives the controller and its generator a new work folder, made empty.
  void initialiseWithsetDestinationFolder(const QString& folder);
  void initialiseThumbnailGenerator();

  // Offers one backed-up file; images are kept for the thumbnails.
  void checkAndConstructSourceFiles(const QString& path);
  // Makes the thumbnails and uploads them on a worker thread.
  void generateAndBackupThumbnails();

  ThumbnailGenerator& generator() { return *mThumbnailGenerator; }
  const QString& destinationFolder() const { return mDestinationFolder; }

  void didThumbnailGeneratorStarted(ThumbnailGenerator*) override {}
  void didThumbnailGeneratorFinished(ThumbnailGenerator* generator) override;
  void didThumbnailBackupStarted(ThumbnailBackupManager*) override {}
  void didThumbnailBackupFinished(ThumbnailBackupManager* manager) override;

 private:
  void recreateFolder();

  std::unique_ptr<ThumbnailGenerator> mThumbnailGenerator;
  QVariantMap mUserDetails;
  QString mDestinationFolder;
  ThumbnailControllerHandler* delegate_ = nullptr;
  bool finishReported_ = false;  // touched by the worker thread only
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
