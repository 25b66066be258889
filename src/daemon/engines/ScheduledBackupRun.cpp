#include "daemon/engines/ScheduledBackupRun.h"

#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/engines/RunFiles.h"
#include "daemon/engines/RunHost.h"
#include "daemon/engines/ScheduledCommandLine.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "daemon/job/RunBook.h"
#include "daemon/job/ScheduledJob.h"
#include "daemon/reports/Reporter.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "platform/ComputerName.h"
#include "platform/MainThread.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace engines {

bool quotaUsedUp(double totalMB, double usedMB, bool exempt) {
  if (exempt || !(totalMB > 20)) return false;
  return std::lround(totalMB - std::max(0.0, usedMB)) - 20 <= 0;
}

bool isSafeMachineFolder(const QString& folder) {
  if (folder.isEmpty() || folder.contains(u'/') || folder.contains(QLatin1String(".."))) return false;
  for (const QChar c : folder)
    if (c.category() == QChar::Other_Control) return false;
  return true;
}

bool ScheduledBackupRun::cutOffReached(const QDateTime& cutOff, const QDateTime& now) {
  if (!cutOff.isValid()) return false;
  const QTime c = cutOff.toLocalTime().time(), n = now.toLocalTime().time();
  return c.hour() == n.hour() && c.minute() == n.minute() && c.second() <= n.second() + 30;
}

ScheduledBackupRun::ScheduledBackupRun(const RunParts& parts, RunHost& launch)
    : parts_(parts),
      context_(parts.context),
      state_(parts.state),
      launch_(launch),
      run_(*this, run::RunProgress::Rules::Daemon),
      ending_(std::make_unique<ScheduledRunEnding>(parts, launch, *this)) {
  run_.engines().settings().table = &scheduledTable;
}

ScheduledBackupRun::~ScheduledBackupRun() {
  run_.setBackupRunning(false);  // a walk still going ends at its next entry
  run_.waitForListWriter();
}

void ScheduledBackupRun::trace(const QString& line) { KVLogger::logDaemonTrace(line); }

void ScheduledBackupRun::prepare(const run::RunPaths& paths, const Account& account) {
  run_.waitForListWriter();
  account_ = account;
  run::BackupRun::Setup s = run::BackupRun::Setup::of(account, paths, account.tunnel, account.machineFolder);
  s.usedQuotaMB = std::max(0.0, account.usedQuotaMB);
  s.errors.reportLineFilter = run::EngineErrors::daemonReportFilter();
  s.errors.scheduledRun = true;
  s.listEmptySubfolders = false;
  s.skipMissingTopLevel = true;
  // After a run whose records may be lost, files found up to date are recorded too.
  if (auto* ldb = parts_.databases.database()) s.recordsFilesInSync = ldb->recordsIncomplete();
  run_.prepare(s);
  listIncomplete_ = false;
  retriesExhausted_ = false;
  ending_->startRun();
  refreshQuotaFlag();
  syncStopFlags();
}

void ScheduledBackupRun::refreshQuotaFlag() {
  quotaExceeded_ = quotaUsedUp(account_.totalQuotaMB, run_.progress().mUsedQuotaSize, account_.quotaExempt);
}

void ScheduledBackupRun::syncStopFlags() {
  const run::EngineErrors& e = run_.errors();
  stopRequested_ = e.mIsBackupCancel || e.mAccountUnderMaintenanceErrFlag;
  retriesExhausted_ = ending_->finish().retriesExhausted();
}

// ---- the hand-off ----

