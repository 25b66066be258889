/*
 * Answers the questions of a run's end by forwarding each to the object that holds the state:
 * engines and chunk counts to the engine pair, retry flags to the error object, labels and file
 * lists to the progress.
 */
#include "common/run/RunFinishLookups.h"

#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunProgress.h"

namespace run {

bool RunFinishLookups::isEngineRunning(int engine) { return engines_.engine(engine).isRunning(); }
bool RunFinishLookups::isOperationRunning(int engine) { return engines_.engine(engine).IsOperationIsRunning(); }
bool RunFinishLookups::isEndPending(int engine) { return engines_.engine(engine).isEndPending(); }
bool RunFinishLookups::retryFlag(int engine) { return errors_.retryFlag(engine); }
void RunFinishLookups::setRetryFlag(int engine, bool on) { errors_.setRetryFlag(engine, on); }
bool RunFinishLookups::retryLabelShown(int engine) { return progress_.display().showsRetry(engine); }
int RunFinishLookups::chunksWritten() { return engines_.mBackupsetFileCount.load(); }
int RunFinishLookups::chunkOnTheFly() { return engines_.mBackupsetCountOnTheFly; }
bool RunFinishLookups::nextChunkReady() { return engines_.IsContinueBackupOrRestoreForEngineRequire(1); }
// Set from the list's size rather than added up, so taking it at each hand-off and again at the
// finish counts no file twice.
void RunFinishLookups::takeInSyncCount() { mFileInSyncCount = int(progress_.syncFileList().size()); }

void RunFinishLookups::finishStarted() {
  takeInSyncCount();
  updateUIforSyncFiles();
  progress_.fileList(1).clear();
  progress_.fileList(2).clear();
}

}  // namespace run
