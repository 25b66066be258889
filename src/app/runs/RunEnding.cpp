#include "app/runs/RunEnding.h"

#include "app/runs/RestorePlacement.h"
#include "app/session/ApplicationFileTable.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunCounts.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileManager.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QSet>

#include <optional>
#include <utility>

namespace runs {

using Ending = run::RunFinish::Ending;

namespace {

const QString kQuotaTrace = QStringLiteral(
    "You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");
const QString kBackupConnectionFailed = QStringLiteral(
    "Unable to continue  backup operation. Reason: Connection Failed. Unable to connect to the server. Try later");
const QString kRestoreConnectionFailed = QStringLiteral(
    "Unable to continue  restore operation. Reason: Connection Failed. Unable to connect to the server. Try later");
constexpr std::chrono::milliseconds kEndingPause{2000};

QString applicationName() { return localizedString(QStringLiteral("ApplicationName")); }

}  // namespace

const QString RunEnding::kRevealButton = QStringLiteral("Reveal in Finder");
const QString RunEnding::kShowLogButton = QStringLiteral("Show Session Log");

RunEnding::RunEnding(Transfer& transfer, session::Services& services, Neighbours& neighbours, Search& search)
    : run::RunEnd(transfer.engines(), transfer.progress(), transfer.errors(), *this, run::RunFinish::Settings(), false),
      transfer_(transfer),
      services_(services),
      neighbours_(neighbours),
      search_(search) {}

void RunEnding::startRun(const Start& start) {
  // The runs' starts wait for the end before them (InteractiveRuns): one that did not would have
  // this run's end work on the new run's state.
  if (hasWorkLeft()) writeTrace(QStringLiteral("A run starts while the end of the run before it is still under way"));
  start_ = start;
  run::RunEnd::startRun();
  setListResult(start.skippedFiles, start.fileExcluded);
  reports_.startRun();
  lastCounts_ = {};
  cancelled_ = false;
  cancelTaken_ = false;
  totalFileCount_ = start.totalFileCount;
  isProgressClosedFlag_ = false;
  isUpdatedquotaDetailsMsg_ = false;
  restoreKeptIn_.clear();
  restoreSkipped_ = 0;
}

// ---- Small steps ----

bool RunEnding::maintenance() { return transfer_.errors().mAccountUnderMaintenanceErrFlag; }
bool RunEnding::cancelled() { return transfer_.errors().mIsBackupCancel; }

void RunEnding::syncCancelled() {
  cancelled_ = transfer_.errors().mIsBackupCancel || transfer_.errors().mAccountUnderMaintenanceErrFlag;
}

void RunEnding::writeSessionLine(const QString& log, const QString& file) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  logger.logDerivudSession(log, true);
  if (!start_.sessionFile.isEmpty()) logger.writeSessionLog(file, start_.sessionFile, true);
}

void RunEnding::writeTrace(const QString& line) {
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(line, true);
}

void RunEnding::tellUser(const QString& message) {
  afterEnd([message] { platform::runAlert(applicationName(), message, {QStringLiteral("OK")}); });
}

void RunEnding::afterEnd(std::function<void()> message) {
  ++deferred_;
  platform::runOnMainThread([this, alive = std::weak_ptr<int>(alive_), message = std::move(message)] {
    if (alive.expired()) return;
    // Told once it shows: a message left open keeps no later run waiting, unless that run asks
    // a question first (isMessageOpen).
    --deferred_;
    ++messagesOpen_;
    message();
    if (!alive.expired()) --messagesOpen_;
  });
}

bool RunEnding::hasWorkLeft() {
  return transfer_.isListWriterRunning() || finish().anyEngineActive() || finish().hasPendingWork() || deferred_ > 0;
}

bool RunEnding::isSettled() { return !transfer_.isBackupRunning() && !hasWorkLeft(); }

bool RunEnding::isEnding() { return !isSettled() && (!transfer_.isBackupRunning() || cancelled() || maintenance()); }

void RunEnding::clearCancelFile() { settings::CancelFile::startRSyncOperation(); }

void RunEnding::raiseCancelFile() { settings::CancelFile::stopRSyncOperation(); }