ScheduledBackupRun::Account ScheduledBackupRun::accountFor(const ScheduledJob& job) {
  const auto text = [](const char* latin1) { return QString::fromLatin1(latin1); };
  // The tool of the account's kind (the due check and the continuous pass choose it).
  if (state_.executorPath.isEmpty())
    state_.executorPath = (localizedPath(job.tav ? text("ExecuterPathTAV") : text("SchedulerExecuterPath")));
  const bool firstBrand = isVudizuvApplication();
  const bool business = state_.record.mIsBusinessUser;
  Account a;
  a.accountName = context_.shownAccountName();
  a.user = context_.transferLogin();
  a.server = job.serverName;
  a.password = job.password;
  a.executerPath = state_.executorPath;
  a.tav = job.tav;
  a.defaultKey = !job.tav || daemonaccounts::isDefaultKeySet(context_, a.user);
  if (a.tav && !a.defaultKey) a.privateKeyFile = launch_.runKeyFile(firstBrand ? a.accountName : a.user);
  a.tunnel = state_.usesTunnel() && !a.tav;
  a.tunnelPort = localizedString(text("DSSLPort"));
  a.directPort = localizedString(text("NonSSLPort"));
  // The Mac's folder: the launch's choice, but never a name that could leave the account's root.
  if (job.destination != QLatin1String("/") && !job.destination.isEmpty()) {
    a.machineFolder = job.destination;
    if (!isSafeMachineFolder(a.machineFolder)) {
      trace(QStringLiteral("The multiple-Mac folder name is not usable; this Mac's own folder is used"));
      a.machineFolder = daemonaccounts::remoteFolderName(platform::computerName());
      if (!isSafeMachineFolder(a.machineFolder)) a.machineFolder.clear();
    }
  }
  a.quotaExempt = !firstBrand || business;
  a.totalQuotaMB = parts_.quota.details().value(text("TOTALQUOTASIZE")).toDouble();
  // An account whose quota is not known (no quota details yet) is not cut down to nothing.
  a.checksQuota = firstBrand && !business && !a.tav && a.totalQuotaMB > 0;
  a.usedQuotaMB = state_.record.mUsedQuota;
  a.freeQuotaMB = state_.run.mTotalAvailableQuota;
  if (a.tav) {
    a.proxyArgument =
        ProxyController::initWithProxyDetailsFilePath(context_.pathForApplicationFile(daemonfile::ProxySetting))
            .proxyArgument();
    a.bandwidthArguments = state_.bandwidthFiles;
  }
  const QVariantMap preferences =
      platform::plist::readFile(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile)).toMap();
  a.exclusions = preferences.value(a.accountName).toMap();
  a.excludeHiddenFiles = preferences.value(settings::prefkeys::kEnableExcludeHiddenFiles, true).toBool();
  a.schedulesArchive = context_.pathForApplicationFile(daemonfile::SchedulerSettingsFile);
  a.loggedInUsersList = context_.pathForApplicationFile(daemonfile::LoggedInUserNamesListPath);
  a.sessionFile = context_.sessionFile();
  return a;
}

void ScheduledBackupRun::handOff(const ScheduledJob& job, const QStringList& paths) {
  // A moved account was looked up before this job was taken up: the move no longer holds.
  state_.record.specialErrorOnAccountMove = false;
  run::RunPaths files = scheduledRunPaths([this](int id) { return context_.pathForApplicationFile(id); });
  const Account account = accountFor(job);
  files.privateKeyFile = account.privateKeyFile;
  prepare(files, account);
  writeBackupsetObjectsToFile(paths);
}

// ---- the stop, the retries, the quota, the job's files ----

void ScheduledBackupRun::cancel(const QString& sender) {
  trace(QStringLiteral("Start of cancelBackups  ") + sender);
  // Only a job under way is canceled: with none, the last job's log is left as it ended.
  if (!state_.isJobInHand() && !state_.isTransferring()) {
    trace(QStringLiteral("No scheduled backup is under way: nothing to cancel"));
    return;
  }
  // A stop that stands (the scheduler-state file's request, a second Cancel) is taken once.
  if (state_.record.mIsBackupCancel) {
    trace(QStringLiteral("The scheduled backup is being canceled already"));
    return;
  }
  context_.logSessionLine(QStringLiteral("Backup canceled"));
  settings::ScheduledCancelFile::stopRSyncOperation();
  state_.record.mIsBackupCancel = true;  // the job counts as cancelled
  run_.errors().mIsBackupCancel = true;
  setFilesEnumerationDone();
  syncStopFlags();
  Q_EMIT cancelTaken();
  if (!run_.engines().engine(1).isRunning() && !run_.engines().engine(2).isRunning()) {
    if (state_.isTransferring()) ending_->cancelWhileIdle();
    return;
  }
  // Asked to end, as the main application's cancel asks them: each tool prints the record of
  // every file the service holds from it before it stops (killed only if it does not end).
  ending_->stopBoth(false);
}

VudizuvProcessLib* ScheduledBackupRun::engine(int number) {
  return number == 1 || number == 2 ? &run_.engines().engine(number) : nullptr;
}

