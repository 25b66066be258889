#include "daemon/engines/ScheduledRunEnding.h"

#include "common/logs/KVBackupProgressLogger.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunCounts.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "platform/Clock.h"

namespace engines {

using Ending = run::RunFinish::Ending;

namespace {

const QString kQuotaTrace =
    QStringLiteral("You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");

run::RunFinish::Settings daemonOperations() {
  run::RunFinish::Settings s;
  s.backupOperation = QStringLiteral("Backup");
  s.restoreOperation = QStringLiteral("Restore");
  return s;
}

}  // namespace

ScheduledRunEnding::ScheduledRunEnding(VudizuvDaemonController& daemon, ScheduledBackupRun& run)
    : run::RunFinishLookups(run.engines(), run.progress(), run.errors()),
      daemon_(daemon),
      run_(run),
      finish_(*this, daemonOperations()) {}

void ScheduledRunEnding::startRun() {
  finish_.resetForRun();
  skippedFiles_.clear();
  fileExcluded_ = false;
  mCleanupCalledOnce = false;
  encFailCalledOnce = false;
  isUpdatedLogFileTransferDetails = false;
  jobClosed_ = false;
  mFileInSyncCount = 0;
}

void ScheduledRunEnding::setListResult(const QStringList& skippedFiles, const QStringList& permissionDenied,
                                       bool fileExcluded) {
  skippedFiles_ = skippedFiles;
  // One list for the run: the end that comes first writes it (the error report or the list
  // writer's own ends below), and no folder is written twice.
  run_.errors().setPermissionDeniedFolders(permissionDenied);
  fileExcluded_ = fileExcluded;
}

// ---- small steps ----

void ScheduledRunEnding::sessionLine(const QString& line) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  logger.logDaemonSession(line, true);
  if (!daemon_.mSessionFilePath.isEmpty()) logger.writeSessionLog(line, daemon_.mSessionFilePath, true);
}

void ScheduledRunEnding::trace(const QString& line) { VudizuvDaemonController::trace(line); }

void ScheduledRunEnding::stopRSyncOperation() { daemon_.stopRSyncOperation(); }

void ScheduledRunEnding::writeStateIdle() { daemon_.writeSchedulerState(SchedulerState::kIdle); }

void ScheduledRunEnding::stopBoth() {
  stopEngine(1, true);
  stopEngine(2, true);
}

void ScheduledRunEnding::stopSizing() {
  daemon_.stopSizeProgram();
  daemon_.killFileManagers();
}

// The job's counts and end flags, where the reports and the run record read them.
void ScheduledRunEnding::publishCounts() {
  ScheduleJob& job = daemon_.mJob;
  job.mSuccessCount = run_.progress().mSuccessCount;
  job.mFailureCount = run_.errors().mFailureCount;
  job.mTotalFileCount = int(run_.totalFileCount());
  job.mIsBackupCancel = job.mIsBackupCancel || run_.errors().mIsBackupCancel;
  job.mAccountUnderMaintananceErrFlag =
      job.mAccountUnderMaintananceErrFlag || run_.errors().mAccountUnderMaintananceErrFlag;
  job.bNoBackup2GBLimit = job.bNoBackup2GBLimit || (run_.quota() && run_.quota()->bNoBackup2GBLimit);
  job.mUsedQuota = run_.usedQuotaMB();
  mFileInSyncCount = int(run_.progress().syncFileList().size());
  daemon_.mRun.mFileInSyncCount = mFileInSyncCount;
  JobReport& r = daemon_.mReport;
  r.mFileInSyncCount = mFileInSyncCount;
  r.isFailureMessage = daemon_.mRun.failureMessage;
  r.isBackupSetNil = daemon_.mRun.backupSetEmpty;
  r.mIsCutoffBackup = daemon_.mRun.mIsCutoffBackup;
  r.cutOffTime = daemon_.mRun.cutOffTime;
  r.memailNotify = daemon_.mRun.emailReport;
  r.mDidMachineWakeUp = r.mDidMachineWakeUp || daemon_.mRun.mDidMachineWakeUp;
}

