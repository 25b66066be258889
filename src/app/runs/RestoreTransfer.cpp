/*
 * Takes the restore engines' output and error text into one run's progress and error records, and
 * passes what those records ask for on to the run or to the hooks. startRun comes first, as it
 * clears what an earlier restore left; then updateProgress and getError file each text under the
 * number of its engine, while a one-second clock adds the elapsed time.
 */
#include "app/runs/RestoreTransfer.h"

#include "app/runs/RunEndingHooks.h"
#include "platform/Clock.h"

namespace runs {

RestoreTransfer::RestoreTransfer(InteractiveRestoreRun& run, RunEndingHooks& hooks)
    : run_(run), hooks_(hooks), errors_(*this, {}) {
  QObject::connect(&elapsedClock_, &platform::ClockTimer::timeout, [this] { elapsedTick(); });
}

void RestoreTransfer::startRun(const InteractiveRestoreRun::Account& account) {
  progress_.resetForRun(true);
  errors_.settings().tav = account.tav;
  errors_.settings().executorPath = account.executerPath;
  errors_.settings().accountName = account.accountName;
  errors_.mIsBackupCancel = false;
  errors_.mAccountUnderMaintananceErrFlag = false;
  errors_.mIsErrorInTransferFlag = false;
  startedMs_ = platform::Clock::currentMSecsSinceEpoch();
  elapsedClock_.start(1000, true);
}

void RestoreTransfer::elapsedTick() {
  // The clock ends itself at the first tick after the run, even if nobody called stopElapsedClock.
  if (!run_.isRestoreRunning()) {
    elapsedClock_.stop();
    return;
  }
  // Only the engines' time counts: not the list's writing before them, nor a wait for a retry.
  if (!run_.engines().engine(1).isRunning() && !run_.engines().engine(2).isRunning()) return;
  // One tick of 1000 ms adds 1.0 second, so this value and the interval in startRun must change
  // together.
  progress_.updateBackupRestoreScreenTime(1.0);
  hooks_.showProgress(progress_.display());
}

void RestoreTransfer::updateProgress(const QString& text, VudizuvProcessLib* runner) {
  if (text.isEmpty()) return;
  progress_.parseOutput(text, run_.engines().engineNumber(runner));
  hooks_.showProgress(progress_.display());
}

void RestoreTransfer::getError(const QString& text, VudizuvProcessLib* runner) {
  // Empty text is passed on here, and runner must not be null: its termination status is read.
  errors_.getError(text, run_.engines().engineNumber(runner), runner->terminationStatus());
}

void RestoreTransfer::setFilesEnumerationDone() {
  // RunEnding::cancelBackupProcess sets mIsBackupCancel before it calls here; in the other order
  // the run would get the old value.
  run_.setBackupCancel(errors_.mIsBackupCancel);
  run_.setUnderMaintenance(errors_.mAccountUnderMaintananceErrFlag);
  run_.setFilesEnumerationDone(true);
}

void RestoreTransfer::parseErrorFileforEngine(int engine) {
  // Any number but 1 means engine 2.
  const int n = engine == 1 ? 1 : 2;
  errors_.parseErrorFileforEngine(n, run_.engines().settings().paths.engine(n).errorFile,
                                  run_.engines().engine(n).terminationStatus());
}

double RestoreTransfer::secondsSinceStart() {
  // Gives 0 before the first startRun; a start at 10000 ms read at 12500 ms gives 2.5. Waits for a
  // retry count here, unlike in elapsedTick.
  return startedMs_ < 0 ? 0 : double(platform::Clock::currentMSecsSinceEpoch() - startedMs_) / 1000.0;
}

void RestoreTransfer::sessionLine(const QString& line) { run_.sessionLine(line); }
void RestoreTransfer::operationMessage(const QString& line) { run_.operationMessage(line); }
void RestoreTransfer::trace(const QString& line, bool) { hooks_.trace(line); }
void RestoreTransfer::closeBackupProgressWindow() { hooks_.closeBackupProgressWindow(); }
void RestoreTransfer::stopEngines() { hooks_.stopEngines(); }
void RestoreTransfer::cleanUpSection() { hooks_.cleanUpSection(); }

void RestoreTransfer::accountEnded() {
  hooks_.resetRetries();
  run_.setRestoreRunning(false);
}

}  // namespace runs
