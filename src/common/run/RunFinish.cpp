#include "common/run/RunFinish.h"

#include "common/run/RunCounts.h"
#include "platform/ClockTimer.h"

namespace run {

namespace {
QString flagLine(const char* name, qint64 value) {
  return QStringLiteral("%1 is (%2)\n").arg(QLatin1String(name)).arg(value);
}
}  // namespace

RunFinish::RunFinish(Host& host) : RunFinish(host, Settings()) {}

RunFinish::RunFinish(Host& host, Settings settings)
    : host_(host), settings_(std::move(settings)), timers_(std::make_unique<QObject>()) {}

RunFinish::~RunFinish() = default;

void RunFinish::resetForRun() {
  counts_ = {0, 0};
  firstTimeCancel_ = true;
  firstTimeCutOff_ = true;
  mLogOnce_ = false;
  paused_ = 0;
  held_.clear();
  heldEnds_ = {0, 0};
  pendingRetries_ = {0, 0};
  awaitingList_ = 0;
  newGeneration();
  // Timers of the run before are dropped with their owner (later, as one may be firing now).
  timers_.release()->deleteLater();
  timers_ = std::make_unique<QObject>();
}

void RunFinish::resetRetries() {
  counts_ = {0, 0};
  host_.setRetryFlag(1, false);
  host_.setRetryFlag(2, false);
}

std::chrono::milliseconds RunFinish::retryDelay(int count) {
  return count >= 7 && count <= 14 ? kLongRetryDelay : kShortRetryDelay;
}

void RunFinish::dropPending() {
  newGeneration();
  awaitingList_ = 0;
  held_.clear();
  heldEnds_ = {0, 0};
  pendingRetries_ = {0, 0};
  paused_ = 0;
}

bool RunFinish::isRetryPending(int engine) const { return pendingRetries_[index(engine)] > 0; }

bool RunFinish::hasPendingWork() const {
  return paused_ > 0 || !held_.empty() || waitingTimers_ > 0 || pendingRetries_[0] > 0 || pendingRetries_[1] > 0 ||
         heldEnds_[0] > 0 || heldEnds_[1] > 0;
}

void RunFinish::newGeneration() {
  ++generation_;
  waitingTimers_ = 0;
}

bool RunFinish::isEngineActive(int engine) {
  return host_.isEngineRunning(engine) || host_.isEndPending(engine) || heldEnds_[index(engine)] > 0;
}

void RunFinish::after(std::chrono::milliseconds delay, std::function<void()> work) {
  ++waitingTimers_;
  platform::ClockTimer::singleShot(delay.count(), timers_.get(), [this, run = generation_, work = std::move(work)] {
    if (run != generation_) return;  // a timer of an earlier run does nothing
    --waitingTimers_;
    work();
  });
}

void RunFinish::whenFree(std::function<void()> work) {
  if (paused_ > 0) {
    held_.push_back(std::move(work));
    return;
  }
  work();
  drain();
}

void RunFinish::pause(std::chrono::milliseconds duration, std::function<void()> then) {
  ++paused_;
  after(duration, [this, then = std::move(then)] {
    --paused_;
    then();
    drain();
  });
}

void RunFinish::drain() {
  while (paused_ == 0 && !held_.empty()) {
    std::function<void()> work = std::move(held_.front());
    held_.pop_front();
    work();
  }
}

void RunFinish::processFinishedOfEngine(int engine) {
  // An end held behind a pause is still to come: no step ends the run before it is handled.
  const bool held = paused_ > 0 && (engine == 1 || engine == 2);
  if (held) ++heldEnds_[index(engine)];
  whenFree([this, engine, held] {
    if (held) --heldEnds_[index(engine)];
    finished(engine, true);
  });
}

void RunFinish::listWriterFinished() {
  whenFree([this] {
    const int engine = awaitingList_;
    awaitingList_ = 0;
    // An engine started since, or one whose end is still to come, decides at its own end.
    if (engine == 0 || anyEngineActive()) return;
    host_.trace(QStringLiteral("The file list is complete: the idle run is looked at again"));
    finished(engine, false);
  });
}

void RunFinish::listEndedWithoutEngine(int engine) {
  whenFree([this, engine] {
    if (anyEngineActive()) return;
    host_.trace(QStringLiteral("The file list is done and no engine was started: the idle run is looked at"));
    finished(engine, false);
  });
}

void RunFinish::traceState() {
  const Facts f = host_.facts();
  QString text = QStringLiteral("Start of processFinishedOfEngine:  ");
  text += flagLine("mBackupsetCountOnTheFly", host_.chunkOnTheFly());
  text += flagLine("mBackupsetFileCount", host_.chunksWritten());
  text += flagLine("mAccountUnderMaintananceErrFlag", f.maintenance);
  text += flagLine("mIsBackupCancel", f.cancelled);
  text += flagLine("mEngineOneRetryFlag", host_.retryFlag(1));
  text += flagLine("mRetryCountEngine1", counts_[0]);
  text += flagLine("mEngineTwoRetryFlag", host_.retryFlag(2));
  text += flagLine("mRetryCountEngine2", counts_[1]);
  text += flagLine("mIsBackupRunning", f.backupRunning);
  text += flagLine("mFilesEnumerationDone", f.filesEnumerationDone);
  host_.trace(text);
}

// readErrorFile is false when the same end is looked at again (the 5 s re-check, an owed retry):
// the engine's error file was read at its end, and reading it twice would count its failures twice.
void RunFinish::finished(int engine, bool readErrorFile) {
  awaitingList_ = 0;  // this end decides afresh
  Facts f = host_.facts();
  if (f.encryptionFailures > 0) {
    resetRetries();
    runEnding(Ending::EncryptionFailure, engine);
    return;
  }
  if (f.search) {
    host_.searchEnded();
    return;
  }
  host_.engineEndStarted(engine);
  // A run that is being stopped (cancel, maintenance, cut-off) has its error file passed over:
  // what a stopped tool wrote is no reason to retry.
  if (readErrorFile && !f.cancelled && !f.maintenance && !f.cutOff && !f.applicationDisconnected)
    host_.parseErrorFile(engine);
  traceState();
  host_.updateUIForSyncFiles();

  f = host_.facts();
  if (f.cancelled || f.maintenance || f.noSpaceLeft || f.tavQuotaExceeded) {
    // A cancelled run's other tool is asked to end, as the cancel asked it: killed, it could lose
    // the record of a file the service already holds.
    stopEnginesThenGoOn(engine, !f.restore && !f.cancelled);
    return;
  }
  if (f.cutOff) {
    host_.stopRSyncOperation();
    stopEnginesThenGoOn(engine, true);
    return;
  }
  afterFatalCheck(engine);
}

void RunFinish::stopEnginesThenGoOn(int engine, bool kill) {
  // The other engine is stopped first; its own end comes back here.
  for (int e : {2, 1}) {
    if (host_.isEngineRunning(e)) {
      host_.stopEngine(e, kill);
      return;
    }
  }
  // An engine that has ended and whose end is still to come: that end comes back here too.
  if (anyEngineActive()) return;
  pause(kFatalStopPause, [this, engine] {
    host_.deleteProcessFileList();
    afterFatalCheck(engine);
  });
}

void RunFinish::afterFatalCheck(int engine) {
  host_.reloadSessionLogs();
  if (retry(engine)) return;
  nextChunkOrFinish(engine);
}

bool RunFinish::retry(int engine) {
  const Facts f = host_.facts();
  int& count = counts_[index(engine)];
  // A run being stopped never sends again: its end follows from the stop.
  if (f.cancelled || f.maintenance) return false;
  if (!host_.retryFlag(engine) || count > kMaxRetryCount || f.tavQuotaExceeded) return false;
  host_.checkCutOff();
  ++count;
  const int otherEngine = other(engine);
  if (count == 1 && counts_[index(otherEngine)] > 9) counts_[index(otherEngine)] = 5;
  if (count > 1) {
    if (host_.isSSL()) {
      host_.killTunnel();
      ++pendingRetries_[index(engine)];  // owed from now, scheduled after the pause
      pause(kTunnelStopPause, [this, engine, otherEngine] {
        --pendingRetries_[index(engine)];
        host_.stopEngine(otherEngine, true);
        host_.setRetryFlag(otherEngine, true);
        host_.useDirectConnection();
        scheduleRetry(engine);
      });
      return true;
    }
    host_.useDirectConnection();
  }
  scheduleRetry(engine);
  return true;
}

void RunFinish::scheduleRetry(int engine) {
  ++pendingRetries_[index(engine)];
  after(retryDelay(counts_[index(engine)]), [this, engine] {
    --pendingRetries_[index(engine)];
    retryEngine(engine);
  });
}

void RunFinish::retryEngine(int engine) {
  whenFree([this, engine] {
    const Facts f = host_.facts();
    if (f.cancelled || f.maintenance) {
      // Stopped while it waited: the tool is not started again (its source list may be gone
      // already), and the stop's own path ends the run.
      host_.trace(QStringLiteral("The retry of engine %1 is dropped: the run is being stopped").arg(engine));
      host_.setRetryFlag(engine, false);
      return;
    }
    if (!f.progressClosed && host_.retryFlag(engine) && counts_[index(engine)] == 1)
      host_.sessionLine(engine == 1 ? QStringLiteral("Retrying...") : QStringLiteral("Retrying...."));
    host_.setRetryFlag(engine, false);
    host_.showRetrying(engine, host_.retryLabelShown(1) && host_.retryLabelShown(2));
    host_.startEngine(engine);
    if (engine == 2) operationSuccessFailure(engine);
  });
}

void RunFinish::nextChunkOrFinish(int engine) {
  const Facts f = host_.facts();
  const int written = host_.chunksWritten();
  const int onTheFly = host_.chunkOnTheFly();
  if (!f.cancelled && !f.maintenance && !f.cutOff && (f.backupRunning || f.restore) && !host_.retryFlag(1) &&
      !host_.retryFlag(2) && written > 1) {
    if (written < onTheFly && f.filesEnumerationDone) return finish(engine);
    if (written > onTheFly + 1 || f.filesEnumerationDone) return handOff(engine);
    // The lists are still being written: look again in a while.
    after(kChunkRecheckDelay, [this, engine] { whenFree([this, engine] { finished(engine, false); }); });
    return;
  }
  finish(engine);
}

void RunFinish::handOff(int engine) {
  if (host_.retryLabelShown(1) || host_.retryLabelShown(2)) return finish(engine);
  host_.trace(QStringLiteral("Entered normal condition"));
  counts_[index(engine)] = 0;
  const Facts f = host_.facts();
  const auto nextOrCleanUp = [&] {
    if (host_.takeNextChunk(engine)) {
      host_.startEngine(engine);
      return;
    }
    if (anyEngineActive()) return;
    // No chunk to send now (a counted one may be missing), but the list is still being written:
    // the run goes on with the chunks still to come, looked for again in a while.
    if (!host_.facts().filesEnumerationDone) {
      after(kChunkRecheckDelay, [this, engine] { whenFree([this, engine] { finished(engine, false); }); });
      return;
    }
    host_.cleanUpSection();
  };
  if (f.restore) {
    nextOrCleanUp();
    return;
  }
  if (!f.quotaExceeded) {
    host_.takeInSyncCount();
    nextOrCleanUp();
    operationSuccessFailure(engine);
    return;
  }
  if (anyEngineActive()) return finish(engine);
  resetRetries();
  runEnding(Ending::QuotaEnd, engine);
}

void RunFinish::finish(int engine) {
  Facts f = host_.facts();
  // An engine that runs, or whose end is still to come, ends the run at its own end.
  const bool running = anyEngineActive();
  if (running || !f.filesEnumerationDone) {
    // Nothing runs and the list is not done: only the writer's end can move the run on.
    if (!running) awaitingList_ = engine;
    return exitStep(engine);
  }
  host_.finishStarted();
  f = host_.facts();
  if (f.cancelled || f.maintenance) {
    if (firstTimeCancel_) {
      firstTimeCancel_ = false;
      resetRetries();
      runEnding(Ending::CancelOrMaintenance, engine);
      return;
    }
    return completion(engine);
  }
  if (f.cutOff) {
    if (firstTimeCutOff_) {
      firstTimeCutOff_ = false;
      resetRetries();
      runEnding(Ending::CutOff, engine);
      return;
    }
    return completion(engine);
  }
  if (retriesExhausted()) {
    resetRetries();
    runEnding(Ending::ConnectionFailure, engine);
    return;
  }
  completion(engine);
}

void RunFinish::completion(int engine) {
  operationSuccessFailure(engine);
  const Facts f = host_.facts();
  const bool noRetry =
      !host_.retryFlag(1) && !host_.retryFlag(2) && !host_.retryLabelShown(1) && !host_.retryLabelShown(2);
  if (f.restore && noRetry) {
    resetRetries();
    runEnding(Ending::RestoreCompletion, engine);
    return;
  }
  if (!f.restore && f.backupRunning && noRetry) {
    resetRetries();
    runEnding(Ending::BackupCompletion, engine);
    return;
  }
  owedRetry(engine);
}

void RunFinish::owedRetry(int engine) {
  for (int e : {1, 2}) {
    if (host_.retryLabelShown(e) && counts_[index(e)] <= kMaxRetryCount && !host_.retryFlag(e)) {
      host_.setRetryFlag(e, true);
      finished(e, false);
      return;
    }
  }
  if (!anyEngineActive() && (counts_[0] > kMaxRetryCount || counts_[1] > kMaxRetryCount)) {
    resetRetries();
    runEnding(Ending::GiveUp, engine);
    return;
  }
  exitStep(engine);
}

void RunFinish::exitStep(int engine) {
  host_.exitOfProcessFinished(engine);
  host_.trace(QStringLiteral("Exit of processFinishedOfEngine:  "));
}

void RunFinish::runEnding(Ending ending, int engine) {
  // The run is over: a retry or a re-check still waiting (an engine that waited for its retry
  // when the run was cancelled) starts no tool and looks at nothing after its end.
  newGeneration();
  pendingRetries_ = {0, 0};
  awaitingList_ = 0;
  paused_ = 0;
  const std::chrono::milliseconds wait = host_.beginEnding(ending, engine);
  if (wait.count() <= 0) {
    host_.finishEnding(ending, engine);
    return;
  }
  pause(wait, [this, ending, engine] { host_.finishEnding(ending, engine); });
}

void RunFinish::operationSuccessFailure(int engine) {
  const Facts f = host_.facts();
  if (mLogOnce_ || !f.filesEnumerationDone || f.quotaExceeded || f.cancelled || f.maintenance || f.cutOff) return;
  if (counts_[0] > 10 || counts_[1] > 10) return;
  if (anyEngineActive()) return;
  if (host_.isOperationRunning(other(engine))) return;
  if (host_.nextChunkReady()) return;
  mLogOnce_ = true;
  const int grade = findOperationStatus(f.failureCount, f.successCount);
  host_.sendNotificationReports(
      operationStatusMessage(f.restore ? settings_.restoreOperation : settings_.backupOperation, grade));
}

}  // namespace run
