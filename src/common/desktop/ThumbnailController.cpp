#include "common/desktop/ThumbnailController.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "platform/FileSystem.h"
#include "platform/MainThread.h"

// --- upload ---------------------------------------------------------------------------------

bool ThumbnailBackupManager::isDirectory(const QString& path) { return QFileInfo(path).isDir(); }

void ThumbnailBackupManager::backupFolder(const QString& localFolder, const QString& accountFolder) {
  if (localFolder.isEmpty() || accountFolder.isEmpty() || !isDirectory(localFolder)) return;
  if (thumbnailBackupDelegate) thumbnailBackupDelegate->didThumbnailBackupStarted(this);
  QStringList entries;
  const QDir root(localFolder);
  QDirIterator it(localFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) entries.append(QLatin1Char('/') + root.relativeFilePath(it.next()));
  entries.sort();
  if (!entries.isEmpty()) {
    const QString listFile = localFolder + QStringLiteral("/source.txt");
    if (platform::writeFileAtomically(listFile, entries.join(QLatin1Char('\n')).toUtf8()))
      backupImageList(listFile, accountFolder, localFolder);
  }
  if (thumbnailBackupDelegate) thumbnailBackupDelegate->didThumbnailBackupFinished(this);
}

void ThumbnailBackupManager::backupImageList(const QString& listFile, const QString& accountFolder,
                                             const QString& localFolder) {
  for (attempts_ = 1; attempts_ <= kAttempts; ++attempts_) {
    const QString errorFile = localFolder + QStringLiteral("/error.rtf");
    platform::writeFileAtomically(errorFile, QByteArray());
    Backup upload(mExePath, mUserName, mPassword, mPort, mServerIP, errorFile,
                  localFolder + QLatin1Char('/'), accountFolder, false, mIsTAVUser, mIsDefaultKey);
    upload.SetDelegate(this);
    upload.setUploadLogFlag(false);
    upload.setThumbnailUploadFlag(true);
    if (upload.BackupData(listFile) == 0) return;
  }
  attempts_ = kAttempts;
}

// --- controller -----------------------------------------------------------------------------

ThumbnailController::ThumbnailController()
    : mThumbnailGenerator(std::make_unique<ThumbnailGenerator>(QSize(800, 800), QSize(150, 150))) {
  mThumbnailGenerator->setThumbnailDelegate(this);
}

ThumbnailController::ThumbnailController(const QString& destinationFolder, const QVariantMap& userDetails)
    : ThumbnailController() {
  mUserDetails = userDetails;
  initialiseWithsetDestinationFolder(destinationFolder);
}

ThumbnailController::~ThumbnailController() {
  alive_->store(false);
  mThumbnailGenerator.reset();  // waits for a generation still running
}

void ThumbnailController::recreateFolder() {
  if (mDestinationFolder.isEmpty()) return;  // an empty path would name the current folder
  QDir(mDestinationFolder).removeRecursively();
  platform::makeDirectories(mDestinationFolder);
}

void ThumbnailController::initialiseWithsetDestinationFolder(const QString& folder) {
  mDestinationFolder = folder;
  initialiseThumbnailGenerator();
  recreateFolder();
}

void ThumbnailController::initialiseThumbnailGenerator() {
  mThumbnailGenerator->setDestinationFolder(mDestinationFolder);
}

void ThumbnailController::checkAndConstructSourceFiles(const QString& path) {
  mThumbnailGenerator->saveSourceFilesList(path);
}

void ThumbnailController::generateAndBackupThumbnails() { mThumbnailGenerator->generateThumbnails(); }

void ThumbnailController::didThumbnailGeneratorFinished(ThumbnailGenerator*) {
  ThumbnailBackupManager manager;
  manager.setBackupDelegate(this);
  manager.SetUserName(mUserDetails.value(QStringLiteral("username")).toString());
  manager.SetPassword(mUserDetails.value(QStringLiteral("password")).toString());
  manager.SetServerIP(mUserDetails.value(QStringLiteral("server")).toString());
  manager.SetPortStr(mUserDetails.value(QStringLiteral("port")).toString());
  manager.SetTAVUser(mUserDetails.value(QStringLiteral("isTAVUser")).toBool());
  manager.SetDefaultKeyFlag(mUserDetails.value(QStringLiteral("isDefaultKey")).toBool());
  manager.SetPrivateKeyPath(mUserDetails.value(QStringLiteral("privateKeyPath")).toString());
  manager.SetExecutorPath(mUserDetails.value(QStringLiteral("ExePath")).toString());
  const QString destination = mUserDetails.value(QStringLiteral("destination")).toString();
  finishReported_ = false;
  manager.backupFolder(mDestinationFolder, QLatin1Char('/') + destination);
  // A missing folder or account folder produces no call-back: end the operation all the same,
  // so the work folder goes and the owner hears of it.
  if (!finishReported_) didThumbnailBackupFinished(&manager);
}

void ThumbnailController::didThumbnailBackupFinished(ThumbnailBackupManager*) {
  finishReported_ = true;
  if (!mDestinationFolder.isEmpty()) QDir(mDestinationFolder).removeRecursively();
  ThumbnailControllerHandler* delegate = delegate_;
  if (!delegate) return;
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  platform::runOnMainThread([this, delegate, alive] {
    if (alive->load()) delegate->didThumbnailOperationFinished(this);
  });
}
