/*
 * Lets the scheduled run act on the daemon without knowing its controller. Most calls pass
 * straight through, while a few shape the data on the way: counts are merged into the job record,
 * the used quota is merged into the stored quota details, and a failure is written only when the
 * job has an item. The host keeps no state of its own, so what one call changes, the next one
 * reads back from the controller and its ScheduleJob.
 */
#include "daemon/ScheduledRunHost.h"

#include "common/schedules/SchedulerState.h"
#include "daemon/VudizuvDaemonController.h"

QString DaemonRunHost::accountName() const { return controller_.currentVudizuvUserName(); }
QString DaemonRunHost::sessionFile() const { return controller_.sessionFilePath(); }
QString DaemonRunHost::applicationFile(int id) { return controller_.pathForApplicationFile(id); }
RunBook& DaemonRunHost::runBook() { return controller_.runBook(); }
JobReport& DaemonRunHost::jobReport() { return controller_.jobReport(); }
void DaemonRunHost::setBackupRunning(bool running) { controller_.setBackupRunning(running); }
void DaemonRunHost::jobEnded() { controller_.setRunning(false); }
bool DaemonRunHost::isContinuousPass() const { return controller_.isCDPBackupRunning(); }
void DaemonRunHost::continuousPassEnded() { controller_.setCDPBackupRunning(false); }
bool DaemonRunHost::isScheduledBackup() const { return controller_.isScheduleBackup(); }
void DaemonRunHost::scheduledBackupEnded() { controller_.setScheduleBackup(false); }
bool DaemonRunHost::usesTunnel() const { return controller_.usesSSLTunnel(); }
void DaemonRunHost::useDirectConnection() { controller_.setUseSSLTunnel(false); }

// The counts are overwritten by each call, but the three flags are only ever raised. After a call
// with cancelled true, a second one with cancelled false still leaves mIsBackupCancel true, so a
// stop noticed once is not lost when later counts arrive.
void DaemonRunHost::publishCounts(const engines::JobCounts& counts) {
  ScheduleJob& job = controller_.scheduleJob();
  job.mSuccessCount = counts.success;
  job.mFailureCount = counts.failure;
  job.mTotalFileCount = counts.total;
  job.mIsBackupCancel = job.mIsBackupCancel || counts.cancelled;
  job.mAccountUnderMaintananceErrFlag = job.mAccountUnderMaintananceErrFlag || counts.maintenance;
  job.bNoBackup2GBLimit = job.bNoBackup2GBLimit || counts.noBackup2GBLimit;
  job.mUsedQuota = counts.usedQuotaMB;
}

// Lowers two of the flags that publishCounts can only raise. Without this step a cancel or
// maintenance stop would still be standing when the next counts are merged.
void DaemonRunHost::clearStopRequests() {
  ScheduleJob& job = controller_.scheduleJob();
  job.mIsBackupCancel = false;
  job.mAccountUnderMaintananceErrFlag = false;
}

void DaemonRunHost::cleanUpDone() { controller_.scheduleJob().isCleanUpCalledOnce = true; }

// The flag is raised before the script call, so it is already set while the call runs. Passing
// false leaves a flag raised earlier as it is.
void DaemonRunHost::lookUpServers(bool accountMoved) {
  if (accountMoved) controller_.scheduleJob().specialErrorOnAccountMove = true;
  controller_.makeScriptCall(controller_.currentVudizuvUserName());
}

bool DaemonRunHost::quotaExceeded() { return controller_.isQuotaExceededforUser(controller_.currentVudizuvUserName()); }

// The whole map is read, one entry replaced and the map handed back, so the other quota details
// survive the update. The value is stored as text with six decimals: 1536.5 becomes "1536.500000".
void DaemonRunHost::recordUsedQuota(double usedMB) {
  QVariantMap quota = controller_.getQuotaDetails();
  quota.insert(QStringLiteral("USEDQUOTASIZE"), QString::asprintf("%lf", usedMB));
  controller_.updateQuotaDetails(quota);
}

void DaemonRunHost::stopForCutOff() { controller_.stopBackupDueToCutoff(); }
void DaemonRunHost::closeProgressWindow() { controller_.closeBackupProgressWindow(); }
DaemonProgressWindow* DaemonRunHost::progressWindow() { return controller_.progressWindow(); }
void DaemonRunHost::postScheduleSettings() { controller_.postScheduleSettings(); }
void DaemonRunHost::allowTransfers() { controller_.startRSyncOperation(); }
void DaemonRunHost::stopTransfers() { controller_.stopRSyncOperation(); }
void DaemonRunHost::writeStateIdle() { controller_.writeSchedulerState(SchedulerState::kIdle); }
void DaemonRunHost::clearSchedulerBackupStatus() { controller_.clearSchedulerBackupStatus(); }
void DaemonRunHost::cleanExecutables() { controller_.cleanExecutables(); }
void DaemonRunHost::stopSizeCalculation() { controller_.stopSizeProgram(); }
void DaemonRunHost::killFileManagers() { controller_.killFileManagers(); }
void DaemonRunHost::writeLogoutLine() { controller_.logoutStr(); }
void DaemonRunHost::releaseRunCollections() { controller_.releaseRequiredDictionaryForBackup(); }
void DaemonRunHost::deleteProcessFileList() { controller_.deleteProcessFileList(); }
void DaemonRunHost::logSessionLine(const QString& line) { controller_.logSessionLine(line); }
void DaemonRunHost::backedUpFile(const QString& path) { controller_.backedUpFile(path); }

// An exception thrown by the work does not come back to the run: the controller's guarded logs it
// and asks the process to end. With the default exit hook control still returns here, so code
// after a guarded call may run once more.
void DaemonRunHost::guarded(const QString& lmodeLine, const std::function<void()>& work) {
  controller_.guarded(lmodeLine, work);
}

daemonldb::DaemonLocalDatabase* DaemonRunHost::localDatabase() { return controller_.localDatabase(); }
void DaemonRunHost::sendReports(const QString& message) { controller_.sendNotificationReports(message); }

void DaemonRunHost::showNotification(const QString& message) {
  controller_.showDesktopNotification(controller_.notificationInfoForMessage(message));
}

void DaemonRunHost::reportQuotaExceeded() { controller_.writeQuotaExcededDetailsToLogSendnotification(); }
void DaemonRunHost::reportHardLimit() { controller_.writeHardLimitDetailsToLogSendnotification(); }

// The message is counted against the item of the job in hand. With no item there is nothing to
// count it for, and it is dropped.
void DaemonRunHost::countFailure(const QString& message) {
  if (const auto& item = controller_.jobInHand().item) controller_.writeBackupFailureCountToFile(*item, message);
}

void DaemonRunHost::uploadSessionRecord(const QString& message) { controller_.uploadSessionLog(message); }
void DaemonRunHost::shutdownCheck() { controller_.checkForSystemShutdown(); }