void RunEnding::flushRecords(int engine) {
  services_.localDatabase->insertRecord(
      {}, engine == 1 ? session::LocalDatabase::Engine::One : session::LocalDatabase::Engine::Two, true);
  recordsFailed(services_.localDatabase->takeRecordsFailure(), services_.localDatabase->unkeptRecords());
}

void RunEnding::notifyDaemon(const QString& code) { services_.localDatabase->notifyDaemonWithOpCode(code); }

void RunEnding::parseError() { transfer_.errors().parseError(); }

void RunEnding::removeChunkFiles() { run::removeRunFiles(start_.paths); }

void RunEnding::clearRunFlags() {
  finish().resetRetries();
  transfer_.setBackupRunning(false);
  start_.restore = false;
}

void RunEnding::releaseBackupSyncRelatedDictionary() { transfer_.progress().releaseRunLists(); }

void RunEnding::closeUncompletedRun() {
  deleteProcessFileList();
  logFileTransferCounts();
  logoutStr();
  const bool restore = start_.restore;
  clearRunFlags();
  releaseBackupSyncRelatedDictionary();
  if (!restore) showBackupResult(BackupResult::CouldNotComplete);
}

RunReports::Run RunEnding::reportFacts() const {
  RunReports::Run r = start_.report;
  r.restore = start_.restore;
  r.total = int(totalFileCount_.load());
  r.success = transfer_.progress().mSuccessCount;
  r.failure = transfer_.errors().mFailureCount;
  r.quotaExceeded = neighbours_.isQuotaExceeded();
  r.stoppedAtQuota = start_.stoppedAtQuota;
  return r;
}

// The report is taken now and uploaded once the step that asked for it is over: the step goes
// on to stop the run's engines through the cancel file ("3"), which the upload's tool polls too,
// so the upload starts after that, with the cancel file back at "1" once no engine runs.
void RunEnding::reportGrade(const QString& message) {
  // A restore's files still wait in the staging folder: the report comes once they are placed,
  // when its counts and its log (the lines of the files placed) are what the run did.
  if (start_.restore && !start_.restoreStaging.isEmpty()) {
    trace(QStringLiteral("The restore's report waits for its files to be put in place"));
    return;
  }
  const RunReports::Run run = reportFacts();
  ++deferred_;
  platform::runOnMainThread([this, alive = std::weak_ptr<int>(alive_), text = message, run] {
    if (alive.expired()) return;
    // By now the run's end has written its records: a backup whose records could not be
    // written is not reported as a success.
    QString message = text;
    if (!run.restore && !recordsFailure().isEmpty() && message.contains(QLatin1String("completed successfully")))
      message = QStringLiteral("Interactive backup could not be completed. Reason: the local backup database could "
                               "not record it (%1).")
                    .arg(recordsFailure());
    allowUpload();
    if (reports_.sendNotificationReports(message, run) && !run.restore && start_.tav)
      neighbours_.generateAndBackupThumbnails();
    --deferred_;
  });
}

void RunEnding::showSheet(const QString& title, const QString& message, const QStringList& buttons,
                          const QString& context, platform::AlertRequest::Style style) {
  platform::AlertRequest request;
  request.style = style;
  request.title = title;
  request.text = message;
  request.buttons = buttons;
  request.sheet = true;
  const QString restoreFolder = start_.report.restoreFolder;
  afterEnd([this, alive = std::weak_ptr<int>(alive_), request, context, restoreFolder]() mutable {
    request.window = neighbours_.sheetWindow();
    const int code = platform::runAlert(request);
    if (context == QLatin1String("Restore")) {
      if (code == platform::kAlertFirstButtonReturn) platform::revealInFileManager(restoreFolder);
      return;
    }
    if (!alive.expired()) neighbours_.sheetDidEnd(code, context);
  });
}

void RunEnding::restoreSheet() {
  showSheet(applicationName(),
            localizedString(QStringLiteral("Your file(s)/folder(s) has been successfully restored to your Mac.")),
            {localizedString(kRevealButton), localizedString(QStringLiteral("OK"))}, QStringLiteral("Restore"),
            platform::AlertRequest::Style::Informational);
}

QString RunEnding::restoreFailuresText(int failures, const QString& keptIn) {
  QString text = QStringLiteral("%1 file(s)/folder(s) could not be restored. The session log names each and says why.")
                     .arg(failures);
  if (!keptIn.isEmpty())
    text += QStringLiteral(" The restored files that could not be put in place are kept in \"%1\".").arg(keptIn);
  return text;
}

