/*
 * Takes a scheduled run from its end to a closed job: the last log lines, the report or quota
 * note, the roll of the schedule and the reset of the job's state. The shared run calls in through
 * endingStarts and cleanUpRun, the list writer through ends of its own, and nearly all of them
 * finish in closeJob. jobClosed_ ties them together: closeJob sets it, the ends test it first, and
 * startRun clears it, so the first end to arrive settles the job. Figures pass from the run to the
 * record, run book and report in publishCounts, which has to come before whatever reads them.
 */
#include "daemon/engines/ScheduledRunEnding.h"

#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunCounts.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/StatusFiles.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/engines/RunHost.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/job/JobReport.h"
#include "daemon/job/RunBook.h"
#include "daemon/reports/Reporter.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "platform/Clock.h"

namespace engines {

using Ending = run::RunFinish::Ending;

namespace {

const QString kQuotaTrace = QStringLiteral(
    "You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");

run::RunFinish::Settings daemonOperations() {
  run::RunFinish::Settings s;
  s.backupOperation = QStringLiteral("Backup");
  s.restoreOperation = QStringLiteral("Restore");
  return s;
}

}  // namespace

// The base gets *this as its host before parts_, state_ and the other members exist, so no host
// call may come in until this constructor is done. The objects taken from the run must likewise be
// built by the time the ending is made.
ScheduledRunEnding::ScheduledRunEnding(const RunParts& parts, RunHost& launch, ScheduledBackupRun& run)
    : run::RunEnd(run.engines(), run.progress(), run.errors(), *this, daemonOperations(), true),
      parts_(parts),
      context_(parts.context),
      state_(parts.state),
      launch_(launch),
      run_(run) {}

// Without these resets a second run would inherit jobClosed_ from the first, and each of its ends
// would return without closing anything.
void ScheduledRunEnding::startRun() {
  run::RunEnd::startRun();
  encFailCalledOnce_ = false;
  jobClosed_ = false;
  completed_ = false;
}

void ScheduledRunEnding::setListResult(const QStringList& skippedFiles, const QStringList& permissionDenied,
                                       bool fileExcluded) {
  run::RunEnd::setListResult(skippedFiles, fileExcluded);
  // One list for the run: the end that comes first writes it (the error report or the list
  // writer's own ends below), and no folder is written twice.
  run_.errors().setPermissionDeniedFolders(permissionDenied);
}

// ---- small steps ----

void ScheduledRunEnding::writeSessionLine(const QString& log, const QString& file) {
  // The two texts may differ: `log` goes to the daemon's session log, `file` to the job's own
  // session file. When no session file is set, the second is passed over.
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  logger.logDaemonSession(log, true);
  const QString sessionFile = context_.sessionFile();
  if (!sessionFile.isEmpty()) logger.writeSessionLog(file, sessionFile, true);
}

void ScheduledRunEnding::writeTrace(const QString& line) { KVLogger::logDaemonTrace(line); }

void ScheduledRunEnding::tellUser(const QString& message) { parts_.reporter.notify(message); }

void ScheduledRunEnding::showFigures(const run::RunProgress::Display& display) {
  // The job goes on with no window shown; the figures are then simply dropped.
  if (auto* window = launch_.shownProgressWindow()) window->showDisplay(display);
}

void ScheduledRunEnding::clearCancelFile() { settings::ScheduledCancelFile::startRSyncOperation(); }

void ScheduledRunEnding::raiseCancelFile() { settings::ScheduledCancelFile::stopRSyncOperation(); }

void ScheduledRunEnding::rollSchedule() {
  // The chunk lists are of no more use, and on a nearly full disk they hold the room the roll,
  // the reports and the status files need; the rest of the run's folder (the error files the
  // ending still reads) goes when the job is closed.
  run_.removeChunkLists();
  Q_EMIT run_.scheduleRollDue();
}

void ScheduledRunEnding::writeStateIdle() { parts_.status.writeSchedulerState(SchedulerState::kIdle); }

void ScheduledRunEnding::stopSizing() { launch_.stopSizing(); }

// The job's counts and end flags, where the reports and the run record read them (stop reasons
// stay set once set).
void ScheduledRunEnding::publishCounts() {
  JobRecord& record = state_.record;
  record.mSuccessCount = run_.progress().mSuccessCount;
  record.mFailureCount = run_.errors().mFailureCount;
  // The run counts in 64 bits, the record in int, so the total is narrowed here.
  record.mTotalFileCount = int(run_.totalFileCount());
  record.mIsBackupCancel = record.mIsBackupCancel || run_.errors().mIsBackupCancel;
  record.mAccountUnderMaintenanceErrFlag =
      record.mAccountUnderMaintenanceErrFlag || run_.errors().mAccountUnderMaintenanceErrFlag;
  // quota() is null for a run without a dry run, hence the test before the flag is read.
  record.bNoBackup2GBLimit = record.bNoBackup2GBLimit || (run_.quota() && run_.quota()->bNoBackup2GBLimit);
  record.mUsedQuota = run_.usedQuotaMB();
  // Taken afresh at each call, then copied to both the run book and the report so that they agree.
  // Several ends publish more than once, and the last call's figure stands.
  fileInSyncCount_ = int(run_.progress().syncFileList().size());
  RunBook& book = state_.run;
  book.mFileInSyncCount = fileInSyncCount_;
  JobReport& r = state_.report;
  r.mFileInSyncCount = fileInSyncCount_;
  r.isFailureMessage = book.failureMessage;
  r.isBackupSetNil = book.backupSetEmpty;
  r.mIsCutoffBackup = book.mIsCutoffBackup;
  r.cutOffTime = book.cutOffTime;
  r.memailNotify = book.emailReport;
  r.mDidMachineWakeUp = r.mDidMachineWakeUp || book.mDidMachineWakeUp;
}

// Publishing comes first because the reporter works from the record and report that publishCounts
// fills. Ends that call noteQuota instead have to publish by themselves.
void ScheduledRunEnding::report(const QString& message) {
  publishCounts();
  allowUpload();
  parts_.reporter.report(message);
}

// True only if files were listed and none was either sent or found up to date. With 120 listed, 0
// sent and 0 in sync it is true; with 3 in sync it is false, and so it is with 0 listed, where
// there was nothing to send.
bool ScheduledRunEnding::nothingSent() const {
  return run_.totalFileCount() > 0 && run_.progress().mSuccessCount == 0 && run_.progress().syncFileList().isEmpty();
}

void ScheduledRunEnding::failedWhenNothingSent() {
  // An incomplete list counts as a missed job even when other files did go up.
  if (nothingSent() || run_.listIncomplete()) parts_.reporter.countMissedJob(QStringLiteral("Backup failed"));
}

// The common last step of the ends, run once per run. It drops pending starts before anything
// else, so no engine starts again while the state is taken down, then settles the database, the
// log and the status files, and lastly removes the run's files. `shutdownCheck` is for the ends
// after which the reporter is to look at shutting down.
void ScheduledRunEnding::closeJob(bool shutdownCheck) {
  if (jobClosed_) return;
  // Set before the work, not after it: an end that comes in while the steps below run finds the
  // job closed and returns.
  jobClosed_ = true;
  finish().dropPending();
  run_.stopClock();
  launch_.closeProgressWindow();
  finish().resetRetries();
  run_.errors().mIsErrorInTransferFlag = false;
  run_.setBackupRunning(false);
  run_.setFilesEnumerationDone();
  state_.run.mIsRestore = false;
  state_.setJobInHand(false);
  launch_.stopTunnel();
  // With no database the record steps are passed over. Otherwise both engines' queues get their
  // closing call before the failure and the unkept count are read, so that the figures cover both.
  if (auto* ldb = parts_.databases.database()) {
    ldb->insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
    ldb->insertRecord({}, ldb::LDBRecordQueue::Engine::Two, true);
    ldb->notifyDaemonWithOpCode(QStringLiteral("bckp"));
    recordsFailed(ldb->takeRecordsFailure(), ldb->unkeptRecords());
    // A scheduled run that completed recorded every file of the set, those found up to date
    // too: the records an earlier run lost are on disk now (kept in a journal at the least).
    if (completed_ && run_.progress().recordsFilesInSync && !state_.isContinuousPass() && ldb->unkeptRecords() == 0)
      ldb->recordsCompleted();
  }
  logFileTransferCounts();
  run_.writeLogoutLine();
  // The other programs take these two as the job's end (a Backup Now that ended it waits for
  // them): its log is whole by now.
  writeStateIdle();
  parts_.status.clearBackupStatus();
  launch_.endPauseOfJob();
  deleteProcessFileList();
  launch_.releaseRunCollections();
  // Needed although many ends have published already: stoppedRun, for one, never does, and the
  // slots of jobClosed and the shutdown check should find current figures.
  publishCounts();
  // With the run's files gone there is room again for what the end could not write.
  Q_EMIT run_.jobClosed();
  if (shutdownCheck) parts_.reporter.shutdownCheck();
  // The pass flag is dropped this late because the recordsCompleted test above still depends on
  // it; cleared earlier, a continuous pass would be taken for a full scheduled run.
  state_.setContinuousPass(false);
  run_.syncStopFlags();
}

// ---- the list writer's ends ----

void ScheduledRunEnding::finishedWithoutChunk() {
  // Treated as a missed job: counted without a reason text, marked as failed and reported, then
  // closed without a shutdown check.
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.7"));
  launch_.closeProgressWindow();
  parts_.reporter.countMissedJob(QString());
  // Has to be set before report(), whose publishCounts copies it to isFailureMessage. The blank
  // message itself says nothing of the failure.
  state_.run.failureMessage = true;
  rollSchedule();
  report(QStringLiteral(" "));
  trace(QStringLiteral("sendNotificationReports 9"));
  writePermissionDeniedFoldersToLog();
  closeJob(false);
}

void ScheduledRunEnding::stoppedRun() {
  // The quiet end: no report and no missed job. The schedule still rolls and the folders that
  // could not be read are still logged.
  if (jobClosed_) return;
  launch_.closeProgressWindow();
  rollSchedule();
  writePermissionDeniedFoldersToLog();
  closeJob(false);
}

void ScheduledRunEnding::stoppedByQuota() {
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.5"));
  launch_.closeProgressWindow();
  rollSchedule();
  stopSizing();
  state_.report.mIsShuttingDown = true;
  state_.run.failureMessage = true;
  // noteQuota takes the place of report() here, so the counts and the failure mark set above must
  // be published by hand first.
  publishCounts();
  parts_.reporter.noteQuota(false);
  trace(QStringLiteral("sendNotificationReports 8"));
  writePermissionDeniedFoldersToLog();
  closeJob(true);
}

void ScheduledRunEnding::clearTheBackupStatusDueToErrors(int engine) {
  // Nothing happens while either engine runs, since its own end will settle the job. The
  // windowClosedByCleanUp test keeps a second call from repeating the clean-up.
  if (isEngineRunning(1) || isEngineRunning(2) || jobClosed_ || state_.run.windowClosedByCleanUp) return;
  // Either flag is enough. While the list is still being written a further chunk may come, so
  // having no engine running does not yet mean the run is over.
  if (!run_.filesEnumerationDone() && !state_.run.mFilesEnumerationDone) return;
  // An engine's tool has ended and its end is still on its way: the job ends at that end, so no
  // end comes after the job's.
  if (finish().anyEngineActive()) {
    clearWhenTheEndHasCome(engine);
    return;
  }
  trace(QStringLiteral("Start of clearTheBackupStatusDueToErrors"));
  run_.errors().parseError();
  rollSchedule();
  // Two views of the quota: the flag as of the last output, and a fresh comparison for the account
  // shown. Either one turns the end into a quota note in place of the general error line.
  if (run_.quotaExceeded() || run_.quotaExceededFor(context_.shownAccountName())) {
    state_.run.failureMessage = true;
    publishCounts();
    parts_.reporter.noteQuota(false);
  } else {
    sessionLine(
        QStringLiteral("Unable to continue backup operation. Verify the log information above for more details."));
  }
  closeJob(false);
  state_.run.windowClosedByCleanUp = true;
  trace(QStringLiteral("End of clearTheBackupStatusDueToErrors"));
}

void ScheduledRunEnding::cancelWhileIdle() {
  if (jobClosed_) return;
  trace(QStringLiteral("Close Progress window.1"));
  // Retries and re-checks still waiting are dropped: nothing starts again.
  finish().resetForRun();
  // With no engine running, no engine end will come to begin this ending, so it is begun here. The
  // 1 is a formal engine number; endingStarts does not look at it.
  beginEnding(Ending::CancelOrMaintenance, 1);
}

// Reports the failure but leaves the job open: neither the schedule nor jobClosed_ is touched.
// Those steps are in accountEnded.
void ScheduledRunEnding::accountClosed(const QString& message) {
  if (jobClosed_) return;
  launch_.closeProgressWindow();
  state_.run.failureMessage = true;
  report(message);
  trace(QStringLiteral("sendNotificationReports 02"));
}

void ScheduledRunEnding::accountEnded() {
  if (jobClosed_) return;
  // The account can no longer back up: its continuous backup goes off and the job ends.
  settings::ContinuousBackupSettings::update(context_.shownAccountName(), false, &KVLogger::logDaemonTrace);
  launch_.stopSizing();
  // A continuous pass leaves the schedule as it is. The test has to stand before closeJob, which
  // clears the pass flag.
  if (!state_.isContinuousPass()) rollSchedule();
  state_.setScheduled(false);
  closeJob(false);
}

// ---- the summary ----

void ScheduledRunEnding::programCounts(run::TransferCounts& c) {
  c.total = int(run_.totalFileCount());
  c.enumerationComplete = run_.filesEnumerationComplete();
}

void ScheduledRunEnding::writePermissionDeniedFoldersToLog() {
  QStringList& folders = run_.errors().mPermissionDeniedFoldersArr;
  for (const QString& folder : std::as_const(folders))
    context_.logSessionLine(QStringLiteral("Error: %1 Reason: Permission denied").arg(folder));
  // `folders` is a reference to the run's own list, so clearing it here is what makes a later call
  // write nothing.
  folders.clear();
}

// ---- the cut-off ----

void ScheduledRunEnding::lookAtCutOff() {
  RunBook& book = state_.run;
  // mIsCutoffBackup works as a latch: once the cut-off is taken, later output and clock ticks
  // return here.
  if (!book.mEnableCutoffFlag || !run_.isBackupRunning() || book.mIsCutoffBackup) return;
  // The rule looks up to 30 seconds ahead within the same minute. For a cut-off at 22:15:45,
  // 22:15:10 is too early (45 is above 40), while 22:15:15 reaches it (45 against 45).
  if (!ScheduledBackupRun::cutOffReached(book.cutOffTime, platform::Clock::now())) return;
  // Set before the stop, so that anything the stop sets off already sees a cut-off through
  // programFacts and does not ask for a second stop.
  book.mIsCutoffBackup = true;
  launch_.stopForCutOff();
}

// ---- run::RunFinish::Host ----

void ScheduledRunEnding::refreshStopFlags() { run_.syncStopFlags(); }

void ScheduledRunEnding::programFacts(run::RunFinish::Facts& f) {
  f.backupRunning = run_.isBackupRunning();
  f.quotaExceeded = run_.quotaExceeded();
  f.cutOff = state_.run.mIsCutoffBackup;
  f.filesEnumerationDone = run_.filesEnumerationDone();
  // An encryption failure ends the job once.
  if (encFailCalledOnce_) f.encryptionFailures = 0;
}

void ScheduledRunEnding::startOnChunk(int engine) { run_.processLoadSharingForEngine(engine); }

// The quota cache takes the used figure the run's output kept up to date.
bool ScheduledRunEnding::keepUsedQuota() {
  parts_.quota.recordUsed(run_.usedQuotaMB());
  return true;
}

void ScheduledRunEnding::removeChunkFiles() { run_.removeRunFiles(); }

// A TAV account never counts as using the tunnel, whatever the state says. After goDirect the
// state's flag is off, so this is false for classic accounts too.
bool ScheduledRunEnding::tunnelInUse() { return state_.usesTunnel() && !run_.account().tav; }

void ScheduledRunEnding::stopTunnel() { launch_.stopTunnel(); }

void ScheduledRunEnding::goDirect() { state_.useTunnel(false); }

// Prepares exactly as report() does, but the message leaves by signal for the upload of the run's
// record instead of going to the reporter.
void ScheduledRunEnding::reportGrade(const QString& message) {
  publishCounts();
  allowUpload();
  Q_EMIT run_.sessionRecordDue(message);
}

// Carries out the ending the shared run has chosen. Each case does its logging and reporting
// before closeJob, which resets the state they read, and every path returns a zero duration. A job
// already closed is left alone.
std::chrono::milliseconds ScheduledRunEnding::endingStarts(Ending ending, int engine) {
  Q_UNUSED(engine);
  if (jobClosed_) return {};
  RunBook& book = state_.run;
  run::EngineErrors& errors = run_.errors();
  switch (ending) {
    case Ending::EncryptionFailure:
      // Raised first: from here on programFacts gives the failure count as 0, so the same failure
      // cannot choose this ending again.
      encFailCalledOnce_ = true;
      launch_.closeProgressWindow();
      rollSchedule();
      sessionLine(QStringLiteral("Encryption verification failed"));
      trace(QStringLiteral("Encryption verification failed"));
      report(QStringLiteral("Encryption verification failed"));
      stopRSyncOperation();
      stopSizing();
      closeJob(false);
      return {};

    case Ending::QuotaEnd:
      launch_.closeProgressWindow();
      logFileTransferCounts();
      rollSchedule();
      book.failureMessage = true;
      publishCounts();
      parts_.reporter.noteQuota(false);
      stopRSyncOperation();
      stopSizing();
      closeJob(true);
      return {};

    // Both mean the server could not be reached, so they share one end. The user is told by a
    // notification, not a report, and the counts are published only inside closeJob.
    case Ending::ConnectionFailure:
    case Ending::GiveUp:
      launch_.closeProgressWindow();
      stopBoth(true);
      errors.parseError();
      sessionLine(kConnectionFailed);
      stopSizing();
      stopRSyncOperation();
      logFileTransferCounts();
      rollSchedule();
      tellUser(kConnectionFailed);
      closeJob(true);
      return {};

    case Ending::CancelOrMaintenance: {
      // Read before rollSchedule, which signals out of this class, so the choice of log line below
      // rests on the job as it was when the ending began.
      const bool scheduled = state_.isScheduled();
      launch_.closeProgressWindow();
      rollSchedule();
      logFileTransferCounts();
      errors.parseError();
      // Maintenance wins over a cancel when both are set. A job that is not scheduled gets no
      // cancel line, though it is still reported as cancelled.
      if (errors.mAccountUnderMaintenanceErrFlag)
        sessionLine(QStringLiteral("Backup operation stopped. Reason: Account is under maintenance"));
      else if (scheduled)
        sessionLine(QStringLiteral("Backup operation canceled by user"));
      report(kCancelled);
      stopBoth(true);
      stopSizing();
      closeJob(false);
      // These four flags may be cleared only after closeJob. Its publishCounts ORs the run's flags
      // into the record, so a record cleared earlier would be set again. The stop flags are then
      // refreshed for the writer's thread.
      errors.mIsBackupCancel = false;
      errors.mAccountUnderMaintenanceErrFlag = false;
      // The job's stops have been reported: they no longer hold.
      state_.record.mIsBackupCancel = false;
      state_.record.mAccountUnderMaintenanceErrFlag = false;
      run_.syncStopFlags();
      return {};
    }

    case Ending::CutOff: {
      launch_.closeProgressWindow();
      const QTime t = book.cutOffTime.time();
      rollSchedule();
      logFileTransferCounts();
      errors.parseError();
      // The numbers are not padded: a cut-off at 22:05:00 reads "(22:5:0)". The full stop is added
      // for the report alone.
      const QString line = QStringLiteral(" Backup stopped due to cut-off time (%1:%2:%3) set by you")
                               .arg(t.hour())
                               .arg(t.minute())
                               .arg(t.second());
      sessionLine(line);
      state_.report.mIsShuttingDown = true;
      report(line + u'.');
      stopBoth(true);
      stopSizing();
      stopRSyncOperation();
      // The report above has already carried the cut-off. Cleared before closeJob, the flag is
      // published there as false and does not linger in the report.
      book.mIsCutoffBackup = false;
      closeJob(true);
      return {};
    }

    case Ending::BackupCompletion: {
      errors.parseError();
      rollSchedule();
      // Three independent signs of a full quota: the used figure, the dry run's limit, and the
      // error read from the TAV tool. Any one of them keeps the run from being called completed,
      // even if every file handed to the tool went up.
      const bool quota =
          run_.quotaExceeded() || (run_.quota() && run_.quota()->bNoBackup2GBLimit) || errors.mTAVQuotaExceeded;
      logFileTransferCounts();
      if (quota) {
        stopBoth(true);
        stopSizing();
        stopRSyncOperation();
        book.failureMessage = true;
        publishCounts();
        if (errors.mTAVQuotaExceeded)
          parts_.reporter.noteQuota(true);
        else
          parts_.reporter.noteQuota(false);
      } else {
        // Must be settled before closeJob, which marks the database's records complete only for a
        // completed run. The quota branch leaves it false.
        completed_ = errors.nothingFailed() && !errors.mAccountUnderMaintenanceErrFlag;
        if (completed_)
          sessionLine(QStringLiteral("Successfully completed backup"));
        else if (!errors.mAccountUnderMaintenanceErrFlag)
          sessionLine(run::kCompletedWithErrorsLine);
        stopBoth(true);
      }
      failedWhenNothingSent();
      if (!quota) {
        state_.report.mIsShuttingDown = true;
        // A run that sent nothing is reported as failed even if no error was counted. If a quota
        // note has been given already, the failure report is left out so the user does not get two
        // messages for one job.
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

void ScheduledRunEnding::cleanUpRun() {
  // Ends the job outside endingStarts, working out the outcome here from the error figures. The
  // steps are much the same, but the grade, the message and the completion line are each decided
  // by their own chain of tests.
  if (jobClosed_) return;
  trace(QStringLiteral("cleanUpSection.2010"));
  run::EngineErrors& errors = run_.errors();
  launch_.closeProgressWindow();
  errors.parseError();
  rollSchedule();
  trace(QStringLiteral("sendNotificationReports 111"));
  run_.setBackupRunning(false);
  state_.setJobInHand(false);
  writeStateIdle();
  stopRSyncOperation();
  stopSizing();
  logFileTransferCounts();
  failedWhenNothingSent();
  // Both are kept in locals so that the message and the completion test further down judge the
  // same state, whatever the steps between do.
  const bool maintenance = errors.mAccountUnderMaintenanceErrFlag;
  const bool stoppedAtQuota = run_.quota() && run_.quota()->bNoBackup2GBLimit;
  // The run's grade goes up first ("Backup completed successfully." ...); the report follows.
  finish().operationSuccessFailure(1);
  if (finish().retriesExhausted()) {
    trace(QStringLiteral("Entered error part. Retry count of both the engines have exceeded 10"));
    sessionLine(kConnectionFailed);
    tellUser(kConnectionFailed);
  } else if (!run_.quotaExceeded()) {
    state_.report.mIsShuttingDown = true;
    // Failed files come before the other causes: with 3 failures in a run the dry run also
    // stopped, the user gets the failure report and no quota note.
    if (errors.mFailureCount > 0 && run_.totalFileCount() > 0) {
      state_.run.failureMessage = true;
      report(QStringLiteral("  "));
    } else if (stoppedAtQuota) {
      publishCounts();
      parts_.reporter.noteQuota(false);
    } else if (maintenance) {
      sessionLine(QStringLiteral("Account is under maintenance"));
      tellUser(QStringLiteral("Account is under maintenance. Try later."));
    } else if (errors.mTAVQuotaExceeded) {
      trace(kQuotaTrace);
      publishCounts();
      parts_.reporter.noteQuota(true);
    } else if (nothingSent()) {
      // Nothing of the files went up, whatever ended the job (a refused protocol version counts
      // no failed file): a failed job, never a success.
      state_.run.failureMessage = true;
      report(QStringLiteral("  "));
    } else {
      report(QStringLiteral("Completed Successfully"));
    }
    trace(QStringLiteral("sendNotificationReports 116"));
  } else if (maintenance) {
    // The quota is exceeded as well on this branch, yet maintenance is what the user is told, and
    // no quota note is given.
    sessionLine(QStringLiteral("Account is under maintenance"));
    tellUser(QStringLiteral("Account is under maintenance. Try later."));
  } else {
    publishCounts();
    parts_.reporter.noteQuota(false);
  }
  // Only a run that really completed says so: never after a give-up or a quota end. One that
  // completed with files that failed says that.
  const bool ranToItsEnd = !maintenance && !finish().retriesExhausted() && !run_.quotaExceeded() && !stoppedAtQuota &&
                           !errors.mTAVQuotaExceeded;
  // nothingSent() is tested besides nothingFailed() because a run can send nothing and still count
  // no failed file. Such a run gets neither completion line.
  if (ranToItsEnd && errors.nothingFailed() && !nothingSent()) {
    completed_ = true;
    sessionLine(QStringLiteral("Successfully completed backup"));
    trace(QStringLiteral("Successfully completed backup"));
  } else if (ranToItsEnd && !errors.nothingFailed()) {
    sessionLine(run::kCompletedWithErrorsLine);
  }
  // Has to follow the tests above: it resets the retries that retriesExhausted() answers for, and
  // it reads completed_.
  closeJob(true);
  state_.record.isCleanUpCalledOnce = true;
}

}  // namespace engines
