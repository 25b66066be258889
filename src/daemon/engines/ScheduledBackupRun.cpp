#include "daemon/engines/ScheduledBackupRun.h"

#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/run/AccountValues.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "daemon/engines/ScheduledCommandLine.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>

#include <sys/stat.h>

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

ScheduledBackupRun::ScheduledBackupRun(VudizuvDaemonController& daemon)
    : daemon_(daemon),
      engines_(&daemon, *this),
      progress_(*this, run::RunProgress::Rules::Daemon),
      errors_(*this, {}),
      ending_(std::make_unique<ScheduledRunEnding>(daemon, *this)) {
  engines_.settings().table = &scheduledTable;
  QObject::connect(&clock_, &platform::ClockTimer::timeout, &clock_, [this] {
    progress_.updateBackupRestoreScreenTime();
    ending_->checkCutOff();
  });
}

ScheduledBackupRun::~ScheduledBackupRun() {
  backupRunning_ = false;  // a walk still going ends at its next entry
  waitForListWriter();
}

void ScheduledBackupRun::trace(const QString& line) { VudizuvDaemonController::trace(line); }

void ScheduledBackupRun::prepare(const run::RunPaths& paths, const Account& account) {
  waitForListWriter();
  account_ = account;
  engines_.resetForRun();
  run::EnginePair::Settings& s = engines_.settings();
  s.paths = paths;
  s.direction = run::Direction::Backup;
  s.password = account.password;
  s.bandwidthArguments = account.bandwidthArguments;
  s.values = run::accountCommandValues(account, paths, account.tunnel, account.machineFolder);
  quota_ = std::make_unique<run::QuotaDryRun>(
      run::QuotaDryRun::Account::of(s.values, account.password, account.checksQuota), paths.engines,
      [this](const QString& line) { trace(line); });
  quota_->mTotalAvailableQuota = account.freeQuotaMB;

  rules_ = run::ExclusionRules(account.exclusions, account.excludeHiddenFiles);
  filesEnumerationDone_ = false;
  filesEnumerationComplete_ = false;
  totalFileCount_ = 0;
  listIncomplete_ = false;
  retriesExhausted_ = false;
  listResult_ = {};
  startedMs_ = -1;
  clock_.stop();
  prepared_ = true;

  progress_.resetForRun(false);
  progress_.tav = account.tav;
  progress_.mUsedQuotaSize = std::max(0.0, account.usedQuotaMB);
  errors_.resetForRun();
  run::EngineErrors::Settings& e = errors_.settings();
  e.tav = account.tav;
  e.executorPath = account.executerPath;
  e.accountName = account.accountName;
  e.loginName = account.user;
  e.schedulesArchive = account.schedulesArchive;
  e.loggedInUsersList = account.loggedInUsersList;
  e.reportLineFilter = run::EngineErrors::daemonReportFilter();
  e.scheduledRun = true;
  ending_->startRun();
  refreshQuotaFlag();
  syncStopFlags();
}

void ScheduledBackupRun::refreshQuotaFlag() {
  quotaExceeded_ = quotaUsedUp(account_.totalQuotaMB, progress_.mUsedQuotaSize, account_.quotaExempt);
}

void ScheduledBackupRun::syncStopFlags() {
  stopRequested_ = errors_.mIsBackupCancel || errors_.mAccountUnderMaintananceErrFlag;
  retriesExhausted_ = ending_->finish().retriesExhausted();
}

// ---- the list writer ----

