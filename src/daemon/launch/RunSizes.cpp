// The sizes of a job's backup set for the run's progress, the reset of the run's figures before
// a job, the stop at the cut-off time and the upload of the attribute lists of Time Machine
// folders after a job.
//
// Threads: the size calculator measures on its own thread; its calls reach the controller on the
// main thread (queued), where the table and the totals live. A folder the size program failed on
// is sized on one worker (one folder at a time), which hands its result to the main thread too.
// Both stop when the job's sizing flag clears.
#include "common/desktop/VPXattrBackupManager.h"
#include "common/logs/KVLogger.h"
#include "common/run/ExclusionRules.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PreferenceKeys.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

constexpr qint64 kThrottleRefreshMs = 3000;
constexpr qint64 kEntryPauseMicroseconds = 10000;

// Every entry below a folder (links not followed), each by its own size; stops when `goOn` says so.
quint64 folderSize(const QString& folder, const std::function<bool()>& goOn, bool pause) {
  quint64 sum = 0;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    if (goOn && !goOn()) break;
    it.next();
    const QFileInfo info = it.fileInfo();
    if (!info.isSymLink()) sum += quint64(std::max<qint64>(0, info.size()));
    if (pause) platform::Clock::sleepMicroseconds(kEntryPauseMicroseconds);
  }
  return sum;
}

// A file's size following a link, or a folder's by its entries; 0 when it cannot be read.
quint64 entrySize(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return folderSize(path, {}, false);
  return info.exists() ? quint64(std::max<qint64>(0, info.size())) : 0;
}

}  // namespace

// ---- the job's reset ----

void VudizuvDaemonController::loadBackupDefaults() {
  mIsBackupRunning = false;
  mJob.bNoBackup2GBLimit = false;
  mJob.mSuccessCount = 0;
  mJob.mFailureCount = 0;
  mRun.mIsErrorInTransferFlag = false;
  mRun.mTotalBackupSize = 0;
  for (VudizuvProcessLib* engine : {mEngineOne, mEngineTwo}) {
    if (!engine) continue;
    engine->setCumulativeSizeTillPrevSession(0);
    engine->setCumulativeSizeForSession(0);
    engine->SetCumulativeIncrimaentalSkipSizeTillPrevSession(0);
    engine->setCumalativeIncrimaentalSkipSize(0);
  }

  // The controls follow the preferences (missing keys read as NO and 0).
  const QVariantMap preferences = settings::DaemonPreferences::read();
  runs::RunThrottle::Controls controls;
  controls.enabled = preferences.value(settings::DaemonPreferences::kEnableThrottleKey).toBool();
  controls.value = preferences
                       .value(controls.enabled ? settings::DaemonPreferences::kThrottleForIdleKey
                                               : settings::DaemonPreferences::kThrottleKey,
                              0)
                       .toInt();
  controls.autopauseNoteShown = controls.enabled;
  mThrottleControls = controls;
  if (progressWindow_) {
    progressWindow_->resetForJob(mRun.globalTitle);
    progressWindow_->setThrottleControls(controls);
  }

  if (!gVudizuvUserName.isEmpty()) {
    // A pause left from an earlier run (the status menu's, say) ends with it: the throttle's
    // refreshes leave another program's pause alone, and the new run starts at the limit in force.
    mThrottle.setAccount(accountName());
    if (!mThrottle.isPause() && mThrottle.isPausedAnywhere()) mThrottle.endPauseForNewRun();
    bandwidthThrottingValueWriteToFile();
  }

  bandwidthThrottleTimer_.stop();
  bandwidthThrottleTimer_.disconnect(this);
  connect(&bandwidthThrottleTimer_, &platform::ClockTimer::timeout, this,
          [this] { guarded(text("[LMode]: Statement 14"), [this] { updateBandwidthThrottleInfo(); }); });
  bandwidthThrottleTimer_.start(kThrottleRefreshMs, true);
}

// ---- sizes ----

void VudizuvDaemonController::calculateSizeInBackground() {
  if (mISCDPBackupRunning) return;
  const QVariantMap preferences =
      platform::plist::readFile(pathForApplicationFile(daemonfile::ApplicationPreferenceFile)).toMap();
  const QVariant hidden = preferences.value(settings::prefkeys::kEnableExcludeHiddenFiles);
  const run::ExclusionRules rules(preferences.value(gVudizuvUserName).toMap(), hidden.isValid() ? hidden.toBool() : true);
  QStringList measured;
  for (const QString& path : std::as_const(mRun.mSelectedFilePaths)) {
    if (rules.shouldExcludeUserFile(path) || rules.shouldExcludeHiddenFile(path))
      mRun.mBackupsetTableDict.insert(path, 0);
    else
      measured << path;
  }
  if (mSizeCalculator && !measured.isEmpty()) mSizeCalculator->calculateSizeForFilePaths(measured);
}

void VudizuvDaemonController::didCalculateSize(quint64 size, const QString& path) {
  if (path.isEmpty() || !mRun.sizing->load()) return;
  mRun.mBackupsetTableDict.insert(path, size);
  calculateTotalBackupSize();
}

void VudizuvDaemonController::sizeCalculationDidFailForFolder(const QString& path) {
  if (path.isEmpty() || !mRun.sizing->load()) return;
  failedSizePool_.setMaxThreadCount(1);
  const std::shared_ptr<std::atomic<bool>> sizing = mRun.sizing;
  failedSizePool_.start([this, path, sizing] {
    if (!sizing->load()) return;
    const quint64 size = folderSize(path, [sizing] { return sizing->load(); }, true);
    QMetaObject::invokeMethod(
        this,
        [this, path, size, sizing] {
          // A result of an earlier job never lands in this one.
          if (sizing != mRun.sizing || !sizing->load()) return;
          mRun.mBackupsetTableDict.insert(path, size);
          calculateTotalBackupSize();
        },
        Qt::QueuedConnection);
  });
}

