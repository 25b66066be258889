// The controller's side of the scheduled run: the hand-off of the backup set to the run core,
// the engines' call-backs, the cancel of a running transfer, the quota test, the run's grade, the
// working files and the log-out line.
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/run/RunCounts.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/PreferenceKeys.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

}  // namespace

void VudizuvDaemonController::prepareBackupRun() {
  const QString account = accountName();
  run::RunPaths paths;
  paths.processFolder = pathForApplicationFile(daemonfile::ScheduleBackupFolderPath);
  paths.chunkTemplate = pathForApplicationFile(daemonfile::ScheduleBackupProgressFilePath);
  paths.engines = {run::EngineFiles{pathForApplicationFile(daemonfile::SchedulerSourceAFilePath),
                                    pathForApplicationFile(daemonfile::SchedulerEngine1ErrorPath)},
                   run::EngineFiles{pathForApplicationFile(daemonfile::SchedulerSourceBFilePath),
                                    pathForApplicationFile(daemonfile::SchedulerEngine2ErrorPath)}};
  paths.cancelFile = pathForApplicationFile(daemonfile::RSyncCancelFilePath);
  paths.tempFolder = pathForApplicationFile(daemonfile::RootUserFolder);

  // The tool of the account's kind (the due check and the continuous pass choose it).
  if (mDerivudExecutorPath.isEmpty())
    mDerivudExecutorPath = KVLocalizedPath(job_.tav ? text("ExecuterPathTAV") : text("SchedulerExecuterPath"));
  engines::ScheduledBackupRun::Account a;
  a.accountName = gVudizuvUserName;
  a.user = guserName;
  a.server = job_.serverName;
  a.password = job_.password;
  a.executerPath = mDerivudExecutorPath;
  a.tav = job_.tav;
  a.defaultKey = !job_.tav || isDefaultKeySetForUser(guserName);
  if (a.tav && !a.defaultKey) paths.privateKeyFile = pvtKeySessionFileForUser(account);
  a.tunnel = mIsUseSSL && !a.tav;
  a.tunnelPort = KVLocalizedString(text("DSSLPort"));
  a.directPort = KVLocalizedString(text("NonSSLPort"));
  // The Mac's folder: the launch's choice, but never a name that could leave the account's root.
  if (job_.destination != QLatin1String("/") && !job_.destination.isEmpty()) {
    a.machineFolder = job_.destination;
    if (!engines::isSafeMachineFolder(a.machineFolder)) {
      trace(QStringLiteral("The multiple-Mac folder name is not usable; this Mac's own folder is used"));
      a.machineFolder = getRemoteFolderName(platform::computerName());
      if (!engines::isSafeMachineFolder(a.machineFolder)) a.machineFolder.clear();
    }
  }
  a.quotaExempt = !isVudizuvApplication() || mJob.mIsBusinessUser;
  const QVariantMap quota = getQuotaDetails();
  a.totalQuotaMB = quota.value(text("TOTALQUOTASIZE")).toDouble();
  // An account whose quota is not known (no quota details yet) is not cut down to nothing.
  a.checksQuota = isVudizuvApplication() && !mJob.mIsBusinessUser && !a.tav && a.totalQuotaMB > 0;
  a.usedQuotaMB = mJob.mUsedQuota;
  a.freeQuotaMB = mRun.mTotalAvailableQuota;
  if (a.tav) {
    a.proxyArgument = ProxyController::initWithProxyDetailsFilePath(pathForApplicationFile(daemonfile::ProxySetting)).proxyArgument();
    a.bandwidthArguments = {mBandwidthFilePath1, mBandwidthFilePath2};
  }
  const QVariantMap preferences =
      platform::plist::readFile(pathForApplicationFile(daemonfile::ApplicationPreferenceFile)).toMap();
  a.exclusions = preferences.value(gVudizuvUserName).toMap();
  a.excludeHiddenFiles = preferences.value(settings::prefkeys::kEnableExcludeHiddenFiles, true).toBool();
  a.schedulesArchive = pathForApplicationFile(daemonfile::SchedulerSettingsFile);
  a.loggedInUsersList = pathForApplicationFile(daemonfile::LoggedInUserNamesListPath);
  a.sessionFile = mSessionFilePath;
  mBackupRun->prepare(paths, a);
}