void RunEnding::restoreFailuresSheet(int failures) {
  showSheet(applicationName(), restoreFailuresText(failures, restoreKeptIn_),
            {localizedString(kRevealButton), localizedString(QStringLiteral("OK"))}, QStringLiteral("Restore"));
}

void RunEnding::placeRestoredFiles() {
  if (start_.restoreStaging.isEmpty()) return;
  const QString staging = std::exchange(start_.restoreStaging, QString());
  const QList<RestoredFile> reported = transfer_.takeRestoredFiles();
  QSet<QString> whole;
  for (const RestoredFile& file : reported) whole.insert(RestorePlacement::stagedPath(file.path));
  QObject* window = neighbours_.sheetWindow();
  // Nobody is there to answer while the program logs out or quits: the local files stay.
  const bool asking = !neighbours_.isDisconnect();
  const RestorePlacement::Result result = RestorePlacement::place(
      staging, start_.report.restoreFolder, whole, [window, asking](const QString& target, bool* all) {
        if (!asking) {
          *all = true;
          return RestorePlacement::Answer::Skip;
        }
        return RestorePlacement::askOnScreen(target, all, window);
      });
  // What is in the chosen folder now is told restored, each file once; the rest is not.
  QSet<QString> told;
  for (const RestoredFile& file : reported) {
    const QString path = RestorePlacement::stagedPath(file.path);
    if (!result.restored.contains(path) || told.contains(path)) continue;
    told.insert(path);
    transfer_.writeRestoredFile(file);
  }
  for (const QString& line : result.lines) sessionLine(line);
  restoreKeptIn_ = result.keptIn;
  restoreSkipped_ = result.skipped;
  // A file that could not be put in place was not restored: it counts as such, and the run says so.
  transfer_.errors().mFailureCount += result.failed;
  transfer_.progress().mSuccessCount = int(told.size());
}

void RunEnding::showBackupResult(BackupResult result) {
  // A log-out or quit is under way, or the records could not be written (told already, once).
  if (neighbours_.isDisconnect() || !recordsFailure().isEmpty()) return;
  const run::TransferCounts& c = lastCounts_;
  QString title, text;
  platform::AlertRequest::Style style = platform::AlertRequest::Style::Warning;
  if (result == BackupResult::CouldNotComplete) {
    title = QStringLiteral("Backup could not be completed");
    text = QStringLiteral("Unable to connect to the server. Try later. Files backed up: %1. Files not transferred: %2.")
               .arg(c.success)
               .arg(c.failure);
  } else if (c.failure > 0) {
    title = QStringLiteral("Backup completed with errors");
    text = QStringLiteral("Files backed up: %1. Files not transferred: %2. The session log names each file and why.")
               .arg(c.success)
               .arg(c.failure);
  } else {
    title = QStringLiteral("Backup completed");
    text = QStringLiteral("Files backed up: %1. Files already up to date: %2.").arg(c.success).arg(c.inSync);
    style = platform::AlertRequest::Style::Informational;
  }
  afterEnd([this, alive = std::weak_ptr<int>(alive_), title, text, style] {
    platform::AlertRequest request;
    request.style = style;
    request.title = localizedString(title);
    request.text = text;
    request.buttons = {localizedString(kShowLogButton), localizedString(QStringLiteral("OK"))};
    request.safeButton = 1;
    request.sheet = true;
    request.window = neighbours_.sheetWindow();
    if (platform::runAlert(request) == platform::kAlertFirstButtonReturn && !alive.expired())
      neighbours_.showSessionLog();
  });
}

// ---- run::RunFinish::Host ----

void RunEnding::programFacts(run::RunFinish::Facts& f) {
  f.restore = start_.restore;
  f.backupRunning = transfer_.isBackupRunning();
  f.quotaExceeded = neighbours_.isQuotaExceeded();
  f.progressClosed = isProgressClosedFlag_;
  f.filesEnumerationDone = f.filesEnumerationDone || transfer_.filesEnumerationDone();
}

