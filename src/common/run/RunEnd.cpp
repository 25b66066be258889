#include "common/run/RunEnd.h"

#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunCounts.h"
#include "common/run/RunSteps.h"
#include "common/settings/DaemonPreferences.h"

#include <QCoreApplication>
#include <QTimer>

namespace run {

RunEnd::RunEnd(EnginePair& engines, RunProgress& progress, EngineErrors& errors, RunEndSink& sink,
               RunFinish::Settings settings, bool scheduledJob)
    : engines_(engines),
      progress_(progress),
      errors_(errors),
      sink_(sink),
      finish_(*this, std::move(settings)),
      scheduledJob_(scheduledJob) {}

void RunEnd::startRun() {
  finish_.resetForRun();
  clearingOwed_ = 0;
  fileInSyncCount_ = 0;
  skippedFiles_.clear();
  fileExcluded_ = false;
  countsLogged_ = false;
  cleanedUp_ = false;
  recordsFailure_.clear();
}

void RunEnd::processFinishedOfEngine(int engine) {
  if (clearingOwed_ != 0 && (engine == 1 || engine == 2)) {
    const int owed = clearingOwed_;
    clearingOwed_ = 0;
    // The end the run's clearing waited for: its errors are read, then the run ends.
    parseErrorFile(engine);
    sink_.clearTheBackupStatusDueToErrors(owed);
    return;
  }
  finish_.processFinishedOfEngine(engine);
}

void RunEnd::setListResult(const QStringList& skippedFiles, bool fileExcluded) {
  skippedFiles_ = skippedFiles;
  fileExcluded_ = fileExcluded;
}

void RunEnd::sessionAndTrace(const QString& line) {
  sessionLine(line);
  trace(line);
}

void RunEnd::stopBoth(bool kill) {
  stopEngine(1, kill);
  stopEngine(2, kill);
}

void RunEnd::recordsFailed(const QString& failure, int unkept) {
  if (failure.isEmpty() || !recordsFailure_.isEmpty()) return;
  recordsFailure_ = failure;
  // The files reached the service; only the local record of them waits. What the disk holds
  // (the run's file and its journal) is written once there is room; records that found no room
  // at all are only in this program's memory, and the person is told so.
  QString line = QStringLiteral("The local backup database could not record this backup: %1.").arg(failure);
  if (unkept > 0)
    line += QStringLiteral(" The records of %1 file(s) could not be kept: the database lacks those files until "
                           "the account's files are listed again, or until the next backup if this program is "
                           "still running then. The other records are kept and written once there is room again.")
                .arg(unkept);
  else
    line += QStringLiteral(" The records are kept and written once there is room again.");
  sessionAndTrace(line);
  sink_.tellUser(line);
}

void RunEnd::allowUpload() {
  if (!isEngineRunning(1) && !isEngineRunning(2)) sink_.clearCancelFile();
}

void RunEnd::logFileTransferCounts() {
  if (countsLogged_) return;
  countsLogged_ = true;
  TransferCounts c;
  c.success = progress_.mSuccessCount;
  c.failure = errors_.mFailureCount;
  c.verificationFailed = errors_.mVerificationFailedCount;
  c.inSync = int(progress_.syncFileList().size());
  c.maintenance = errors_.mAccountUnderMaintenanceErrFlag;
  c.fileExcluded = fileExcluded_;
  c.skippedFiles = skippedFiles_;
  c.scheduledJob = scheduledJob_;
  sink_.programCounts(c);
  const QVariantMap preferences = settings::DaemonPreferences::read();
  // A restore is not throttled: its lines name no bandwidth.
  if (!c.restore && preferences.value(settings::DaemonPreferences::kEnableThrottleKey).toBool())
    c.bandwidth = std::make_pair(preferences.value(settings::DaemonPreferences::kThrottleForIdleKey).toString(),
                                 preferences.value(settings::DaemonPreferences::kThrottleKey).toString());
  for (const CountLine& line : fileTransferCountLines(c)) sink_.writeSessionLine(line.log, line.file);
  progress_.mSuccessCount = c.success;
  errors_.mFailureCount = c.failure;
  fileInSyncCount_ = c.inSync;
  skippedFiles_.clear();
  sink_.countsLogged(c);
}

// ---- RunFinish::Host ----

RunFinish::Facts RunEnd::facts() {
  sink_.refreshStopFlags();
  RunFinish::Facts f;
  f.search = errors_.mIsSearch;
  f.cancelled = errors_.mIsBackupCancel;
  f.maintenance = errors_.mAccountUnderMaintenanceErrFlag;
  f.noSpaceLeft = errors_.mNOSpaceLeft;
  f.tavQuotaExceeded = errors_.mTAVQuotaExceeded;
  f.applicationDisconnected = errors_.mIsApplicationDisconnected;
  f.filesEnumerationDone = errors_.mFilesEnumerationDone;
  f.encryptionFailures = errors_.mISEncFailedCount;
  f.failureCount = errors_.mFailureCount;
  f.successCount = progress_.mSuccessCount;
  sink_.programFacts(f);
  return f;
}

bool RunEnd::isEngineRunning(int engine) { return engines_.engine(engine).isRunning(); }
bool RunEnd::isOperationRunning(int engine) { return engines_.engine(engine).isOperationIsRunning(); }
bool RunEnd::isEndPending(int engine) { return engines_.engine(engine).isEndPending(); }
bool RunEnd::retryFlag(int engine) { return errors_.retryFlag(engine); }
void RunEnd::setRetryFlag(int engine, bool on) { errors_.setRetryFlag(engine, on); }
bool RunEnd::retryLabelShown(int engine) { return progress_.display().showsRetry(engine); }
int RunEnd::chunksWritten() { return engines_.mBackupsetFileCount.load(); }
int RunEnd::chunkOnTheFly() { return engines_.mBackupsetCountOnTheFly; }
bool RunEnd::nextChunkReady() { return engines_.isContinueBackupOrRestoreForEngineRequire(1); }
void RunEnd::takeInSyncCount() { fileInSyncCount_ = int(progress_.syncFileList().size()); }

bool RunEnd::takeNextChunk(int engine) {
  trace(QStringLiteral("Process will switch to next engine..."));
  const bool taken = engines_.continueBackupOrRestoreForEngine(engine);
  // A backup's per-engine file list starts again with the chunk; a restore keeps its own.
  if (taken && !facts().restore) progress_.fileList(engine).clear();
  return taken;
}

void RunEnd::stopEngine(int engine, bool kill) {
  VudizuvProcessLib& runner = engines_.engine(engine);
  if (kill) {
    runner.stopProcess();
    return;
  }
  // A tool asked to end already keeps the first request's grace: a second request (the run's own
  // stop after a cancel) neither starts the wait again nor adds a kill.
  const qint64 launched = runner.startedAtNs();
  if (engine >= 0 && engine < int(askedToEnd_.size()) && runner.isRunning() && askedToEnd_[engine] == launched) return;
  if (!runner.stopProcessForRestore()) return;
  if (engine >= 0 && engine < int(askedToEnd_.size())) askedToEnd_[engine] = launched;
  // A tool that does not end when asked is killed after the grace period: the very process that
  // was asked, not a tool the runner started since.
  QObject* context = QCoreApplication::instance();
  if (!context) return;
  const qint64 asked = runner.processId();
  QTimer::singleShot(kStopGrace, context, [this, alive = std::weak_ptr<int>(alive_), engine, asked] {
    if (alive.expired()) return;
    VudizuvProcessLib& tool = engines_.engine(engine);
    if (tool.isRunning() && tool.processId() == asked) {
      sink_.writeTrace(QStringLiteral("Engine %1 did not end when asked: killed").arg(engine));
      tool.stopProcess();
    }
  });
}

void RunEnd::engineEndStarted(int) {
  if (!sink_.keepUsedQuota()) return;
  progress_.mEngineOnePreviousSizeTemp = progress_.inSyncTotal();
}

void RunEnd::parseErrorFile(int engine) {
  readEngineErrorFile(errors_, engines_, engine);
  sink_.refreshStopFlags();
}

void RunEnd::updateUIForSyncFiles() {
  progress_.updateUIForSyncFiles();
  sink_.showFigures(progress_.display());
}

void RunEnd::useDirectConnection() {
  sink_.goDirect();
  engines_.settings().values.tunnel = false;
  settings::DaemonPreferences::setUseSSLTunnel(false, [this](const QString& line) { trace(line); });
}

void RunEnd::showRetrying(int engine, bool bothWaiting) {
  progress_.showRetryingAtRestart(engine, bothWaiting);
  sink_.showFigures(progress_.display());
}

void RunEnd::finishStarted() {
  takeInSyncCount();
  updateUIForSyncFiles();
  progress_.fileList(1).clear();
  progress_.fileList(2).clear();
}

void RunEnd::cleanUpSection() {
  if (cleanedUp_) return;
  cleanedUp_ = true;
  sink_.cleanUpRun();
  // The run is over: a re-check or retry still waiting for an engine that has ended leads
  // nowhere now.
  finish_.dropPending();
}

}  // namespace run