// The report's upload is a run of the tool too, which polls the cancel file: with no engine left
// running the stop request has done its work and is withdrawn first, so the upload goes out.
void ScheduledRunEnding::allowUpload() {
  if (!isEngineRunning(1) && !isEngineRunning(2)) daemon_.startRSyncOperation();
}

void ScheduledRunEnding::report(const QString& message) {
  publishCounts();
  allowUpload();
  daemon_.sendNotificationReports(message);
}

void ScheduledRunEnding::showNotification(const QString& message) {
  daemon_.showDesktopNotification(daemon_.notificationInfoForMessage(message));
}

bool ScheduledRunEnding::nothingSent() const {
  return run_.totalFileCount() > 0 && run_.progress().mSuccessCount == 0 && run_.progress().syncFileList().isEmpty();
}

void ScheduledRunEnding::failedWhenNothingSent() {
  if ((nothingSent() || run_.listIncomplete()) && daemon_.job_.item)
    daemon_.writeBackupFailureCountToFile(*daemon_.job_.item, QStringLiteral("Backup failed"));
}

void ScheduledRunEnding::closeJob(bool shutdownCheck) {
  if (jobClosed_) return;
  jobClosed_ = true;
  finish_.dropPending();
  run_.stopClock();
  daemon_.closeBackupProgressWindow();
  finish_.resetRetries();
  run_.errors().mIsErrorInTransferFlag = false;
  run_.setBackupRunning(false);
  run_.setFilesEnumerationDone();
  daemon_.mRun.mIsRestore = false;
  daemon_.mIsRunning = false;
  writeStateIdle();
  daemon_.clearSchedulerBackupStatus();
  daemon_.cleanExecutables();
  if (daemon_.ldb_) {
    daemon_.ldb_->insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
    daemon_.ldb_->insertRecord({}, ldb::LDBRecordQueue::Engine::Two, true);
    daemon_.ldb_->notifyDaemonWithOpCode(QStringLiteral("bckp"));
    reportRecordsFailure(daemon_.ldb_->takeRecordsFailure());
  }
  logFileTransferCounts();
  daemon_.logoutStr();
  deleteProcessFileList();
  daemon_.releaseRequiredDictionaryForBackup();
  publishCounts();
  if (shutdownCheck) daemon_.checkForSystemShutdown();
  daemon_.mISCDPBackupRunning = false;
  run_.syncStopFlags();
}

void ScheduledRunEnding::reportRecordsFailure(const QString& failure) {
  if (failure.isEmpty()) return;
  // The files went to the service; only the local record of them waits, in the daemon's memory.
  const QString line = QStringLiteral("The local backup database could not record this backup: %1. The records are kept "
                                      "and written once there is room again.")
                           .arg(failure);
  trace(line);
  sessionLine(line);
  showNotification(line);
}

// ---- the list writer's ends ----

void ScheduledRunEnding::finishedWithoutChunk() {
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.7"));
  daemon_.closeBackupProgressWindow();
  if (daemon_.job_.item) daemon_.writeBackupFailureCountToFile(*daemon_.job_.item, QString());
  daemon_.mRun.failureMessage = true;
  daemon_.postScheduleSettings();
  report(QStringLiteral(" "));
  trace(QStringLiteral("sendNotificationReports 9"));
  writePermissionDeniedFoldersToLog();
  closeJob(false);
}

void ScheduledRunEnding::stoppedRun() {
  if (jobClosed_) return;
  daemon_.closeBackupProgressWindow();
  daemon_.postScheduleSettings();
  writePermissionDeniedFoldersToLog();
  closeJob(false);
}

void ScheduledRunEnding::stoppedByQuota() {
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.5"));
  daemon_.closeBackupProgressWindow();
  daemon_.postScheduleSettings();
  stopSizing();
  daemon_.mReport.mIsShuttingDown = true;
  daemon_.mRun.failureMessage = true;
  publishCounts();
  daemon_.writeQuotaExcededDetailsToLogSendnotification();
  trace(QStringLiteral("sendNotificationReports 8"));
  writePermissionDeniedFoldersToLog();
  closeJob(true);
}