void RunEnding::searchRunEnded() {
  search_.removePrivateKeyFile();
  search_.parseSearchErrors();
  if (search_.transferError() && searchRetryCount_ <= 2 && !start_.restoreFromSearchPanel) {
    ++searchRetryCount_;
    search_.clearTransferError();
    search_.performSearch();
    return;
  }
  searchRetryCount_ = 0;
  search_.stopSearchEngine();
  if (start_.tav && maintenance()) {
    search_.searchDidFinish();
    platform::runAlert(applicationName(), QStringLiteral("Your account is under maintenance. Try later."),
                       {QStringLiteral("OK")});
  } else if (start_.tav) {
    search_.searchTheTAVFile();
  } else {
    search_.searchTheFile();
  }
}

// The used quota is kept during a backup while the main window's bandwidth slider is shown.
bool RunEnding::keepUsedQuota() {
  if (start_.restore || !neighbours_.isBandwidthSliderShown()) return false;
  const QString path = appfile::pathForApplicationFile(appfile::UserDetailsPath, start_.userName);
  if (!path.isEmpty()) {
    QVariantMap quota = settings::QuotaDetails::getQuotaDetails(path);
    quota.insert(settings::QuotaDetails::kUsedKey, QString::asprintf("%lf", transfer_.progress().mUsedQuotaSize));
    settings::QuotaDetails::updateQuotaDetails(path, quota);
  }
  return true;
}

std::chrono::milliseconds RunEnding::endingStarts(Ending ending, int engine) {
  switch (ending) {
    case Ending::EncryptionFailure:
      closeBackupProgressWindow();
      // The staging folder goes too (with what was reported whole, if anything, put in place).
      if (start_.restore) placeRestoredFiles();
      sessionLine(QStringLiteral("Encryption verification failed"));
      transfer_.setBackupRunning(false);
      transfer_.errors().mIsBackupCancel = false;
      transfer_.errors().mAccountUnderMaintenanceErrFlag = false;
      syncCancelled();
      deleteProcessFileList();
      services_.tunnel->cleanExecutables();
      releaseBackupSyncRelatedDictionary();
      start_.restore = false;
      return {};

    case Ending::QuotaEnd:
      closeBackupProgressWindow();
      logFileTransferCounts();
      writeQuotaExceededDetailsToLogSendNotification();
      clearRunFlags();
      deleteProcessFileList();
      services_.tunnel->cleanExecutables();
      flushRecords(engine);
      notifyDaemon(QStringLiteral("bckp"));
      releaseBackupSyncRelatedDictionary();
      logoutStr();
      if (!maintenance()) services_.remote->refreshRemoteServer();
      sendNotificationReports(QStringLiteral("Quota Exceeded"));
      return {};

    case Ending::ConnectionFailure:
    case Ending::RestoreCompletion:
      closeBackupProgressWindow();
      if (ending == Ending::ConnectionFailure) transfer_.setBackupRunning(false);
      return kEndingPause;

    case Ending::GiveUp:
      transfer_.setBackupRunning(false);
      return kEndingPause;

    case Ending::CutOff:  // interactive runs have no cut-off time
      return {};

    case Ending::CancelOrMaintenance: {
      const bool cancel = cancelled();
      const bool underMaintenance = maintenance();
      const bool restore = start_.restore;
      closeBackupProgressWindow();
      transfer_.setBackupRunning(false);
      // A stopped restore keeps what its tools had written whole, as they would have left it in
      // the chosen folder; it is placed (and told) before the files are counted.
      if (restore) placeRestoredFiles();
      logFileTransferCounts();
      if (restore) {
        stopBoth(false);
      } else {
        if (!underMaintenance) services_.remote->refreshRemoteServer();
        stopBoth(true);
      }
      parseError();
      services_.tunnel->cleanExecutables();
      if (!cleanedUp()) {
        const QString kind = restore ? QStringLiteral("restore") : QStringLiteral("backup");
        const QString line = underMaintenance ? (restore ? QStringLiteral("Restore operation stopped")
                                                         : QStringLiteral("Backup operation stopped"))
                                              : (restore ? QStringLiteral("Restore operation canceled by user")
                                                         : QStringLiteral("Backup operation canceled by user"));
        sessionLine(line);
        sendNotificationReports(QStringLiteral("Interactive %1 could not be completed. Reason: %2")
                                    .arg(kind, underMaintenance ? QStringLiteral("Account is under maintenance.")
                                                                : QStringLiteral("Operation canceled by user.")));
        if (!restore) {
          flushRecords(engine);
          notifyDaemon(QStringLiteral("bckp"));
          services_.localDatabase->updateQuotaDetailsFromLDB();
        }
      }
      logoutStr();
      neighbours_.snapshotItemChanged();
      start_.restore = false;
      transfer_.errors().mIsBackupCancel = false;
      transfer_.errors().mAccountUnderMaintenanceErrFlag = false;
      syncCancelled();
      releaseBackupSyncRelatedDictionary();
      if (cancel && !neighbours_.isDisconnect()) {
        afterEnd([restore] {
          platform::runAlert(
              restore ? QStringLiteral("Restore canceled!") : QStringLiteral("Backup canceled!"),
              restore ? QStringLiteral("Some files selected for restore may not have been restored as the operation "
                                       "was manually canceled, while it was underway.")
                      : QStringLiteral("Some files selected for backup may not have been backed up as the operation "
                                       "was manually canceled, while it was underway."),
              {QStringLiteral("OK")});
        });
      }
      return {};
    }

    case Ending::BackupCompletion: {
      closeBackupProgressWindow();
      const bool disconnecting = neighbours_.isDisconnect();
      numberOfBackup_ = 0;
      transfer_.setBackupRunning(false);
      neighbours_.snapshotItemChanged();
      parseError();
      const bool tavQuota = transfer_.errors().mTAVQuotaExceeded;
      // The counts come before the run's closing line.
      logFileTransferCounts();
      if (neighbours_.isQuotaExceeded() || start_.stoppedAtQuota || tavQuota) {
        trace(kQuotaTrace);
        if (tavQuota)
          writeHardLimitDetailsToLogSendNotification();
        else
          writeQuotaExceededDetailsToLogSendNotification();
        flushRecords(engine);
        notifyDaemon(QStringLiteral("bckp"));
        neighbours_.setMainWindowLaunched(false);
      } else {
        // The records first: a run whose records could not be written is no success.
        flushRecords(engine);
        if (!transfer_.errors().nothingFailed())
          sessionLine(run::kCompletedWithErrorsLine);
        else if (recordsFailure().isEmpty())
          sessionLine(QStringLiteral("Successfully completed backup"));
        notifyDaemon(QStringLiteral("bckp"));
        services_.localDatabase->updateQuotaDetailsFromLDB();
      }
      stopBoth(true);
      services_.tunnel->cleanExecutables();
      logoutStr();
      deleteProcessFileList();
      if (!maintenance()) services_.remote->refreshRemoteServer();
      start_.restore = false;
      releaseBackupSyncRelatedDictionary();
      if (disconnecting)
        afterEnd([] {
          platform::runAlert(QStringLiteral("Backup completed!"),
                             QStringLiteral("Files in backup set have been successfully transferred to your account"),
                             {QStringLiteral("OK")});
        });
      // A run stopped at the quota told so with its quota notice.
      if (!neighbours_.isQuotaExceeded() && !start_.stoppedAtQuota && !tavQuota)
        showBackupResult(BackupResult::Completed);
      return {};
    }
  }
  return {};
}

