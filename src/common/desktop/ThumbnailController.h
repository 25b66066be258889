#pragma once
// Drives the thumbnails of one backup run: collects the images the run sent, makes their
// thumbnails when the run ends, uploads them in one transfer-tool run and removes the work
// folder. The end is reported to the owner on the main thread, where the owner may release the
// controller.
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

#include "common/desktop/ThumbnailGenerator.h"
#include "common/network/Backup.h"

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

  void setUserName(const QString& v) { userName_ = v; }
  void setPassword(const QString& v) { password_ = v; }
  void setServerIp(const QString& v) { serverIP_ = v; }
  void setPortStr(const QString& v) { port_ = v; }
  void setTavUser(bool v) { isTAVUser_ = v; }
  void setDefaultKeyFlag(bool v) { isDefaultKey_ = v; }
  void setPrivateKeyPath(const QString& v) { privateKeyPath_ = v; }
  void setExecutorPath(const QString& v) { exePath_ = v; }
  void setBackupDelegate(ThumbnailBackupHandler* d) { thumbnailBackupDelegate_ = d; }
  const QString& userName() const { return userName_; }
  const QString& password() const { return password_; }
  const QString& serverIp() const { return serverIP_; }
  const QString& portString() const { return port_; }
  bool isTAVUser() const { return isTAVUser_; }
  bool isDefaultKey() const { return isDefaultKey_; }
  const QString& privateKeyPath() const { return privateKeyPath_; }
  const QString& exePath() const { return exePath_; }

  // Uploads every file below `localFolder` to `accountFolder`. Nothing happens (no call-backs)
  // when either is empty or the local folder is missing.
  void backupFolder(const QString& localFolder, const QString& accountFolder);
  static bool isDirectory(const QString& path);
  int attempts() const { return attempts_; }

  void operationState(int) override {}

 private:
  void backupImageList(const QString& listFile, const QString& accountFolder, const QString& localFolder);

  QString userName_, password_, serverIP_, port_, privateKeyPath_, exePath_;
  bool isTAVUser_ = false, isDefaultKey_ = true;
  ThumbnailBackupHandler* thumbnailBackupDelegate_ = nullptr;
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
  void setUserDetails(const QVariantMap& details) { userDetails_ = details; }
  // Gives the controller and its generator a new work folder, made empty.
  void initialiseWithSetDestinationFolder(const QString& folder);
  void initialiseThumbnailGenerator();

  // Offers one backed-up file; images are kept for the thumbnails.
  void checkAndConstructSourceFiles(const QString& path);
  // Makes the thumbnails and uploads them on a worker thread.
  void generateAndBackupThumbnails();

  ThumbnailGenerator& generator() { return *thumbnailGenerator_; }
  const QString& destinationFolder() const { return destinationFolder_; }

  void didThumbnailGeneratorStarted(ThumbnailGenerator*) override {}
  void didThumbnailGeneratorFinished(ThumbnailGenerator* generator) override;
  void didThumbnailBackupStarted(ThumbnailBackupManager*) override {}
  void didThumbnailBackupFinished(ThumbnailBackupManager* manager) override;

 private:
  void recreateFolder();

  std::unique_ptr<ThumbnailGenerator> thumbnailGenerator_;
  QVariantMap userDetails_;
  QString destinationFolder_;
  ThumbnailControllerHandler* delegate_ = nullptr;
  bool finishReported_ = false;  // touched by the worker thread only
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