void ScheduledRunEnding::clearTheBackupStatusDueToErrors(int) {
  if (isEngineRunning(1) || isEngineRunning(2) || jobClosed_ || daemon_.mRun.windowClosedByCleanUp) return;
  if (!run_.filesEnumerationDone() && !daemon_.mRun.mFilesEnumerationDone) return;
  trace(QStringLiteral("Start of clearTheBackupStatusDueToErrors"));
  run_.errors().parseError();
  daemon_.postScheduleSettings();
  if (run_.quotaExceeded() || daemon_.isQuotaExceededforUser(daemon_.gVudizuvUserName)) {
    daemon_.mRun.failureMessage = true;
    publishCounts();
    daemon_.writeQuotaExcededDetailsToLogSendnotification();
  } else {
    sessionLine(QStringLiteral("Unable to continue backup operation. Verify the log information above for more details."));
  }
  closeJob(false);
  daemon_.mRun.windowClosedByCleanUp = true;
  trace(QStringLiteral("End of clearTheBackupStatusDueToErrors"));
}

void ScheduledRunEnding::listWriteFailed() {
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.8"));
  daemon_.closeBackupProgressWindow();
  run_.errors().parseError();
  daemon_.postScheduleSettings();
  logFileTransferCounts();
  if (daemon_.job_.item)
    daemon_.writeBackupFailureCountToFile(*daemon_.job_.item, QStringLiteral("Backup failed"));
  daemon_.mRun.failureMessage = true;
  daemon_.mReport.mIsShuttingDown = true;
  report(QStringLiteral("  "));
  closeJob(true);
}

void ScheduledRunEnding::cancelWhileIdle() {
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.1"));
  // Retries and re-checks still waiting are dropped: nothing starts again.
  finish_.resetForRun();
  beginEnding(Ending::CancelOrMaintenance, 1);
}

void ScheduledRunEnding::accountClosed(const QString& message) {
  if (jobClosed_) return;
  daemon_.closeBackupProgressWindow();
  daemon_.mRun.failureMessage = true;
  report(message);
  trace(QStringLiteral("sendNotificationReports 02"));
}

void ScheduledRunEnding::accountEnded() {
  if (jobClosed_) return;
  // The account can no longer back up: its continuous backup goes off and the job ends.
  settings::ContinuousBackupSettings::update(daemon_.gVudizuvUserName, false, &VudizuvDaemonController::trace);
  daemon_.killFileManagers();
  if (!daemon_.mISCDPBackupRunning) daemon_.postScheduleSettings();
  daemon_.mISScheduleBackup = false;
  closeJob(false);
}

// ---- the summary ----

void ScheduledRunEnding::logFileTransferCounts() {
  if (isUpdatedLogFileTransferDetails) return;
  isUpdatedLogFileTransferDetails = true;
  run::EngineErrors& errors = run_.errors();
  run::RunProgress& progress = run_.progress();
  run::TransferCounts c;
  c.total = int(run_.totalFileCount());
  c.success = progress.mSuccessCount;
  c.failure = errors.mFailureCount;
  c.verificationFailed = errors.mVerificationFailedCount;
  c.inSync = int(progress.syncFileList().size());
  c.enumerationComplete = run_.filesEnumerationComplete();
  c.maintenance = errors.mAccountUnderMaintananceErrFlag;
  c.fileExcluded = fileExcluded_;
  c.skippedFiles = skippedFiles_;
  c.scheduledJob = true;
  const QVariantMap preferences = settings::DaemonPreferences::read();
  if (preferences.value(settings::DaemonPreferences::kEnableThrottleKey).toBool())
    c.bandwidth = std::make_pair(preferences.value(settings::DaemonPreferences::kThrottleForIdleKey).toString(),
                                 preferences.value(settings::DaemonPreferences::kThrottleKey).toString());
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  for (const run::CountLine& line : run::fileTransferCountLines(c)) {
    logger.logDaemonSession(line.log, true);
    if (!daemon_.mSessionFilePath.isEmpty()) logger.writeSessionLog(line.file, daemon_.mSessionFilePath, true);
  }
  progress.mSuccessCount = c.success;
  errors.mFailureCount = c.failure;
  mFileInSyncCount = c.inSync;
  skippedFiles_.clear();
  publishCounts();
}