void RunEnding::endingGoesOn(Ending ending, int engine) {
  switch (ending) {
    case Ending::ConnectionFailure: {
      parseError();
      if (start_.restore) {
        placeRestoredFiles();
        sessionAndTrace(kRestoreConnectionFailed + u'.');
        stopBoth(false);
        sendNotificationReports(kRestoreConnectionFailed);
      } else {
        sessionAndTrace(kBackupConnectionFailed + u'.');
        flushRecords(engine);
        notifyDaemon(QStringLiteral("bckp"));
        stopBoth(true);
        sendNotificationReports(kBackupConnectionFailed);
      }
      services_.tunnel->cleanExecutables();
      closeUncompletedRun();
      return;
    }
    case Ending::RestoreCompletion: {
      parseError();
      placeRestoredFiles();
      const int failures = transfer_.errors().mFailureCount;
      const bool fromSearchPanel = start_.restoreFromSearchPanel;
      logFileTransferCounts();
      sessionAndTrace(failures == 0 ? QStringLiteral("Restore completed")
                                    : QStringLiteral("Restore could not be completed"));
      // The report waited for the files to be placed (reportGrade): its counts and its log are
      // what the restore put in the chosen folder.
      sendNotificationReports(
          run::operationStatusMessage(QStringLiteral("Interactive restore"),
                                      run::findOperationStatus(failures, transfer_.progress().mSuccessCount)));
      stopBoth(false);
      services_.tunnel->cleanExecutables();
      logoutStr();
      deleteProcessFileList();
      clearRunFlags();
      neighbours_.snapshotItemChanged();
      releaseBackupSyncRelatedDictionary();
      if (!fromSearchPanel) failures == 0 ? restoreSheet() : restoreFailuresSheet(failures);
      return;
    }
    case Ending::GiveUp: {
      parseError();
      trace(QStringLiteral("Unable to continue  backup operation. Verify the log information above for more details."));
      if (start_.restore) {
        placeRestoredFiles();
        sessionLine(kRestoreConnectionFailed + u'.');
        flushRecords(engine);
        notifyDaemon(QStringLiteral("rstr"));
      } else {
        sessionLine(kBackupConnectionFailed + u'.');
        flushRecords(engine);
        notifyDaemon(QStringLiteral("bckp"));
      }
      stopBoth(true);
      services_.tunnel->cleanExecutables();
      closeBackupProgressWindow();
      closeUncompletedRun();
      return;
    }
    default:
      return;
  }
}

