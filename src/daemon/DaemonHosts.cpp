#include "daemon/DaemonHosts.h"

#include "common/network/OnlineLogController.h"
#include "common/schedules/SchedulerState.h"
#include "common/text/StringExtensions.h"
#include "daemon/DisplayHandover.h"
#include "daemon/system/DaemonFileTable.h"


VudizuvDaemonController::Hosts daemonHosts(VudizuvDaemonController& controller) {
  VudizuvDaemonController::Hosts hosts;
  hosts.run = std::make_unique<DaemonRunHost>(controller);
  hosts.continuous = std::make_unique<DaemonContinuousHost>(controller);
  hosts.reporter = std::make_unique<DaemonReporterHost>(controller);
  hosts.scheduler = std::make_unique<DaemonSchedulerHost>(controller);
  hosts.launch = std::make_unique<DaemonLaunchHost>(controller);
  return hosts;
}

void DaemonContinuousHost::cancelBackupProcess() { controller_.cancelBackupProcess(QStringLiteral("CDP")); }

bool DaemonContinuousHost::shouldExecuteBackupForUser(const QString& account) {
  return controller_.shouldExecuteBackupForUser(account);
}

void DaemonContinuousHost::setUserData(const QVariantMap& lastLogin) {
  controller_.context().setAccountNames(lastLogin.value(QStringLiteral("VudizuvUsername")).toString(),
                              lastLogin.value(QStringLiteral("DerivudUserName")).toString());
  // A pass is a job of its own (no scheduled item): nothing of the last job is carried over.
  // The quota server stays the one the daemon last learned: a pass's check looks up only the
  // transfer server.
  ScheduledJob& job = controller_.jobState().job;
  const QString quotaServer = job.quotaServerName;
  job = ScheduledJob{};
  job.quotaServerName = quotaServer;
  job.account = controller_.context().shownAccountName();
  job.login = controller_.context().transferLogin();
  job.password = decryptedString(lastLogin.value(QStringLiteral("VudizuvPassword")).toString());
  job.userAtServer = lastLogin.value(QStringLiteral("UserAtServer")).toString();
  job.serverName = lastLogin.value(QStringLiteral("serverName")).toString();
}

bool DaemonContinuousHost::isValidTavUser(const QString& account) { return controller_.isValidTavUser(account); }

void DaemonContinuousHost::accountCheckFailed(const QString& account) {
  ScheduleJob& job = controller_.jobState().record;
  job.isValidUser = false;
  job.mUsedQuota = controller_.getQuotaDetails().value(QStringLiteral("USEDQUOTASIZE")).toDouble();
  job.userNameForValidAccount = account;
}

void DaemonContinuousHost::setTAVBandwidthFileForUser(const QString& account) {
  controller_.setTAVBandwidthFileForUser(account);
}

void DaemonContinuousHost::setOperationStartTime(const QString& time) {
  OnlineLogController::SharedOnlineLogController().setOperationStartTime(time);
}

void DaemonContinuousHost::executeBackup(const ContinuousBackup::Pass& pass) {
  // The pass's job as its account check left it, with its own session log.
  ScheduledJob job = controller_.jobState().job;
  job.tav = true;  // passes are for TAV accounts only
  job.sessionFile = pass.sessionFile;
  job.destination = controller_.destinationFor(job.login);
  controller_.readCutOff(job);
  controller_.setExecutorPath(pass.executorPath);
  controller_.jobState().run.mSelectedFilePaths = pass.paths;
  controller_.ExecuteBackup(QStringLiteral("CDP"), job);
}

void DaemonContinuousHost::endProcess(int status) { controller_.endProcess(status); }

void DaemonContinuousHost::guarded(const std::function<void()>& work) { controller_.guarded(QString(), work); }

// ---- the scheduled run's host ----

JobReport& DaemonRunHost::jobReport() { return controller_.jobReport(); }

void DaemonRunHost::lookUpServers(bool accountMoved) {
  if (accountMoved) controller_.jobState().record.specialErrorOnAccountMove = true;
  controller_.makeScriptCall(controller_.context().shownAccountName());
}

bool DaemonRunHost::quotaExceeded() { return controller_.isQuotaExceededforUser(controller_.context().shownAccountName()); }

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
void DaemonRunHost::backedUpFile(const QString& path) { controller_.backedUpFile(path); }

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

