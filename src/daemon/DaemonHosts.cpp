/*
 * Connects the scheduled run, the launcher and the reporter to one daemon controller. The three
 * hosts store nothing but a reference to it, so a change made through one, such as a new executor
 * path, is made on the same object the others ask. Most methods pass the call on unchanged; a few
 * add the account, the job's item or a fixed value that their caller does not supply, or choose
 * between two engines.
 */
#include "daemon/DaemonHosts.h"

#include "common/schedules/SchedulerState.h"


// The caller owns the three hosts through the returned struct, while each host only refers to the
// controller, which must outlive them. The constructors just bind that reference, so nothing is
// called on the controller here.
VudizuvDaemonController::Hosts daemonHosts(VudizuvDaemonController& controller) {
  VudizuvDaemonController::Hosts hosts;
  hosts.run = std::make_unique<DaemonRunHost>(controller);
  hosts.reporter = std::make_unique<DaemonReporterHost>(controller);
  hosts.launch = std::make_unique<DaemonLaunchHost>(controller);
  return hosts;
}

// ---- the scheduled run's host ----

JobReport& DaemonRunHost::jobReport() { return controller_.jobReport(); }

void DaemonRunHost::lookUpServers(bool accountMoved) {
  // Set before the lookup starts, so the mark is already in the record while it runs. A false
  // accountMoved leaves an earlier mark standing rather than clearing it.
  if (accountMoved) controller_.jobState().record.specialErrorOnAccountMove = true;
  controller_.makeScriptCall(controller_.context().shownAccountName());
}

// The run names no account, so the one shown by the controller's context is tested, the same one
// lookUpServers() uses.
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
// The run can only set the idle state through its host; the launcher's writeSchedulerState()
// passes on whatever value it is given.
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
  // The controller first turns the bare message into the notification's details, and those are
  // what is shown.
  controller_.showDesktopNotification(controller_.notificationInfoForMessage(message));
}

void DaemonRunHost::reportQuotaExceeded() { controller_.writeQuotaExcededDetailsToLogSendnotification(); }
void DaemonRunHost::reportHardLimit() { controller_.writeHardLimitDetailsToLogSendnotification(); }

void DaemonRunHost::countFailure(const QString& message) {
  // Failures are counted per scheduled item. A job without one, as a continuous backup pass is,
  // gets no count, and the test also guards the dereference.
  if (const auto& item = controller_.jobState().job.item) controller_.writeBackupFailureCountToFile(*item, message);
}

void DaemonRunHost::uploadSessionRecord(const QString& message) { controller_.uploadSessionLog(message); }
void DaemonRunHost::shutdownCheck() { controller_.checkForSystemShutdown(); }

// ---- the scheduled run's host: what the hand-off, the cancel and the quota test read ----

QString DaemonRunHost::executorPath() const { return controller_.executorPath(); }
// The path is a setting of the controller, not of this run: DaemonContinuousHost::executeBackup()
// sets it as well, and the launcher reads it through its own executorPath().
void DaemonRunHost::setExecutorPath(const QString& path) { controller_.setExecutorPath(path); }
// Looked up by login, whereas runKeyFile() below takes the account. A job carries the two as
// separate names, so they must not be swapped.
bool DaemonRunHost::isDefaultKeySet(const QString& login) { return controller_.isDefaultKeySetForUser(login); }
QString DaemonRunHost::runKeyFile(const QString& account) { return controller_.pvtKeySessionFileForUser(account); }

QString DaemonRunHost::quotaFile() { return controller_.quotaFilePath(); }
QVariantMap DaemonRunHost::quotaDetails() { return controller_.getQuotaDetails(); }

// Returns a copy of both paths, so a caller that keeps the array does not see later changes to the
// job state.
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

// Here the launcher names the account itself, unlike DaemonRunHost::quotaExceeded(), which takes
// the one the context shows.
bool DaemonLaunchHost::isQuotaExceededforUser(const QString& account) {
  return controller_.isQuotaExceededforUser(account);
}

QVariantMap DaemonLaunchHost::getQuotaDetails() { return controller_.getQuotaDetails(); }
bool DaemonLaunchHost::isDefaultKeySetForUser(const QString& login) { return controller_.isDefaultKeySetForUser(login); }
void DaemonLaunchHost::postScheduleSettings() { controller_.postScheduleSettings(); }

void DaemonLaunchHost::deleteProcessFileList() { controller_.deleteProcessFileList(); }
void DaemonLaunchHost::logoutStr() { controller_.logoutStr(); }

// Engines are numbered from 1. For 2 the first test fails and the second picks engineTwo(); any
// other number, such as 0 or 3, gives nullptr, so a caller with a computed number must check the
// result.
VudizuvProcessLib* DaemonLaunchHost::engine(int number) {
  return number == 1 ? controller_.engineOne() : number == 2 ? controller_.engineTwo() : nullptr;
}

void DaemonLaunchHost::resetRetryCounts() { controller_.resetRetryCounts(); }
bool DaemonLaunchHost::anyRetryCount() { return controller_.anyRetryCount(); }
daemonldb::DaemonLocalDatabase* DaemonLaunchHost::localDatabase() { return controller_.localDatabase(); }
void DaemonLaunchHost::handOffBackupSet(const QStringList& paths) { controller_.handOffBackupSet(paths); }


// Reaches the same controller report as DaemonRunHost::reportQuotaExceeded(), here for a job that
// ends before its transfer.
void DaemonLaunchHost::writeQuotaExcededDetailsToLogSendnotification() {
  controller_.writeQuotaExcededDetailsToLogSendnotification();
}

// The launcher passes the item itself, so no test for a missing one is needed as in
// DaemonRunHost::countFailure(). Both end in the same controller method.
void DaemonLaunchHost::writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) {
  controller_.writeBackupFailureCountToFile(item, message);
}

void DaemonLaunchHost::checkBackupFailurNotification(const VudizuvScheduleItem& item) {
  controller_.checkBackupFailurNotification(item);
}

void DaemonLaunchHost::sendNotificationReports(const QString& message) { controller_.sendNotificationReports(message); }

// ---- the reporter's host ----

bool DaemonReporterHost::isQuotaExceeded(const QString& account) { return controller_.isQuotaExceededforUser(account); }
// An empty optional is passed on as it is, so the reporter must test for a value before using the
// item.
std::optional<VudizuvScheduleItem> DaemonReporterHost::nextScheduledItem() { return controller_.nextScheduledItem(); }