void RunEnding::endWithoutEnding(int engine) {
  if (!neighbours_.takeUpdateLdbOnDisconnect()) return;
  flushRecords(engine);
  notifyDaemon(QStringLiteral("dscn"));
}

// ---- The run's end outside the engines' ends ----

void RunEnding::cancelBackupProcess() {
  stopElapsedTimer();
  if (search_.isSyncRunning()) {
    search_.cancelSyncOperation();
    return;
  }
  // A Cancel pressed again while the first one's tools end: nothing more is asked or written.
  if (isCancelTaken()) return;
  cancelTaken_ = true;
  trace(QStringLiteral("Start of CancelBackupProcess:  "));
  sessionLine(QStringLiteral("Clicked on cancel\n"));
  settings::CancelFile::stopRSyncOperation();
  // The window says at once that the cancel was taken: the tools may take up to the stop grace.
  neighbours_.showCancelTaken(start_.restore);
  run::EngineErrors& errors = transfer_.errors();
  // Between two starts of its tool (a retry waits) the run has no engine end to come that would
  // end it: it ends here, as a cancel ends a run whose tools are stopped.
  const bool waitingForRetry =
      !finish().anyEngineActive() && (finish().isRetryPending(1) || finish().isRetryPending(2));
  if (!isEngineRunning(1) && !isEngineRunning(2)) {
    trace(QStringLiteral("Closing window.5"));
    closeBackupProgressWindow();
    errors.mIsBackupCancel = false;
    finish().resetRetries();
    transfer_.setBackupRunning(false);
    errors.mIsErrorInTransferFlag = false;
  }
  if (finish().retryCount(1) > 0 || finish().retryCount(2) > 0) {
    finish().setRetryCount(1, 0);
    finish().setRetryCount(2, 0);
    trace(QStringLiteral("Closing window.6"));
    closeBackupProgressWindow();
  }
  errors.mIsBackupCancel = true;
  syncCancelled();
  transfer_.setFilesEnumerationDone();
  if (waitingForRetry) {
    finish().dropPending();
    if (!start_.restore) flushRecords(2);
    beginEnding(Ending::CancelOrMaintenance, 1);
    trace(QStringLiteral("Exit of CancelBackupProcess:  "));
    return;
  }
  if (start_.restore) {
    // One engine now; the other once the first one's end has been handled.
    if (isEngineRunning(1))
      stopEngine(1, false);
    else if (isEngineRunning(2))
      stopEngine(2, false);
  } else {
    // Asked to end (the cancel file says so too), each tool stops between files or once the file
    // the service is storing is answered, and prints the record of every file it sent: the run's
    // lines and counts name all the service holds from it. Killed only if it does not end.
    stopBoth(false);
  }
  trace(QStringLiteral("Exit of CancelBackupProcess:  "));
}