void DaemonRunHost::countFailure(const QString& message) {
  if (const auto& item = controller_.jobState().job.item) controller_.writeBackupFailureCountToFile(*item, message);
}

void DaemonRunHost::uploadSessionRecord(const QString& message) { controller_.uploadSessionLog(message); }
void DaemonRunHost::shutdownCheck() { controller_.checkForSystemShutdown(); }

// ---- the scheduled run's host: what the hand-off, the cancel and the quota test read ----

QString DaemonRunHost::executorPath() const { return controller_.executorPath(); }
void DaemonRunHost::setExecutorPath(const QString& path) { controller_.setExecutorPath(path); }
bool DaemonRunHost::isDefaultKeySet(const QString& login) { return controller_.isDefaultKeySetForUser(login); }
QString DaemonRunHost::runKeyFile(const QString& account) { return controller_.pvtKeySessionFileForUser(account); }

QString DaemonRunHost::quotaFile() { return controller_.quotaFilePath(); }
QVariantMap DaemonRunHost::quotaDetails() { return controller_.getQuotaDetails(); }

std::array<QString, 2> DaemonRunHost::bandwidthFiles() const {
  return controller_.jobState().bandwidthFiles;
}

// ---- the launcher's host ----

QString DaemonLaunchHost::pathForApplicationFile(int id) { return controller_.context().pathForApplicationFile(id); }

void DaemonLaunchHost::guarded(const QString& lmodeLine, const std::function<void()>& work) {
  controller_.guarded(lmodeLine, work);
}

void DaemonLaunchHost::endProcess(int status) { controller_.endProcess(status); }
void DaemonLaunchHost::flushPendingRecords() { controller_.flushPendingRecords(); }

bool DaemonLaunchHost::isSystemInIdleState() { return controller_.isSystemInIdleState(); }
QString DaemonLaunchHost::executorPath() { return controller_.executorPath(); }
void DaemonLaunchHost::writeSchedulerState(const QString& value) { controller_.writeSchedulerState(value); }
void DaemonLaunchHost::setSchedulerBackupStatus() { controller_.setSchedulerBackupStatus(); }
void DaemonLaunchHost::clearSchedulerBackupStatus() { controller_.clearSchedulerBackupStatus(); }
void DaemonLaunchHost::killPreviousTransfers() { controller_.killPreviousDerivudSchRsyncExcutables(); }
void DaemonLaunchHost::cleanupLogFiles() { controller_.cleanupLogFiles(); }

bool DaemonLaunchHost::isAutosyncEnabledForUser(const QString& account) {
  return controller_.isAutosyncEnabledForUser(account);
}

bool DaemonLaunchHost::isQuotaExceededforUser(const QString& account) {
  return controller_.isQuotaExceededforUser(account);
}

QVariantMap DaemonLaunchHost::getQuotaDetails() { return controller_.getQuotaDetails(); }
bool DaemonLaunchHost::isDefaultKeySetForUser(const QString& login) { return controller_.isDefaultKeySetForUser(login); }
void DaemonLaunchHost::postScheduleSettings() { controller_.postScheduleSettings(); }

void DaemonLaunchHost::deleteProcessFileList() { controller_.deleteProcessFileList(); }
void DaemonLaunchHost::logoutStr() { controller_.logoutStr(); }

VudizuvProcessLib* DaemonLaunchHost::engine(int number) {
  return number == 1 ? controller_.engineOne() : number == 2 ? controller_.engineTwo() : nullptr;
}

void DaemonLaunchHost::resetRetryCounts() { controller_.resetRetryCounts(); }
bool DaemonLaunchHost::anyRetryCount() { return controller_.anyRetryCount(); }
daemonldb::DaemonLocalDatabase* DaemonLaunchHost::localDatabase() { return controller_.localDatabase(); }
void DaemonLaunchHost::handOffBackupSet(const QStringList& paths) { controller_.handOffBackupSet(paths); }


void DaemonLaunchHost::writeQuotaExcededDetailsToLogSendnotification() {
  controller_.writeQuotaExcededDetailsToLogSendnotification();
}