void ScheduledRunEnding::writePermissionDeniedFoldersToLog() {
  QStringList& folders = run_.errors().mPermissionDeniedFoldersArr;
  for (const QString& folder : std::as_const(folders))
    daemon_.logSessionLine(QStringLiteral("Error: %1 Reason: Permission denied").arg(folder));
  folders.clear();
}

// ---- the cut-off ----

void ScheduledRunEnding::checkCutOff() {
  RunBook& book = daemon_.mRun;
  if (!book.mEnableCutoffFlag || !run_.isBackupRunning() || book.mIsCutoffBackup) return;
  if (!ScheduledBackupRun::cutOffReached(book.cutOffTime, platform::Clock::now())) return;
  book.mIsCutoffBackup = true;
  daemon_.stopBackupDueToCutoff();
}

// ---- run::RunFinish::Host ----

run::RunFinish::Facts ScheduledRunEnding::facts() {
  run_.syncStopFlags();
  const run::EngineErrors& e = run_.errors();
  run::RunFinish::Facts f;
  f.backupRunning = run_.isBackupRunning();
  f.cancelled = e.mIsBackupCancel;
  f.maintenance = e.mAccountUnderMaintananceErrFlag;
  f.noSpaceLeft = e.mNOSpaceLeft;
  f.tavQuotaExceeded = e.mTAVQuotaExceeded;
  f.quotaExceeded = run_.quotaExceeded();
  f.cutOff = daemon_.mRun.mIsCutoffBackup;
  f.filesEnumerationDone = run_.filesEnumerationDone();
  f.encryptionFailures = encFailCalledOnce ? 0 : e.mISEncFailedCount;
  f.failureCount = e.mFailureCount;
  f.successCount = run_.progress().mSuccessCount;
  return f;
}

bool ScheduledRunEnding::takeNextChunk(int engine) {
  trace(QStringLiteral("Process will switch to next engine..."));
  const bool taken = run_.engines().continueBackupOrRestoreForEngine(engine);
  if (taken) run_.progress().fileList(engine).clear();
  return taken;
}

void ScheduledRunEnding::startEngine(int engine) { run_.processLoadSharingForEngine(engine); }

void ScheduledRunEnding::stopEngine(int engine, bool) { run_.engines().engine(engine).stopProcess(); }

void ScheduledRunEnding::engineEndStarted(int) {
  // The quota cache takes the used figure the run's output kept up to date.
  QVariantMap quota = daemon_.getQuotaDetails();
  quota.insert(QStringLiteral("USEDQUOTASIZE"), QString::asprintf("%lf", run_.usedQuotaMB()));
  daemon_.updateQuotaDetails(quota);
  run_.progress().mEngineOnePreviousSizeTemp = run_.progress().inSyncTotal();
}

void ScheduledRunEnding::parseErrorFile(int engine) {
  const int n = engine == 1 ? 1 : 2;
  run_.errors().parseErrorFileforEngine(n, run_.engines().settings().paths.engine(n).errorFile,
                                        run_.engines().engine(n).terminationStatus());
  run_.syncStopFlags();
}

void ScheduledRunEnding::updateUIforSyncFiles() { run_.progress().updateUIforSyncFiles(); }

void ScheduledRunEnding::deleteProcessFileList() { daemon_.deleteProcessFileList(); }

bool ScheduledRunEnding::isSSL() { return daemon_.mIsUseSSL && !run_.account().tav; }

void ScheduledRunEnding::killTunnel() { daemon_.cleanExecutables(); }

void ScheduledRunEnding::useDirectConnection() {
  daemon_.mIsUseSSL = false;
  run_.engines().settings().values.tunnel = false;
  settings::DaemonPreferences::setUseSSLTunnel(false, &VudizuvDaemonController::trace);
}