quint64 VudizuvDaemonController::calculateSizeOfFile(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  if (clean == QLatin1String("/") || platform::volumes::mountedVolumePaths().contains(clean)) {
    const quint64 used = platform::volumes::usedSpace(clean);
    if (clean != QLatin1String("/")) return used;
    const quint64 excluded =
        totalSizeOfExclusion(settings::prefkeys::kDefaultExclusion) + totalSizeOfExclusion(settings::prefkeys::kUserExclusion);
    return used > excluded ? used - excluded : 0;
  }
  const QFileInfo info(clean);
  if (info.isDir()) {
    const std::shared_ptr<std::atomic<bool>> sizing = mRun.sizing;
    return folderSize(clean, [sizing] { return sizing->load(); }, true);
  }
  return info.exists() ? quint64(std::max<qint64>(0, info.size())) : 0;
}

quint64 VudizuvDaemonController::totalSizeOfExclusion(const QString& key) {
  const QVariantMap entries = platform::plist::readFile(pathForApplicationFile(daemonfile::ApplicationPreferenceFile))
                                  .toMap()
                                  .value(gVudizuvUserName)
                                  .toMap()
                                  .value(key)
                                  .toMap();
  quint64 sum = 0;
  for (auto it = entries.cbegin(); it != entries.cend(); ++it)
    if (it.value().toBool()) sum += entrySize(it.key());
  return sum;
}

void VudizuvDaemonController::calculateTotalBackupSize() {
  if (!mIsRunning) return;
  quint64 total = 0;
  for (const QString& path : std::as_const(mRun.mSelectedFilePaths)) {
    const quint64 size = mRun.mBackupsetTableDict.value(path, 0);
    if (size != RunBook::kSizeCalculation) total += size;
  }
  mRun.mTotalBackupSize = total;
}

// ---- the cut-off stop ----

void VudizuvDaemonController::stopBackupDueToCutoff() {
  if (!mISScheduleBackup) {
    mRun.mIsCutoffBackup = false;
    return;
  }
  trace(text("Start of stopBackupDueToCutoff  "));
  KVLogger::logDaemonSession(text("Backup stopped due to cut off"));
  const bool enginesRunning = (mEngineOne && mEngineOne->isRunning()) || (mEngineTwo && mEngineTwo->isRunning());
  if (!enginesRunning) {
    trace(text("Close Progress window in cutoff when engines stopped"));
    closeBackupProgressWindow();
    mRun.mIsCutoffBackup = false;
    mJob.mIsBackupCancel = false;
    mJob.mAccountUnderMaintananceErrFlag = false;
    resetRetryCounts();
    mIsBackupRunning = false;
    mRun.mIsErrorInTransferFlag = false;
    mRun.mIsRestore = false;
  }
  if (anyRetryCount()) {
    resetRetryCounts();
    trace(text("Close Progress window while retrying during cutoff time"));
    closeBackupProgressWindow();
  }
  mRun.mIsCutoffBackup = true;
  mRun.mFilesEnumerationDone = true;
  if (mEngineOne) mEngineOne->stopProcess();
  if (mEngineTwo) mEngineTwo->stopProcess();
  stopRSyncOperation();
  if (job_.item) {
    writeBackupFailureCountToFile(*job_.item, text("Login Failure"));
    checkBackupFailurNotification(*job_.item);
  }
  trace(text("End of stopBackupDueToCutoff  "));
}

// ---- Time Machine attribute lists ----

void VudizuvDaemonController::backupXattributes() {
  QString folder = pathForApplicationFile(daemonfile::RootUserFolder) + QStringLiteral("/TimeMachine/");
  QDir(folder).removeRecursively();
  platform::makeDirectories(folder);

  VPXattrBackupManager& manager = VPXattrBackupManager::SharedVPXattrBackupManager();
  manager.SetUserName(guserName);
  manager.SetPassword(job_.password);
  manager.SetServerIP(job_.serverName);
  manager.SetPortStr(QStringLiteral("--port=443"));
  manager.SetTAVUser(job_.tav);
  manager.SetDefaultKeyFlag(isDefaultKeySetForUser(guserName));
  // The account's own key file, the one its transfers use.
  manager.SetPrivateKeyPath(storedPrivateKeyFile(accountName()));
  manager.SetExecutorPath(mDerivudExecutorPath);

  const QString backupsName = QStringLiteral("Backups.backupdb");
  int n = 0;
  for (QString path : std::as_const(mRun.mSelectedFilePaths)) {
    if (path.startsWith(QLatin1String("/Volumes")) && QFileInfo::exists(path + QLatin1Char('/') + backupsName))
      path += QLatin1Char('/') + backupsName;
    if (!path.contains(backupsName)) continue;
    QStringList parts = path.split(QLatin1Char('/'));
    while (!parts.isEmpty() && parts.last() != backupsName) parts.removeLast();
    if (parts.isEmpty()) continue;
    path = parts.join(QLatin1Char('/'));
    const QString destination = QLatin1Char('/') + job_.destination + path;
    folder += QString::number(++n);
    if (!platform::makeDirectories(folder)) trace(QStringLiteral("Unable to write the file:(%1)").arg(folder));
    manager.storeXattributesForTimeMachine(path, folder);
    manager.backupFile(folder, destination);
  }
}