void RunEnding::closeBackupProgressWindow() {
  neighbours_.hideProgressWindow();
  settings::CancelFile::stopRSyncOperation();
  if (start_.restore)
    platform::postDistributedNotification(QStringLiteral("HideRestoreProgress"));
  else
    settings::ApplicationStatus::clearInteractiveBackupStatus([this](const QString& line) { trace(line); });
  if (start_.restoreFromSearchPanel) search_.showSearchPanel();
  neighbours_.stopBandwidthThrottleTimer();
  neighbours_.endDrag();
  // A Cancel closes the window while the tools end: the pause holds them until they have.
  if (!isEngineRunning(1) && !isEngineRunning(2)) neighbours_.endPauseOfRun();
}

void RunEnding::cleanUpRun() {
  trace(QStringLiteral("cleanUpSection.2010"));
  closeBackupProgressWindow();
  parseError();
  const bool restore = start_.restore;
  // A restore's files are placed before they are counted: one that could not be put in place is
  // counted, logged and told as not restored.
  if (restore) placeRestoredFiles();
  logFileTransferCounts();
  const bool underMaintenance = maintenance();
  const bool exhausted = finish().retriesExhausted();
  const int failures = transfer_.errors().mFailureCount;
  std::optional<BackupResult> backupResult;
  bool restoreSheetDue = false;
  const auto graded = [&](const QString& operation) {
    return run::operationStatusMessage(operation,
                                       run::findOperationStatus(failures, transfer_.progress().mSuccessCount));
  };
  if (restore) {
    QString line, report;
    if (underMaintenance) {
      line = report =
          QStringLiteral("Unable to continue restore operation. Reason: Your account is under maintenance. Try later");
    } else if (exhausted) {
      line = QStringLiteral(
          "Unable to continue restore operation. Reason: Connection Failed. Unable to connect to the server. Try later.");
      report = QStringLiteral("Interactive restore failed.");
    } else {
      line = failures == 0 ? QStringLiteral("Restore completed") : QStringLiteral("Restore could not be completed");
      report = graded(QStringLiteral("Interactive restore"));
    }
    sessionAndTrace(line);
    restoreSheetDue = !underMaintenance && !exhausted && !start_.restoreFromSearchPanel;
    sendNotificationReports(report);
  } else {
    // The records first: a run whose records could not be written is no success.
    flushRecords(1);
    flushRecords(2);
    const bool quota = neighbours_.isQuotaExceeded() || start_.stoppedAtQuota;
    if (exhausted) {
      sessionAndTrace(QStringLiteral(
          "Unable to continue backup operation. Reason: Connection Failed. Unable to connect to the server. Try later."));
      sendNotificationReports(QStringLiteral("Interactive backup failed."));
      backupResult = BackupResult::CouldNotComplete;
    } else if (quota) {
      trace(kQuotaTrace);
      writeQuotaExceededDetailsToLogSendNotification();
      services_.remote->updateQuotaUIWithInfo();
    } else if (underMaintenance) {
      sessionAndTrace(QStringLiteral("Account is under maintenance"));
      sendNotificationReports(QStringLiteral("Account is under maintenance"));
    } else if (transfer_.errors().mTAVQuotaExceeded) {
      trace(QStringLiteral("One or more files could not be transferred. Reason: ") + kQuotaTrace);
      writeHardLimitDetailsToLogSendNotification();
      services_.remote->updateQuotaUIWithInfo();
    } else {
      if (transfer_.errors().nothingFailed()) {
        if (recordsFailure().isEmpty()) sessionAndTrace(QStringLiteral("Successfully completed backup"));
        sendNotificationReports(graded(QStringLiteral("Interactive backup")));
      } else {
        sessionAndTrace(run::kCompletedWithErrorsLine);
      }
      // Completed, with or without files that failed: the counts tell which.
      backupResult = BackupResult::Completed;
    }
    notifyDaemon(QStringLiteral("bckp"));
    services_.remote->updateQuotaUIWithInfo();
  }
  services_.tunnel->cleanExecutables();
  logFileTransferCounts();
  logoutStr();
  deleteProcessFileList();
  neighbours_.snapshotItemChanged();
  finish().resetRetries();
  transfer_.setBackupRunning(false);
  if (!restore && !underMaintenance) services_.remote->refreshRemoteServer();
  start_.restore = false;
  releaseBackupSyncRelatedDictionary();
  if (restoreSheetDue) failures == 0 ? restoreSheet() : restoreFailuresSheet(failures);
  if (underMaintenance)
    showSheet(applicationName(), QStringLiteral("Your account is under maintenance. Try later."),
              {QStringLiteral("OK")}, QStringLiteral("Remote Error"));
  if (backupResult) showBackupResult(*backupResult);
}