void VudizuvDaemonController::handOffBackupSet(const QStringList& paths) {
  if (!mBackupRun) return;
  // A moved account was looked up before this job was taken up.
  mJob.specialErrorOnAccountMove = false;
  prepareBackupRun();
  mBackupRun->writeBackupsetObjectsToFile(paths);
}

// The run's engines report to the run itself; these hand on what reaches the controller.
void VudizuvDaemonController::processFinishedOfEngine(VudizuvProcessLib* engine) {
  if (mBackupRun) mBackupRun->processFinishedOfEngine(engine);
}

void VudizuvDaemonController::getError(const QString& message, VudizuvProcessLib* engine) {
  if (mBackupRun) mBackupRun->getError(message, engine);
}

void VudizuvDaemonController::updateProgress(const QString& output, VudizuvProcessLib* engine) {
  if (mBackupRun) mBackupRun->updateProgress(output, engine);
}

void VudizuvDaemonController::resetRetryCounts() {
  if (mBackupRun) mBackupRun->ending().finish().resetRetries();
}

bool VudizuvDaemonController::anyRetryCount() const {
  if (!mBackupRun) return false;
  const run::RunFinish& finish = mBackupRun->ending().finish();
  return finish.retryCount(1) > 0 || finish.retryCount(2) > 0;
}

// A stop request while the engines run: the tool is told to stop, the walk ends, and the
// engines' ends finish the run (once) with the cancel report.
void VudizuvDaemonController::cancelBackupProcess(const QString& sender) {
  trace(text("Start of cancelBackups  ") + sender);
  // Every cancel is in the session log, whether or not a run was going on.
  logSessionLine(text("Backup canceled"));
  stopRSyncOperation();
  mJob.mIsBackupCancel = true;
  if (!mBackupRun) return;
  mBackupRun->errors().mIsBackupCancel = true;
  mBackupRun->setFilesEnumerationDone();
  mBackupRun->syncStopFlags();
  if (!mEngineOne->isRunning() && !mEngineTwo->isRunning()) {
    if (mIsBackupRunning) mBackupRun->ending().cancelWhileIdle();
    return;
  }
  mBackupRun->stopEngines();
}

bool VudizuvDaemonController::isQuotaExceededforUser(const QString& user) {
  if (user.isEmpty() || !isVudizuvApplication() || mJob.mIsBusinessUser) return false;
  const QString path = quotaFilePath();
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  const double total = getQuotaDetails().value(text("TOTALQUOTASIZE")).toDouble();
  const double used = mBackupRun && mIsBackupRunning ? mBackupRun->usedQuotaMB() : mJob.mUsedQuota;
  return engines::quotaUsedUp(total, used, false);
}

int VudizuvDaemonController::FindOperationStatus() {
  trace(text("Start of FindOperationStatus  "));
  return run::FindOperationStatus(mJob.mFailureCount, mJob.mSuccessCount);
}

void VudizuvDaemonController::deleteProcessFileList() {
  trace(text("Start of deleteProcessFileList  "));
  if (guserName.isEmpty() && gVudizuvUserName.isEmpty()) return;
  const QString folder = pathForApplicationFile(daemonfile::ScheduleBackupFolderPath);
  if (!folder.isEmpty()) KVUtility::removeFolder(folder);
}

// Every account's scheduled-run folder under the accounts' root: what runs of an earlier daemon
// left behind.
void VudizuvDaemonController::deleteProcessFilesForAllAccounts() {
  const QString root = pathForApplicationFile(daemonfile::ApplicationRootFolderPath);
  if (root.isEmpty()) return;
  const QDir users(root + QStringLiteral("/Users"));
  const QString folderName = QFileInfo(settings::applicationFilePath(QStringLiteral("ScheduleBackupFolderPath"),
                                                                     settings::PathForm::UserStandardized,
                                                                     QStringLiteral("x")))
                                 .fileName();
  if (folderName.isEmpty()) return;
  for (const QString& name : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = users.filePath(name) + u'/' + folderName;
    if (QFileInfo::exists(folder)) KVUtility::removeFolder(folder);
  }
}

void VudizuvDaemonController::logoutStr() {
  if (mRun.isUpdatedUserLogoutMsg || gVudizuvUserName.isEmpty()) return;
  mRun.isUpdatedUserLogoutMsg = true;
  const QString line = QStringLiteral("%1 has logged out").arg(gVudizuvUserName);
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  logger.logDaemonSession(line, true);
  if (!mSessionFilePath.isEmpty()) logger.writeSessionLog(line, mSessionFilePath, true);
}
