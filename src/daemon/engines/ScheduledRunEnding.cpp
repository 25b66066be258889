#include "daemon/engines/ScheduledRunEnding.h"

#include "common/logs/KVBackupProgressLogger.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunCounts.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "common/logs/KVLogger.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/engines/RunBook.h"
#include "daemon/engines/RunHost.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/reports/JobReport.h"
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

ScheduledRunEnding::ScheduledRunEnding(RunHost& daemon, ScheduledBackupRun& run)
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
  const QString sessionFile = daemon_.sessionFile();
  if (!sessionFile.isEmpty()) logger.writeSessionLog(line, sessionFile, true);
}

void ScheduledRunEnding::trace(const QString& line) { KVLogger::logDaemonTrace(line); }

void ScheduledRunEnding::stopRSyncOperation() { daemon_.stopTransfers(); }

void ScheduledRunEnding::writeStateIdle() { daemon_.writeStateIdle(); }

void ScheduledRunEnding::stopBoth() {
  stopEngine(1, true);
  stopEngine(2, true);
}

void ScheduledRunEnding::stopSizing() {
  daemon_.stopSizeCalculation();
  daemon_.killFileManagers();
}

// The job's counts and end flags, where the reports and the run record read them.
void ScheduledRunEnding::publishCounts() {
  JobCounts counts;
  counts.success = run_.progress().mSuccessCount;
  counts.failure = run_.errors().mFailureCount;
  counts.total = int(run_.totalFileCount());
  counts.cancelled = run_.errors().mIsBackupCancel;
  counts.maintenance = run_.errors().mAccountUnderMaintananceErrFlag;
  counts.noBackup2GBLimit = run_.quota() && run_.quota()->bNoBackup2GBLimit;
  counts.usedQuotaMB = run_.usedQuotaMB();
  daemon_.publishCounts(counts);
  mFileInSyncCount = int(run_.progress().syncFileList().size());
  RunBook& book = daemon_.runBook();
  book.mFileInSyncCount = mFileInSyncCount;
  JobReport& r = daemon_.jobReport();
  r.mFileInSyncCount = mFileInSyncCount;
  r.isFailureMessage = book.failureMessage;
  r.isBackupSetNil = book.backupSetEmpty;
  r.mIsCutoffBackup = book.mIsCutoffBackup;
  r.cutOffTime = book.cutOffTime;
  r.memailNotify = book.emailReport;
  r.mDidMachineWakeUp = r.mDidMachineWakeUp || book.mDidMachineWakeUp;
}

// The report's upload is a run of the tool too, which polls the cancel file: with no engine left
// running the stop request has done its work and is withdrawn first, so the upload goes out.
void ScheduledRunEnding::allowUpload() {
  if (!isEngineRunning(1) && !isEngineRunning(2)) daemon_.allowTransfers();
}

void ScheduledRunEnding::report(const QString& message) {
  publishCounts();
  allowUpload();
  daemon_.sendReports(message);
}

void ScheduledRunEnding::showNotification(const QString& message) { daemon_.showNotification(message); }

bool ScheduledRunEnding::nothingSent() const {
  return run_.totalFileCount() > 0 && run_.progress().mSuccessCount == 0 && run_.progress().syncFileList().isEmpty();
}

void ScheduledRunEnding::failedWhenNothingSent() {
  if (nothingSent() || run_.listIncomplete()) daemon_.countFailure(QStringLiteral("Backup failed"));
}

void ScheduledRunEnding::closeJob(bool shutdownCheck) {
  if (jobClosed_) return;
  jobClosed_ = true;
  finish_.dropPending();
  run_.stopClock();
  daemon_.closeProgressWindow();
  finish_.resetRetries();
  run_.errors().mIsErrorInTransferFlag = false;
  run_.setBackupRunning(false);
  run_.setFilesEnumerationDone();
  daemon_.runBook().mIsRestore = false;
  daemon_.jobEnded();
  writeStateIdle();
  daemon_.clearSchedulerBackupStatus();
  daemon_.cleanExecutables();
  if (auto* ldb = daemon_.localDatabase()) {
    ldb->insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
    ldb->insertRecord({}, ldb::LDBRecordQueue::Engine::Two, true);
    ldb->notifyDaemonWithOpCode(QStringLiteral("bckp"));
    reportRecordsFailure(ldb->takeRecordsFailure());
  }
  logFileTransferCounts();
  daemon_.writeLogoutLine();
  deleteProcessFileList();
  daemon_.releaseRunCollections();
  publishCounts();
  if (shutdownCheck) daemon_.shutdownCheck();
  daemon_.continuousPassEnded();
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
  daemon_.closeProgressWindow();
  daemon_.countFailure(QString());
  daemon_.runBook().failureMessage = true;
  daemon_.postScheduleSettings();
  report(QStringLiteral(" "));
  trace(QStringLiteral("sendNotificationReports 9"));
  writePermissionDeniedFoldersToLog();
  closeJob(false);
}