void ScheduledBackupRun::waitForListWriter() {
  if (!writer_.joinable()) return;
  if (platform::isMainThread())
    while (!writerDone_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  writer_.join();
}

void ScheduledBackupRun::writeBackupsetObjectsToFile(const QStringList& paths) {
  waitForListWriter();
  setBackupRunning(true);
  writerDone_ = false;
  writer_ = std::thread([this, paths] {
    runListWriter(paths);
    writerDone_ = true;
    platform::runOnMainThread([] {});  // wakes a main thread waiting for the writer
  });
}

void ScheduledBackupRun::writeSessionStart(const QStringList& paths) {
  platform::runOnMainThreadAndWait([&] {
    if (!account_.machineFolder.isEmpty())
      sessionLine(QStringLiteral("Multiple Mac Backup option has been enabled : %1").arg(account_.machineFolder));
    sessionLine(QStringLiteral("Contents of the Backup set: ") + paths.join(QStringLiteral("; ")) + u'\n');
    // The run's session record is kept in the account's scheduled-run folder.
    OnlineLogController::SharedOnlineLogController().SetSessionPath(
        daemon_.pathForApplicationFile(daemonfile::RootUserFolder) + QStringLiteral("/SessionUpload/Sch"));
  });
}

void ScheduledBackupRun::runListWriter(const QStringList& paths) {
  trace(QStringLiteral("Start of writeBackupsetObjectsToFile  "));
  writeSessionStart(paths);
  const run::RunPaths& files = engines_.settings().paths;
  platform::makeDirectories(files.processFolder);
  ::chmod(QFile::encodeName(files.processFolder).constData(), 0700);
  run::ChunkListWriter::Options options{files};
  options.listEmptySubfolders = false;
  options.skipMissingTopLevel = true;
  options.beforeListDone = beforeListDone_;
  run::ChunkListWriter writer(*this, rules_, options, engines_.mBackupsetFileCount);
  listResult_ = writer.run(paths);
  platform::runOnMainThreadAndWait([this] { listEnded(); });
}

void ScheduledBackupRun::listEnded() {
  using Ending = run::ChunkListWriter::Ending;
  ending_->setListResult(listResult_.skippedFiles, listResult_.permissionDeniedFolders, listResult_.fileExcluded);
  totalFileCount_ = listResult_.totalFileCount;
  const Ending ending = listResult_.ending;
  if (ending == Ending::Normal || ending == Ending::NoChunk) {
    filesEnumerationDone_ = true;
    filesEnumerationComplete_ = true;
    trace(QStringLiteral("Enumuration Done Yes from writebackupset"));
  }
  if (ending == Ending::NoChunk) ending_->finishedWithoutChunk();
  if (ending == Ending::Normal || ending == Ending::NoChunk) trace(QStringLiteral("Exit of writeBackupsetObjectsToFile  "));
  if (ending == Ending::WriteFailed && engines_.mBackupsetCountOnTheFly < 0 && !engines_.engine(1).isRunning() &&
      !engines_.engine(2).isRunning()) {
    ending_->listWriteFailed();  // no engine had a chunk: no engine end will come
    return;
  }
  // An engine may have ended while the writer was between its last chunk and the list's end:
  // that end found the list unfinished and is looked at again now.
  ending_->finish().listWriterFinished();
}

void ScheduledBackupRun::chunkWriteFailed(const QString& chunkPath, const QString& error, qint64 unlistedFiles) {
  platform::runOnMainThreadAndWait([&] {
    listIncomplete_ = true;
    filesEnumerationDone_ = true;
    // The files in no chunk are files not transferred, in the counts and the reports.
    errors_.mFailureCount += int(unlistedFiles);
    errors_.mIsErrorInTransferFlag = true;
    const QString line = run::ChunkListWriter::writeFailureLine(chunkPath, error);
    trace(line);
    ending_->sessionLine(line);
    operationMessage(line);
  });
}

void ScheduledBackupRun::startEngine(int engine, const QString& chunkPath) {
  platform::runOnMainThreadAndWait([&] {
    if (!backupRunning_) return;  // the run ended meanwhile
    if (engine == 1)
      fireBackupProcessForEnginge1WithFile(chunkPath);
    else
      fireBackupProcessForEnginge2WithFile(chunkPath);
  });
}

void ScheduledBackupRun::stoppedByCancel(int where) {
  platform::runOnMainThreadAndWait([this, where] {
    if (engines_.engine(1).isRunning() || engines_.engine(2).isRunning()) return;
    trace(QStringLiteral("Close Progress window.%1").arg(where == 1 ? 4 : 6));
    trace(where == 1 ? QStringLiteral("Retry count set to zero called from write Backup set objects to file function")
                     : QStringLiteral("Retry count set to zero called from write Backup set objects to file1 function"));
    totalFileCount_ = listResult_.totalFileCount;
    ending_->stoppedRun();
  });
}

void ScheduledBackupRun::stoppedByQuota() {
  platform::runOnMainThreadAndWait([this] { ending_->stoppedByQuota(); });
}

// ---- the engines ----

void ScheduledBackupRun::fireBackupProcessForEnginge1WithFile(const QString& chunk) {
  if (quota_ && quota_->bNoBackup2GBLimit && quotaExceeded_) {
    daemon_.mRun.failureMessage = true;
    daemon_.writeQuotaExcededDetailsToLogSendnotification();
    return;
  }
  engines_.firstStart(1, chunk);
}

void ScheduledBackupRun::fireBackupProcessForEnginge2WithFile(const QString& chunk) {
  if (quota_ && quota_->bNoBackup2GBLimit && quotaExceeded_) return;
  engines_.firstStart(2, chunk);
}

void ScheduledBackupRun::processLoadSharingForEngine(int engine) { engines_.restart(engine); }

void ScheduledBackupRun::checkQuotaBeforeStart(int engine) {
  if (quota_) quota_->checkforBackupQuotaLimitForEngine(engine);
}


void ScheduledBackupRun::startClockIfStopped() {
  if (startedMs_ < 0) startedMs_ = platform::Clock::currentMSecsSinceEpoch();
  if (!clock_.isActive()) clock_.start(1000, true);
}

void ScheduledBackupRun::sourceListMissing(int engine) { ending_->clearTheBackupStatusDueToErrors(engine); }

double ScheduledBackupRun::secondsSinceStart() {
  return startedMs_ < 0 ? 0 : double(platform::Clock::currentMSecsSinceEpoch() - startedMs_) / 1000.0;
}

void ScheduledBackupRun::insertRecord(const QVariantMap& record, int engine) {
  if (auto* ldb = daemon_.localDatabase())
    ldb->insertRecord(record, engine == 1 ? ldb::LDBRecordQueue::Engine::One : ldb::LDBRecordQueue::Engine::Two, false);
}

// Progress lines are many: buffered, flushed by the logger at its limit and at the run's end.
void ScheduledBackupRun::sessionLine(const QString& line) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  logger.logDaemonSession(line, false);
  if (!account_.sessionFile.isEmpty()) logger.writeSessionLog(line, account_.sessionFile, false);
}