void ScheduledRunEnding::showRetrying(int engine, bool bothWaiting) {
  run_.progress().showRetryingAtRestart(engine, bothWaiting);
}

// The run's grade goes up with the session record ("Backup completed successfully." ...).
void ScheduledRunEnding::sendNotificationReports(const QString& message) {
  publishCounts();
  allowUpload();
  daemon_.uploadSessionLog(message);
}

std::chrono::milliseconds ScheduledRunEnding::beginEnding(Ending ending, int engine) {
  Q_UNUSED(engine);
  if (jobClosed_) return {};
  RunBook& book = daemon_.mRun;
  run::EngineErrors& errors = run_.errors();
  switch (ending) {
    case Ending::EncryptionFailure:
      encFailCalledOnce = true;
      daemon_.closeBackupProgressWindow();
      daemon_.postScheduleSettings();
      sessionLine(QStringLiteral("Encryption verification failed"));
      trace(QStringLiteral("Encryption verification failed"));
      report(QStringLiteral("Encryption verification failed"));
      stopRSyncOperation();
      stopSizing();
      closeJob(false);
      return {};

    case Ending::QuotaEnd:
      daemon_.closeBackupProgressWindow();
      logFileTransferCounts();
      daemon_.postScheduleSettings();
      book.failureMessage = true;
      publishCounts();
      daemon_.writeQuotaExcededDetailsToLogSendnotification();
      stopRSyncOperation();
      stopSizing();
      closeJob(true);
      return {};

    case Ending::ConnectionFailure:
    case Ending::GiveUp:
      daemon_.closeBackupProgressWindow();
      stopBoth();
      errors.parseError();
      sessionLine(kConnectionFailed);
      stopSizing();
      stopRSyncOperation();
      logFileTransferCounts();
      daemon_.postScheduleSettings();
      showNotification(kConnectionFailed);
      closeJob(true);
      return {};

    case Ending::CancelOrMaintenance: {
      const bool scheduled = daemon_.mISScheduleBackup;
      daemon_.closeBackupProgressWindow();
      daemon_.postScheduleSettings();
      logFileTransferCounts();
      errors.parseError();
      if (errors.mAccountUnderMaintananceErrFlag)
        sessionLine(QStringLiteral("Backup operation stopped. Reason: Account is under maintenance"));
      else if (scheduled)
        sessionLine(QStringLiteral("Backup operation canceled by user"));
      report(kCancelled);
      stopBoth();
      stopSizing();
      closeJob(false);
      errors.mIsBackupCancel = false;
      errors.mAccountUnderMaintananceErrFlag = false;
      daemon_.mJob.mIsBackupCancel = false;
      daemon_.mJob.mAccountUnderMaintananceErrFlag = false;
      run_.syncStopFlags();
      return {};
    }

    case Ending::CutOff: {
      daemon_.closeBackupProgressWindow();
      const QTime t = book.cutOffTime.time();
      daemon_.postScheduleSettings();
      logFileTransferCounts();
      errors.parseError();
      const QString line =
          QStringLiteral(" Backup stopped due to cut-off time (%1:%2:%3) set by you").arg(t.hour()).arg(t.minute()).arg(t.second());
      sessionLine(line);
      daemon_.mReport.mIsShuttingDown = true;
      report(line + u'.');
      stopBoth();
      stopSizing();
      stopRSyncOperation();
      book.mIsCutoffBackup = false;
      closeJob(true);
      return {};
    }

    case Ending::BackupCompletion: {
      errors.parseError();
      daemon_.postScheduleSettings();
      const bool quota = run_.quotaExceeded() || (run_.quota() && run_.quota()->bNoBackup2GBLimit) ||
                         errors.mTAVQuotaExceeded;
      logFileTransferCounts();
      if (quota) {
        stopBoth();
        stopSizing();
        stopRSyncOperation();
        book.failureMessage = true;
        publishCounts();
        if (errors.mTAVQuotaExceeded)
          daemon_.writeHardLimitDetailsToLogSendnotification();
        else
          daemon_.writeQuotaExcededDetailsToLogSendnotification();
      } else {
        if (errors.nothingFailed() && !errors.mAccountUnderMaintananceErrFlag)
          sessionLine(QStringLiteral("Successfully completed backup"));
        stopBoth();
      }
      failedWhenNothingSent();
      if (!quota) {
        daemon_.mReport.mIsShuttingDown = true;
        if (nothingSent() || run_.listIncomplete()) {
          book.failureMessage = true;
          if (!book.quotaNoteGiven) report(QStringLiteral("  "));
        } else {
          report(QStringLiteral("Completed Successfully"));
        }
      }
      closeJob(true);
      return {};
    }

    case Ending::RestoreCompletion:  // the daemon runs no restores
      return {};
  }
  return {};
}