void DaemonLaunchHost::writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) {
  controller_.writeBackupFailureCountToFile(item, message);
}

void DaemonLaunchHost::checkBackupFailurNotification(const VudizuvScheduleItem& item) {
  controller_.checkBackupFailurNotification(item);
}

void DaemonLaunchHost::sendNotificationReports(const QString& message) { controller_.sendNotificationReports(message); }

// ---- the reporter's host ----

bool DaemonReporterHost::isQuotaExceeded(const QString& account) { return controller_.isQuotaExceededforUser(account); }
std::optional<VudizuvScheduleItem> DaemonReporterHost::nextScheduledItem() { return controller_.nextScheduledItem(); }


// ---- the scheduler's host ----

QByteArray DaemonSchedulerHost::executeAsynchronousScript(const QString& url, platform::Error* error) {
  return controller_.context().script(url, error);
}

QString DaemonSchedulerHost::quotaFilePath() { return controller_.quotaFilePath(); }
QVariantMap DaemonSchedulerHost::getQuotaDetails() { return controller_.getQuotaDetails(); }
void DaemonSchedulerHost::updateQuotaDetails(const QVariantMap& details) { controller_.updateQuotaDetails(details); }

QString DaemonSchedulerHost::executorPath() { return controller_.executorPath(); }
void DaemonSchedulerHost::setExecutorPath(const QString& path) { controller_.setExecutorPath(path); }

void DaemonSchedulerHost::newJobTakenUp() { controller_.jobReport().mSentOnce = false; }
void DaemonSchedulerHost::resetBackupCountVariables() { controller_.resetBackupCountVariables(); }
void DaemonSchedulerHost::setTAVBandwidthFileForUser(const QString& login) { controller_.setTAVBandwidthFileForUser(login); }

bool DaemonSchedulerHost::isQuotaExceeded(const QString& account) { return controller_.isQuotaExceededforUser(account); }

bool DaemonSchedulerHost::shouldExecuteBackupForUser(const QString& account) {
  return controller_.shouldExecuteBackupForUser(account);
}

bool DaemonSchedulerHost::isAutosyncEnabledForUser(const QString& account) {
  return controller_.isAutosyncEnabledForUser(account);
}

bool DaemonSchedulerHost::putOffUntilDisplay(const VudizuvScheduleItem& item) {
  return displayhandover::putOff(
      displayhandover::putOffPath(controller_.context().pathForApplicationFile(daemonfile::ApplicationRootFolderPath)), item);
}

void DaemonSchedulerHost::killPreviousTransfers() { controller_.killPreviousDerivudSchRsyncExcutables(); }
void DaemonSchedulerHost::cleanupLogFiles() { controller_.cleanupLogFiles(); }
void DaemonSchedulerHost::cancelContinuousPass() { controller_.cancelBackupProcess(QString()); }
void DaemonSchedulerHost::endProcess(int status) { controller_.endProcess(status); }
void DaemonSchedulerHost::writeSchedulerState(const QString& value) { controller_.writeSchedulerState(value); }

QVariantMap DaemonSchedulerHost::notificationInfoForMessage(const QString& message) {
  return controller_.notificationInfoForMessage(message);
}

void DaemonSchedulerHost::showDesktopNotification(const QVariantMap& info) { controller_.showDesktopNotification(info); }

// The reports read the job in hand: the job they are about goes with them.
void DaemonSchedulerHost::sendNotificationReports(const ScheduledJob& job, const QString& message) {
  controller_.jobState().job = job;
  controller_.sendNotificationReports(message);
}

void DaemonSchedulerHost::reportQuotaExceeded(const ScheduledJob& job) {
  controller_.jobState().job = job;
  controller_.writeQuotaExcededDetailsToLogSendnotification();
}

void DaemonSchedulerHost::writeLogoutLine() { controller_.logoutStr(); }

void DaemonSchedulerHost::writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) {
  controller_.writeBackupFailureCountToFile(item, message);
}

void DaemonSchedulerHost::checkBackupFailurNotification(const VudizuvScheduleItem& item) {
  controller_.checkBackupFailurNotification(item);
}

void DaemonSchedulerHost::displayNoScheduledJobsAlert(const QString& name) {
  controller_.displayNoScheduledJobsAlert(name);
}


