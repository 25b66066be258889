#include "daemon/DaemonHosts.h"

#include "common/network/OnlineLogController.h"
#include "common/schedules/SchedulerState.h"
#include "common/text/StringExtensions.h"
#include "daemon/DisplayHandover.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/system/DaemonFileTable.h"


namespace {

void setBandwidthFiles(VudizuvDaemonController& controller, const QString& login) {
  const auto [first, second] = schedule::Scheduler::bandwidthFileOptions(login);
  controller.jobState().bandwidthFiles = {first, second};
}

}  // namespace

VudizuvDaemonController::Hosts daemonHosts(VudizuvDaemonController& controller) {
  VudizuvDaemonController::Hosts hosts;
  hosts.continuous = std::make_unique<DaemonContinuousHost>(controller);
  hosts.scheduler = std::make_unique<DaemonSchedulerHost>(controller);
  return hosts;
}

void DaemonContinuousHost::cancelBackupProcess() { controller_.launcher().run().cancel(QStringLiteral("CDP")); }

bool DaemonContinuousHost::shouldExecuteBackupForUser(const QString& account) {
  return controller_.statusFiles().mayBackUp(account);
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

bool DaemonContinuousHost::isValidTavUser(const QString& account) { return controller_.scheduler().isValidTavUser(controller_.jobState().job); }

void DaemonContinuousHost::accountCheckFailed(const QString& account) {
  ScheduleJob& job = controller_.jobState().record;
  job.isValidUser = false;
  job.mUsedQuota = controller_.quotaFile().details().value(QStringLiteral("USEDQUOTASIZE")).toDouble();
  job.userNameForValidAccount = account;
}

void DaemonContinuousHost::setTAVBandwidthFileForUser(const QString& account) { setBandwidthFiles(controller_, account); }

void DaemonContinuousHost::setOperationStartTime(const QString& time) {
  OnlineLogController::SharedOnlineLogController().setOperationStartTime(time);
}

void DaemonContinuousHost::executeBackup(const ContinuousBackup::Pass& pass) {
  // The pass's job as its account check left it, with its own session log.
  ScheduledJob job = controller_.jobState().job;
  job.tav = true;  // passes are for TAV accounts only
  job.sessionFile = pass.sessionFile;
  job.destination = controller_.launcher().destinationFor(job.login);
  controller_.launcher().readCutOff(job);
  controller_.jobState().executorPath = pass.executorPath;
  controller_.jobState().run.mSelectedFilePaths = pass.paths;
  controller_.launcher().executeBackup(job);
}

void DaemonContinuousHost::endProcess(int status) { controller_.endProcess(status); }

void DaemonContinuousHost::guarded(const std::function<void()>& work) { controller_.guarded(QString(), work); }

// ---- the scheduler's host ----

QByteArray DaemonSchedulerHost::executeAsynchronousScript(const QString& url, platform::Error* error) {
  return controller_.context().script(url, error);
}

QString DaemonSchedulerHost::quotaFilePath() { return controller_.quotaFile().path(); }
QVariantMap DaemonSchedulerHost::getQuotaDetails() { return controller_.quotaFile().details(); }
void DaemonSchedulerHost::updateQuotaDetails(const QVariantMap& details) { controller_.quotaFile().update(details); }

QString DaemonSchedulerHost::executorPath() { return controller_.jobState().executorPath; }
void DaemonSchedulerHost::setExecutorPath(const QString& path) { controller_.jobState().executorPath = path; }

void DaemonSchedulerHost::newJobTakenUp() { controller_.jobState().report.mSentOnce = false; }
void DaemonSchedulerHost::resetBackupCountVariables() { controller_.jobState().record.resetCounts(); }
void DaemonSchedulerHost::setTAVBandwidthFileForUser(const QString& login) { setBandwidthFiles(controller_, login); }

bool DaemonSchedulerHost::isQuotaExceeded(const QString& account) { return controller_.launcher().run().quotaExceededFor(account); }

bool DaemonSchedulerHost::shouldExecuteBackupForUser(const QString& account) {
  return controller_.statusFiles().mayBackUp(account);
}

bool DaemonSchedulerHost::isAutosyncEnabledForUser(const QString& account) {
  return controller_.localDatabase() && controller_.localDatabase()->isAutosyncEnabledForUser(account);
}

bool DaemonSchedulerHost::putOffUntilDisplay(const VudizuvScheduleItem& item) {
  return displayhandover::putOff(
      displayhandover::putOffPath(controller_.context().pathForApplicationFile(daemonfile::ApplicationRootFolderPath)), item);
}

void DaemonSchedulerHost::killPreviousTransfers() { controller_.killPreviousDerivudSchRsyncExcutables(); }
void DaemonSchedulerHost::cleanupLogFiles() { controller_.statusFiles().cleanupLogFiles(); }
void DaemonSchedulerHost::cancelContinuousPass() { controller_.launcher().run().cancel(QString()); }
void DaemonSchedulerHost::endProcess(int status) { controller_.endProcess(status); }
void DaemonSchedulerHost::writeSchedulerState(const QString& value) { controller_.statusFiles().writeSchedulerState(value); }

QVariantMap DaemonSchedulerHost::notificationInfoForMessage(const QString& message) {
  return controller_.reporter().notificationInfoForMessage(
      message, controller_.jobState().job.item ? controller_.jobState().job.item->vudizuvUserName() : QString());
}

void DaemonSchedulerHost::showDesktopNotification(const QVariantMap& info) { controller_.reporter().showDesktopNotification(info); }

// The reports read the job in hand: the job they are about goes with them.
void DaemonSchedulerHost::sendNotificationReports(const ScheduledJob& job, const QString& message) {
  controller_.jobState().job = job;
  controller_.reporter().report(message);
}

void DaemonSchedulerHost::reportQuotaExceeded(const ScheduledJob& job) {
  controller_.jobState().job = job;
  controller_.reporter().noteQuota(false);
}

void DaemonSchedulerHost::writeLogoutLine() { controller_.launcher().run().writeLogoutLine(); }

void DaemonSchedulerHost::writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) {
  controller_.reporter().writeBackupFailureCountToFile(item, message);
}

void DaemonSchedulerHost::checkBackupFailurNotification(const VudizuvScheduleItem& item) {
  controller_.reporter().checkBackupFailurNotification(item);
}

void DaemonSchedulerHost::displayNoScheduledJobsAlert(const QString& name) {
  controller_.reporter().displayNoScheduledJobsAlert(name);
}


