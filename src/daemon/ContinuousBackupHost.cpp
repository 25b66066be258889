/*
 * Lets continuous backup run its passes through the daemon controller and keeps no job data of its
 * own. A pass first has its account written into the controller's job in hand from the last login,
 * then starts from a copy of that job, to which the pass's files and session log are added. The
 * account step must therefore come before the start. Most other calls go straight to the
 * controller, whose flags and job are shared with the rest of the daemon.
 */
#include "daemon/ContinuousBackupHost.h"

#include "common/network/OnlineLogController.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/scheduling/DaemonFileTable.h"

QString DaemonContinuousHost::applicationFile(int id, const QString& account) {
  // The result is a bit mask of what the path of this id depends on, so the console user and home
  // folder are asked for only when their bit is set. With neither bit set only the account is
  // filled in.
  const int needed = daemonfile::argumentsOf(id);
  daemonfile::Arguments arguments;
  if (needed & daemonfile::kConsoleUser) arguments.consoleUser = controller_.getConsoleUserName();
  if (needed & daemonfile::kHome) arguments.home = controller_.getConsoleUserPath();
  arguments.account = account;
  return daemonfile::pathForApplicationFile(id, arguments);
}

bool DaemonContinuousHost::isJobRunning() { return controller_.isRunning(); }
void DaemonContinuousHost::setJobRunning(bool running) { controller_.setRunning(running); }
bool DaemonContinuousHost::isPassRunning() { return controller_.isCDPBackupRunning(); }
void DaemonContinuousHost::setPassRunning(bool running) { controller_.setCDPBackupRunning(running); }
void DaemonContinuousHost::cancelBackupProcess() { controller_.cancelBackupProcess(QStringLiteral("CDP")); }

bool DaemonContinuousHost::shouldExecuteBackupForUser(const QString& account) {
  return controller_.shouldExecuteBackupForUser(account);
}

void DaemonContinuousHost::setUserData(const QVariantMap& lastLogin) {
  controller_.setAccountNames(lastLogin.value(QStringLiteral("VudizuvUsername")).toString(),
                              lastLogin.value(QStringLiteral("DerivudUserName")).toString());
  // A pass is a job of its own (no scheduled item): nothing of the last job is carried over.
  // The quota server stays the one the daemon last learned: a pass's check looks up only the
  // transfer server.
  ScheduledJob& job = controller_.jobInHand();
  // Must be copied out before the assignment below, because job refers to the controller's own
  // record and the reset would wipe the name.
  const QString quotaServer = job.quotaServerName;
  job = ScheduledJob{};
  job.quotaServerName = quotaServer;
  // Both names are read back from the controller, so setAccountNames() has to run first.
  job.account = controller_.currentVudizuvUserName();
  job.login = controller_.currentDerivudUserName();
  // The login map holds the password encrypted; from here on the job in hand holds the decrypted
  // text.
  job.password = decryptedString(lastLogin.value(QStringLiteral("VudizuvPassword")).toString());
  job.userAtServer = lastLogin.value(QStringLiteral("UserAtServer")).toString();
  job.serverName = lastLogin.value(QStringLiteral("serverName")).toString();
}

bool DaemonContinuousHost::isValidTavUser(const QString& account) { return controller_.isValidTavUser(account); }

void DaemonContinuousHost::accountCheckFailed(const QString& account) {
  ScheduleJob& job = controller_.scheduleJob();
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
  ScheduledJob job = controller_.jobInHand();
  // The changes from here on go to the copy, not to the controller's job in hand.
  job.tav = true;  // passes are for TAV accounts only
  job.sessionFile = pass.sessionFile;
  job.destination = controller_.destinationFor(job.login);
  controller_.readCutOff(job);
  // The executor path and file list travel through the controller, not in the job, so both must be
  // set before ExecuteBackup().
  controller_.setExecutorPath(pass.executorPath);
  controller_.runBook().mSelectedFilePaths = pass.paths;
  controller_.ExecuteBackup(QStringLiteral("CDP"), job);
}

void DaemonContinuousHost::endProcess(int status) { controller_.endProcess(status); }

// Continuous backup has no lmodeLine to give, so an empty string takes its place.
void DaemonContinuousHost::guarded(const std::function<void()>& work) { controller_.guarded(QString(), work); }

// The controller's 5-second tick sets continuous backup up (first brand only).
void VudizuvDaemonController::initializeCDP() {
  // Built on the first call only; later ticks just reach initializeCDP() below. The host comes
  // first because cdp_ is constructed from it.
  if (!cdp_) {
    cdpHost_ = std::make_unique<DaemonContinuousHost>(*this);
    cdp_ = std::make_unique<ContinuousBackup>(*cdpHost_);
  }
  cdp_->initializeCDP();
}
