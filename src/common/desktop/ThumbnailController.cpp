/*
 * Generates thumbnails into a work folder, uploads that folder to the account, then deletes it and
 * tells the owner. The generator's finish call-back starts the upload, and the upload's finish
 * call-back does the clean-up and posts the report to the main thread. The destination folder must
 * be set before generation, because setting it also empties the folder.
 */
#include "common/desktop/ThumbnailController.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "platform/FileSystem.h"
#include "platform/MainThread.h"

// --- upload ---------------------------------------------------------------------------------

bool ThumbnailBackupManager::isDirectory(const QString& path) { return QFileInfo(path).isDir(); }

// An unusable argument returns without either delegate call, so a caller that needs an end signal
// must check for it. Past that point the finish call is sent even when the folder is empty, the
// list can't be written or the upload fails; it does not tell success from failure.
void ThumbnailBackupManager::backupFolder(const QString& localFolder, const QString& accountFolder) {
  if (localFolder.isEmpty() || accountFolder.isEmpty() || !isDirectory(localFolder)) return;
  if (thumbnailBackupDelegate_) thumbnailBackupDelegate_->didThumbnailBackupStarted(this);
  QStringList entries;
  const QDir root(localFolder);
  // The names are collected before source.txt and error.rtf are created, so a fresh folder's list
  // holds neither. A file sub/a.png under the folder is listed as "/sub/a.png".
  QDirIterator it(localFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) entries.append(QLatin1Char('/') + root.relativeFilePath(it.next()));
  // Directory iteration has no guaranteed order; sorting makes the list the same for the same
  // files.
  entries.sort();
  if (!entries.isEmpty()) {
    const QString listFile = localFolder + QStringLiteral("/source.txt");
    if (platform::writeFileAtomically(listFile, entries.join(QLatin1Char('\n')).toUtf8()))
      backupImageList(listFile, accountFolder, localFolder);
  }
  if (thumbnailBackupDelegate_) thumbnailBackupDelegate_->didThumbnailBackupFinished(this);
}

void ThumbnailBackupManager::backupImageList(const QString& listFile, const QString& accountFolder,
                                             const QString& localFolder) {
  for (attempts_ = 1; attempts_ <= kAttempts; ++attempts_) {
    const QString errorFile = localFolder + QStringLiteral("/error.rtf");
    // Emptied before each attempt, so the file doesn't carry over errors from the previous one.
    platform::writeFileAtomically(errorFile, QByteArray());
    Backup upload(exePath_, userName_, password_, port_, serverIP_, errorFile, localFolder + QLatin1Char('/'),
                  accountFolder, false, isTAVUser_, isDefaultKey_);
    upload.setDelegate(this);
    upload.setUploadLogFlag(false);
    upload.setThumbnailUploadFlag(true);
    // Zero ends the loop; any other result leads to a new Backup object and another attempt.
    if (upload.backupData(listFile) == 0) return;
  }
  // After the last failure the loop leaves the counter at kAttempts + 1; this brings it back to
  // the number of attempts made.
  attempts_ = kAttempts;
}

// --- controller -----------------------------------------------------------------------------

ThumbnailController::ThumbnailController()
    : thumbnailGenerator_(std::make_unique<ThumbnailGenerator>(QSize(800, 800), QSize(150, 150))) {
  thumbnailGenerator_->setThumbnailDelegate(this);
}

// Delegates to the default constructor first, because setting the folder already uses the
// generator.
ThumbnailController::ThumbnailController(const QString& destinationFolder, const QVariantMap& userDetails)
    : ThumbnailController() {
  userDetails_ = userDetails;
  initialiseWithSetDestinationFolder(destinationFolder);
}

ThumbnailController::~ThumbnailController() {
  // Cleared before the wait below, so a report already queued, or one posted while a generation
  // finishes, finds the flag false and skips the delegate.
  alive_->store(false);
  // Reset here, while the other members still exist, since a finishing generation can call back
  // into this object and read userDetails_ and destinationFolder_.
  thumbnailGenerator_.reset();  // waits for a generation still running
}

void ThumbnailController::recreateFolder() {
  if (destinationFolder_.isEmpty()) return;  // an empty path would name the current folder
  QDir(destinationFolder_).removeRecursively();
  platform::makeDirectories(destinationFolder_);
}

// Whatever the folder already holds is deleted, so pass only a folder meant for this work.
void ThumbnailController::initialiseWithSetDestinationFolder(const QString& folder) {
  destinationFolder_ = folder;
  initialiseThumbnailGenerator();
  recreateFolder();
}

void ThumbnailController::initialiseThumbnailGenerator() {
  thumbnailGenerator_->setDestinationFolder(destinationFolder_);
}

void ThumbnailController::checkAndConstructSourceFiles(const QString& path) {
  thumbnailGenerator_->saveSourceFilesList(path);
}

void ThumbnailController::generateAndBackupThumbnails() { thumbnailGenerator_->generateThumbnails(); }

// The manager lives on the stack, so its pointer is good only during the call-backs made from
// here.
void ThumbnailController::didThumbnailGeneratorFinished(ThumbnailGenerator*) {
  ThumbnailBackupManager manager;
  manager.setBackupDelegate(this);
  manager.setUserName(userDetails_.value(QStringLiteral("username")).toString());
  manager.setPassword(userDetails_.value(QStringLiteral("password")).toString());
  manager.setServerIp(userDetails_.value(QStringLiteral("server")).toString());
  manager.setPortStr(userDetails_.value(QStringLiteral("port")).toString());
  manager.setTavUser(userDetails_.value(QStringLiteral("isTAVUser")).toBool());
  manager.setDefaultKeyFlag(userDetails_.value(QStringLiteral("isDefaultKey")).toBool());
  manager.setPrivateKeyPath(userDetails_.value(QStringLiteral("privateKeyPath")).toString());
  manager.setExecutorPath(userDetails_.value(QStringLiteral("ExePath")).toString());
  const QString destination = userDetails_.value(QStringLiteral("destination")).toString();
  // Cleared first so that the check after backupFolder sees only a finish reported by this upload.
  finishReported_ = false;
  manager.backupFolder(destinationFolder_, QLatin1Char('/') + destination);
  // A missing folder or account folder produces no call-back: end the operation all the same,
  // so the work folder goes and the owner hears of it.
  if (!finishReported_) didThumbnailBackupFinished(&manager);
}

void ThumbnailController::didThumbnailBackupFinished(ThumbnailBackupManager*) {
  finishReported_ = true;
  // The folder goes before the report is posted, so the owner can't expect to find thumbnails in
  // it.
  if (!destinationFolder_.isEmpty()) QDir(destinationFolder_).removeRecursively();
  ThumbnailControllerHandler* delegate = delegate_;
  if (!delegate) return;
  // The queued call holds its own share of the flag, so it can read it after the controller is
  // gone.
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  platform::runOnMainThread([this, delegate, alive] {
    if (alive->load()) delegate->didThumbnailOperationFinished(this);
  });
}