void ScheduledBackupRun::resetRetries() { ending_->finish().resetRetries(); }

bool ScheduledBackupRun::anyRetries() {
  const run::RunFinish& finish = ending_->finish();
  return finish.retryCount(1) > 0 || finish.retryCount(2) > 0;
}

bool ScheduledBackupRun::quotaExceededFor(const QString& account) {
  if (account.isEmpty() || !isVudizuvApplication() || state_.record.mIsBusinessUser) return false;
  const QString path = parts_.quota.path();
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  const double total = parts_.quota.details().value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
  const double used = state_.isTransferring() ? usedQuotaMB() : state_.record.mUsedQuota;
  return quotaUsedUp(total, used, false);
}

void ScheduledBackupRun::removeRunFiles() {
  trace(QStringLiteral("Start of deleteProcessFileList  "));
  if (context_.transferLogin().isEmpty() && context_.shownAccountName().isEmpty()) return;
  const run::RunPaths files = scheduledRunPaths([this](int id) { return context_.pathForApplicationFile(id); });
  // The run folder is this program's alone; the source lists and their request files lie in the
  // account's "Interactive" folder beside the main application's, and go by name.
  if (!files.processFolder.isEmpty()) KVUtility::removeFolder(files.processFolder);
  run::removeRunFiles(files);
}

void ScheduledBackupRun::removeChunkLists() {
  if (context_.transferLogin().isEmpty() && context_.shownAccountName().isEmpty()) return;
  const run::RunPaths files = scheduledRunPaths([this](int id) { return context_.pathForApplicationFile(id); });
  for (const QString& chunk : files.chunkFiles()) QFile::remove(chunk);
}

void ScheduledBackupRun::writeLogoutLine() {
  RunBook& book = state_.run;
  const QString account = context_.shownAccountName();
  if (book.isUpdatedUserLogoutMsg || account.isEmpty()) return;
  book.isUpdatedUserLogoutMsg = true;
  const QString line = QStringLiteral("%1 has logged out").arg(account);
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  logger.logDaemonSession(line, true);
  const QString session = context_.sessionFile();
  if (!session.isEmpty()) logger.writeSessionLog(line, session, true);
}

void ScheduledBackupRun::setBackupRunning(bool running) {
  run_.setBackupRunning(running);
  state_.setTransferring(running);
}

// ---- the list writer ----

void ScheduledBackupRun::writeBackupsetObjectsToFile(const QStringList& paths) {
  run_.waitForListWriter();
  setBackupRunning(true);
  run_.writeBackupsetObjectsToFile(paths);
}

void ScheduledBackupRun::listStarting(const QStringList& paths) {
  trace(QStringLiteral("Start of writeBackupsetObjectsToFile  "));
  platform::runOnMainThreadAndWait([&] {
    if (!account_.machineFolder.isEmpty())
      sessionLine(QStringLiteral("Multiple computer backup option has been enabled : %1").arg(account_.machineFolder));
    sessionLine(QStringLiteral("Contents of the Backup set: ") + paths.join(QStringLiteral("; ")) + u'\n');
    // The run's session record is kept in the account's scheduled-run folder.
    OnlineLogController::sharedOnlineLogController().setSessionPath(
        context_.pathForApplicationFile(daemonfile::RootUserFolder) + QStringLiteral("/SessionUpload/Sch"));
  });
}

void ScheduledBackupRun::listEnded() {
  platform::runOnMainThreadAndWait([this] {
    using Ending = run::ChunkListWriter::Ending;
    const run::ChunkListWriter::Result& result = run_.listResult();
    ending_->setListResult(result.skippedFiles, result.permissionDeniedFolders, result.fileExcluded);
    run_.setTotalFileCount(result.totalFileCount);
    const Ending ending = result.ending;
    if (ending == Ending::Normal || ending == Ending::NoChunk) {
      run_.setFilesEnumerationDone();
      trace(QStringLiteral("Enumuration Done Yes from writebackupset"));
    }
    // After a chunk that could not be written the walk still counted the whole set: the counts
    // cover every file of it.
    if (ending == Ending::Normal || ending == Ending::NoChunk || ending == Ending::WriteFailed)
      run_.setFilesEnumerationComplete();
    if (ending == Ending::NoChunk) ending_->finishedWithoutChunk();
    if (ending == Ending::Normal || ending == Ending::NoChunk)
      trace(QStringLiteral("Exit of writeBackupsetObjectsToFile  "));
    // No tool was started on any chunk (none could be written, or none handed over on a full
    // disk): no engine end will come, so the run goes on with a chunk left or ends from here, with
    // its counts, grade and report, and the daemon is free for the next job.
    if ((ending == Ending::Normal || ending == Ending::WriteFailed) && !run_.anyEngineStarted()) {
      ending_->finish().listEndedWithoutEngine(1);
      return;
    }
    // An engine may have ended while the writer was between its last chunk and the list's end:
    // that end found the list unfinished and is looked at again now.
    ending_->finish().listWriterFinished();
  });
}