// ---- the run's clean-up ----

void ScheduledRunEnding::cleanUpSection() {
  if (mCleanupCalledOnce || jobClosed_) return;
  mCleanupCalledOnce = true;
  trace(QStringLiteral("cleanUpSection.2010"));
  run::EngineErrors& errors = run_.errors();
  daemon_.closeBackupProgressWindow();
  errors.parseError();
  daemon_.postScheduleSettings();
  trace(QStringLiteral("sendNotificationReports 111"));
  run_.setBackupRunning(false);
  daemon_.mIsRunning = false;
  writeStateIdle();
  stopRSyncOperation();
  stopSizing();
  logFileTransferCounts();
  failedWhenNothingSent();
  const bool maintenance = errors.mAccountUnderMaintananceErrFlag;
  const bool stoppedAtQuota = run_.quota() && run_.quota()->bNoBackup2GBLimit;
  // The run's grade goes up first ("Backup completed successfully." ...); the report follows.
  finish_.OperationSUcessFailure(1);
  if (finish_.retriesExhausted()) {
    trace(QStringLiteral("Entered error part. Retry count of both the engines have exceeded 10"));
    sessionLine(kConnectionFailed);
    showNotification(kConnectionFailed);
  } else if (!run_.quotaExceeded()) {
    daemon_.mReport.mIsShuttingDown = true;
    if (errors.mFailureCount > 0 && run_.totalFileCount() > 0) {
      daemon_.mRun.failureMessage = true;
      report(QStringLiteral("  "));
    } else if (stoppedAtQuota) {
      publishCounts();
      daemon_.writeQuotaExcededDetailsToLogSendnotification();
    } else if (maintenance) {
      sessionLine(QStringLiteral("Account is under maintenance"));
      showNotification(QStringLiteral("Account is under maintenance. Try later."));
    } else if (errors.mTAVQuotaExceeded) {
      trace(kQuotaTrace);
      publishCounts();
      daemon_.writeHardLimitDetailsToLogSendnotification();
    } else if (nothingSent()) {
      // Nothing of the files went up, whatever ended the job (a refused protocol version counts
      // no failed file): a failed job, never a success.
      daemon_.mRun.failureMessage = true;
      report(QStringLiteral("  "));
    } else {
      report(QStringLiteral("Completed Successfully"));
    }
    trace(QStringLiteral("sendNotificationReports 116"));
  } else if (maintenance) {
    sessionLine(QStringLiteral("Account is under maintenance"));
    showNotification(QStringLiteral("Account is under maintenance. Try later."));
  } else {
    publishCounts();
    daemon_.writeQuotaExcededDetailsToLogSendnotification();
  }
  // Only a run that really completed says so: never after a give-up or a quota end.
  if (errors.nothingFailed() && !maintenance && !finish_.retriesExhausted() && !run_.quotaExceeded() &&
      !stoppedAtQuota && !errors.mTAVQuotaExceeded && !nothingSent()) {
    sessionLine(QStringLiteral("Successfully completed backup"));
    trace(QStringLiteral("Successfully completed backup"));
  }
  closeJob(true);
  daemon_.mJob.isCleanUpCalledOnce = true;
}

}  // namespace engines