void ScheduledRunEnding::stoppedRun() {
  if (jobClosed_) return;
  daemon_.closeProgressWindow();
  daemon_.postScheduleSettings();
  writePermissionDeniedFoldersToLog();
  closeJob(false);
}

void ScheduledRunEnding::stoppedByQuota() {
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.5"));
  daemon_.closeProgressWindow();
  daemon_.postScheduleSettings();
  stopSizing();
  daemon_.jobReport().mIsShuttingDown = true;
  daemon_.runBook().failureMessage = true;
  publishCounts();
  daemon_.reportQuotaExceeded();
  trace(QStringLiteral("sendNotificationReports 8"));
  writePermissionDeniedFoldersToLog();
  closeJob(true);
}

void ScheduledRunEnding::clearTheBackupStatusDueToErrors(int) {
  if (isEngineRunning(1) || isEngineRunning(2) || jobClosed_ || daemon_.runBook().windowClosedByCleanUp) return;
  if (!run_.filesEnumerationDone() && !daemon_.runBook().mFilesEnumerationDone) return;
  trace(QStringLiteral("Start of clearTheBackupStatusDueToErrors"));
  run_.errors().parseError();
  daemon_.postScheduleSettings();
  if (run_.quotaExceeded() || daemon_.quotaExceeded()) {
    daemon_.runBook().failureMessage = true;
    publishCounts();
    daemon_.reportQuotaExceeded();
  } else {
    sessionLine(QStringLiteral("Unable to continue backup operation. Verify the log information above for more details."));
  }
  closeJob(false);
  daemon_.runBook().windowClosedByCleanUp = true;
  trace(QStringLiteral("End of clearTheBackupStatusDueToErrors"));
}

void ScheduledRunEnding::listWriteFailed() {
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.8"));
  daemon_.closeProgressWindow();
  run_.errors().parseError();
  daemon_.postScheduleSettings();
  logFileTransferCounts();
  daemon_.countFailure(QStringLiteral("Backup failed"));
  daemon_.runBook().failureMessage = true;
  daemon_.jobReport().mIsShuttingDown = true;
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
  daemon_.closeProgressWindow();
  daemon_.runBook().failureMessage = true;
  report(message);
  trace(QStringLiteral("sendNotificationReports 02"));
}