void ScheduledBackupRun::chunkWriteFailed(const QString& line) {
  listIncomplete_ = true;
  run_.setFilesEnumerationDone();
  trace(line);
  ending_->sessionLine(line);
  operationMessage(line);
}

void ScheduledBackupRun::stoppedByCancel(int where) {
  platform::runOnMainThreadAndWait([this, where] {
    if (run_.engines().engine(1).isRunning() || run_.engines().engine(2).isRunning()) return;
    trace(QStringLiteral("Close Progress window.%1").arg(where == 1 ? 4 : 6));
    trace(where == 1
              ? QStringLiteral("Retry count set to zero called from write Backup set objects to file function")
              : QStringLiteral("Retry count set to zero called from write Backup set objects to file1 function"));
    run_.setTotalFileCount(run_.listResult().totalFileCount);
    ending_->stoppedRun();
  });
}

void ScheduledBackupRun::stoppedByQuota() {
  platform::runOnMainThreadAndWait([this] { ending_->stoppedByQuota(); });
}

// ---- the engines ----

bool ScheduledBackupRun::startRefused(int engine) {
  run::QuotaDryRun* quota = run_.quota();
  if (!(quota && quota->bNoBackup2GBLimit && quotaExceeded_)) return false;
  if (engine == 1) {
    state_.run.failureMessage = true;
    parts_.reporter.noteQuota(false);
  }
  return true;
}

void ScheduledBackupRun::sourceListMissing(int engine) { ending_->clearTheBackupStatusDueToErrors(engine); }

void ScheduledBackupRun::insertRecord(const QVariantMap& record, int engine) {
  if (auto* ldb = parts_.databases.database())
    ldb->insertRecord(record, engine == 1 ? ldb::LDBRecordQueue::Engine::One : ldb::LDBRecordQueue::Engine::Two, false);
}

void ScheduledBackupRun::sessionLine(const QString& line) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  logger.logDaemonSession(line, false);
  if (!account_.sessionFile.isEmpty()) logger.writeSessionLog(line, account_.sessionFile, false);
}

void ScheduledBackupRun::operationMessage(const QString& line) {
  OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
}

void ScheduledBackupRun::backedUpFile(const QString& path) { parts_.reporter.backedUpFile(path); }

void ScheduledBackupRun::closeBackupProgressWindow() { launch_.closeProgressWindow(); }

void ScheduledBackupRun::cleanUpSection() { ending_->cleanUpSection(); }

void ScheduledBackupRun::accountEnded() { ending_->accountEnded(); }

void ScheduledBackupRun::accountClosed(const QString& message) { ending_->accountClosed(message); }

void ScheduledBackupRun::lookUpServers(bool accountMoved) { Q_EMIT serverLookUpDue(accountMoved); }

// ---- what the engines' output and ends lead to ----

void ScheduledBackupRun::outputRead(bool parsed) {
  if (parsed) {
    refreshQuotaFlag();
    if (auto* window = launch_.shownProgressWindow()) window->showDisplay(run_.progress().display());
  }
  ending_->checkCutOff();
}

void ScheduledBackupRun::clockTicked() {
  run_.progress().updateBackupRestoreScreenTime();
  ending_->checkCutOff();
}

void ScheduledBackupRun::engineEnded(int engine) {
  parts_.life.guarded(QStringLiteral("[LMode]: Statement 6"), [&] {
    if (ending_->isClosed()) return;
    ending_->processFinishedOfEngine(engine);
    syncStopFlags();
  });
  if (afterEngineEnd_) afterEngineEnd_();
}

}  // namespace engines