void RunEnding::clearTheBackupStatusDueToErrors(int engine) {
  if (isEngineRunning(1) || isEngineRunning(2) || !facts().filesEnumerationDone || isProgressClosedFlag_) return;
  // An engine's tool has ended and its end is still on its way: the run ends at that end, so no
  // end comes after the run's.
  if (finish().anyEngineActive()) {
    clearWhenTheEndHasCome(engine);
    return;
  }
  trace(QStringLiteral("Start of clearTheBackupStatusDueToErrors"));
  const bool restore = start_.restore;
  if (!restore && neighbours_.isQuotaExceeded()) {
    trace(kQuotaTrace);
    writeQuotaExceededDetailsToLogSendNotification();
  } else {
    parseError();
    if (maintenance()) sessionLine(QStringLiteral("Your account is under maintenance"));
    if (restore) {
      placeRestoredFiles();
      sessionLine(
          QStringLiteral("Unable to continue restore operation. Verify the log information above for more details."));
    } else if (transfer_.isBackupRunning())
      sessionLine(
          QStringLiteral("Unable to continue backup operation. Verify the log information above for more details."));
  }
  logFileTransferCounts();
  numberOfBackup_ = 0;
  finish().resetRetries();
  transfer_.setBackupRunning(false);
  neighbours_.setMainWindowLaunched(false);
  flushRecords(engine);
  notifyDaemon(restore ? QStringLiteral("rstr") : QStringLiteral("bckp"));
  parseError();
  trace(QStringLiteral("Closing Window 033"));
  closeBackupProgressWindow();
  logoutStr();
  services_.tunnel->cleanExecutables();
  deleteProcessFileList();
  if (maintenance()) services_.remote->refreshRemoteServer();
  isProgressClosedFlag_ = true;
  start_.restore = false;
  finish().dropPending();
  trace(QStringLiteral("End of clearTheBackupStatusDueToErrors"));
}

void RunEnding::programCounts(run::TransferCounts& c) {
  c.restore = start_.restore;
  // A restored file skipped for the local one was neither restored nor failed: like a file found
  // in sync, it is no file "not transferred".
  if (c.restore) c.inSync += restoreSkipped_;
  c.total = int(totalFileCount_.load());
  c.enumerationComplete = transfer_.filesEnumerationComplete();
}

void RunEnding::countsLogged(const run::TransferCounts& c) {
  totalFileCount_ = c.total;
  lastCounts_ = c;
}

void RunEnding::logoutStr() {
  // The run is over: its session file is written out and its clock stops. The person stays
  // signed in: the session log gets its log-out line from the log-out itself, never from the end
  // of a run.
  if (!start_.sessionFile.isEmpty())
    KVBackupProgressLogger::progressLogger().writeSessionLog(QString(), start_.sessionFile, true);
  // The logs the run appended to were kept open for it; every line is written already.
  platform::closeAppendedFiles();
  stopElapsedTimer();
}

void RunEnding::quotaNotice(const QString& line) {
  if (isUpdatedquotaDetailsMsg_) return;
  isUpdatedquotaDetailsMsg_ = true;
  sessionLine(line);
  showSheet(QStringLiteral("Quota Exceeded"),
            QStringLiteral("You have utilized the allocated quota. To continue the backup of your data, click the "
                           "'Upgrade' button to upgrade your account."),
            {QStringLiteral("Upgrade"), QStringLiteral("Cancel")}, QStringLiteral("Quota Exceeded"));
}

void RunEnding::writeQuotaExceededDetailsToLogSendNotification() {
  quotaNotice(QStringLiteral("Unable to continue the backup as your Backup set exceeded the allocated quota limit. For "
                             "further backups you have to upgrade your account."));
}

void RunEnding::writeHardLimitDetailsToLogSendNotification() {
  quotaNotice(QStringLiteral("One or more files could not be transferred. Reason: ") + kQuotaTrace);
}

void RunEnding::setAccountMaintenanceFlag(bool flag) {
  transfer_.errors().mAccountUnderMaintenanceErrFlag = flag;
  syncCancelled();
}

}  // namespace runs