void ScheduledRunEnding::accountEnded() {
  if (jobClosed_) return;
  // The account can no longer back up: its continuous backup goes off and the job ends.
  settings::ContinuousBackupSettings::update(daemon_.accountName(), false, &KVLogger::logDaemonTrace);
  daemon_.killFileManagers();
  if (!daemon_.isContinuousPass()) daemon_.postScheduleSettings();
  daemon_.scheduledBackupEnded();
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
    const QString sessionFile = daemon_.sessionFile();
    if (!sessionFile.isEmpty()) logger.writeSessionLog(line.file, sessionFile, true);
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
  RunBook& book = daemon_.runBook();
  if (!book.mEnableCutoffFlag || !run_.isBackupRunning() || book.mIsCutoffBackup) return;
  if (!ScheduledBackupRun::cutOffReached(book.cutOffTime, platform::Clock::now())) return;
  book.mIsCutoffBackup = true;
  daemon_.stopForCutOff();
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
  f.cutOff = daemon_.runBook().mIsCutoffBackup;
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
  daemon_.recordUsedQuota(run_.usedQuotaMB());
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

bool ScheduledRunEnding::isSSL() { return daemon_.usesTunnel() && !run_.account().tav; }

void ScheduledRunEnding::killTunnel() { daemon_.cleanExecutables(); }

void ScheduledRunEnding::useDirectConnection() {
  daemon_.useDirectConnection();
  run_.engines().settings().values.tunnel = false;
  settings::DaemonPreferences::setUseSSLTunnel(false, &KVLogger::logDaemonTrace);
}

void ScheduledRunEnding::showRetrying(int engine, bool bothWaiting) {
  run_.progress().showRetryingAtRestart(engine, bothWaiting);
}

// The run's grade goes up with the session record ("Backup completed successfully." ...).
void ScheduledRunEnding::sendNotificationReports(const QString& message) {
  publishCounts();
  allowUpload();
  daemon_.uploadSessionRecord(message);
}

std::chrono::milliseconds ScheduledRunEnding::beginEnding(Ending ending, int engine) {
  Q_UNUSED(engine);
  if (jobClosed_) return {};
  RunBook& book = daemon_.runBook();
  run::EngineErrors& errors = run_.errors();
  switch (ending) {
    case Ending::EncryptionFailure:
      encFailCalledOnce = true;
      daemon_.closeProgressWindow();
      daemon_.postScheduleSettings();
      sessionLine(QStringLiteral("Encryption verification failed"));
      trace(QStringLiteral("Encryption verification failed"));
      report(QStringLiteral("Encryption verification failed"));
      stopRSyncOperation();
      stopSizing();
      closeJob(false);
      return {};

    case Ending::QuotaEnd:
      daemon_.closeProgressWindow();
      logFileTransferCounts();
      daemon_.postScheduleSettings();
      book.failureMessage = true;
      publishCounts();
      daemon_.reportQuotaExceeded();
      stopRSyncOperation();
      stopSizing();
      closeJob(true);
      return {};

    case Ending::ConnectionFailure:
    case Ending::GiveUp:
      daemon_.closeProgressWindow();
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
      const bool scheduled = daemon_.isScheduledBackup();
      daemon_.closeProgressWindow();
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
      daemon_.clearStopRequests();
      run_.syncStopFlags();
      return {};
    }

    case Ending::CutOff: {
      daemon_.closeProgressWindow();
      const QTime t = book.cutOffTime.time();
      daemon_.postScheduleSettings();
      logFileTransferCounts();
      errors.parseError();
      const QString line =
          QStringLiteral(" Backup stopped due to cut-off time (%1:%2:%3) set by you").arg(t.hour()).arg(t.minute()).arg(t.second());
      sessionLine(line);
      daemon_.jobReport().mIsShuttingDown = true;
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
          daemon_.reportHardLimit();
        else
          daemon_.reportQuotaExceeded();
      } else {
        if (errors.nothingFailed() && !errors.mAccountUnderMaintananceErrFlag)
          sessionLine(QStringLiteral("Successfully completed backup"));
        stopBoth();
      }
      failedWhenNothingSent();
      if (!quota) {
        daemon_.jobReport().mIsShuttingDown = true;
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
  daemon_.closeProgressWindow();
  errors.parseError();
  daemon_.postScheduleSettings();
  trace(QStringLiteral("sendNotificationReports 111"));
  run_.setBackupRunning(false);
  daemon_.jobEnded();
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
    daemon_.jobReport().mIsShuttingDown = true;
    if (errors.mFailureCount > 0 && run_.totalFileCount() > 0) {
      daemon_.runBook().failureMessage = true;
      report(QStringLiteral("  "));
    } else if (stoppedAtQuota) {
      publishCounts();
      daemon_.reportQuotaExceeded();
    } else if (maintenance) {
      sessionLine(QStringLiteral("Account is under maintenance"));
      showNotification(QStringLiteral("Account is under maintenance. Try later."));
    } else if (errors.mTAVQuotaExceeded) {
      trace(kQuotaTrace);
      publishCounts();
      daemon_.reportHardLimit();
    } else if (nothingSent()) {
      // Nothing of the files went up, whatever ended the job (a refused protocol version counts
      // no failed file): a failed job, never a success.
      daemon_.runBook().failureMessage = true;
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
    daemon_.reportQuotaExceeded();
  }
  // Only a run that really completed says so: never after a give-up or a quota end.
  if (errors.nothingFailed() && !maintenance && !finish_.retriesExhausted() && !run_.quotaExceeded() &&
      !stoppedAtQuota && !errors.mTAVQuotaExceeded && !nothingSent()) {
    sessionLine(QStringLiteral("Successfully completed backup"));
    trace(QStringLiteral("Successfully completed backup"));
  }
  closeJob(true);
  daemon_.cleanUpDone();
}

}  // namespace engines