void ScheduledBackupRun::operationMessage(const QString& line) {
  OnlineLogController::SharedOnlineLogController().AppendOperationMessage(line);
}

void ScheduledBackupRun::backedUpFile(const QString& path) { daemon_.backedUpFile(path); }

void ScheduledBackupRun::closeBackupProgressWindow() { daemon_.closeBackupProgressWindow(); }

void ScheduledBackupRun::stopEngines() {
  engines_.engine(1).stopProcess();
  engines_.engine(2).stopProcess();
}

void ScheduledBackupRun::cleanUpSection() { ending_->cleanUpSection(); }

void ScheduledBackupRun::accountEnded() { ending_->accountEnded(); }

void ScheduledBackupRun::accountClosed(const QString& message) { ending_->accountClosed(message); }

void ScheduledBackupRun::lookUpServers(bool accountMoved) {
  if (accountMoved) daemon_.mJob.specialErrorOnAccountMove = true;
  daemon_.makeScriptCall(account_.accountName);
}

void ScheduledBackupRun::setBackupRunning(bool running) {
  backupRunning_ = running;
  daemon_.setBackupRunning(running);
}

// ---- the engines' call-backs ----

void ScheduledBackupRun::updateProgress(const QString& text, VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n == 0 || !prepared_) return;
  if (!text.isEmpty()) {
    progress_.parseOutput(text, n);
    refreshQuotaFlag();
    if (auto* window = daemon_.progressWindow()) window->showDisplay(progress_.display());
  }
  ending_->checkCutOff();
}

void ScheduledBackupRun::getError(const QString& text, VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n == 0 || !prepared_) return;
  errors_.getError(text, n, runner->terminationStatus());
  syncStopFlags();
}

void ScheduledBackupRun::processFinishedOfEngine(VudizuvProcessLib* runner) {
  const int n = engines_.engineNumber(runner);
  if (n == 0 || !prepared_ || ending_->isClosed()) return;
  ending_->processFinishedOfEngine(n);
  syncStopFlags();
}

}  // namespace engines
