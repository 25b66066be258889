#pragma once
// The part of a run's end (run::RunFinish::Host) that only reads the run core's own parts: the
// engines' states, their retry flags and labels, the chunk queue and the in-sync count. It is the
// same for every program, so each program's ending derives from this and answers only what is its
// own (the facts, the endings, the session lines, the stops and starts).
//
// Main thread only.
#include "common/run/RunFinish.h"

namespace run {

class EngineErrors;
class EnginePair;
class RunProgress;

class RunFinishLookups : public RunFinish::Host {
 public:
  RunFinishLookups(EnginePair& engines, RunProgress& progress, EngineErrors& errors)
      : engines_(engines), progress_(progress), errors_(errors) {}

  bool isEngineRunning(int engine) final;
  bool isOperationRunning(int engine) final;
  bool isEndPending(int engine) final;
  bool retryFlag(int engine) final;
  void setRetryFlag(int engine, bool on) final;
  bool retryLabelShown(int engine) final;
  int chunksWritten() final;
  int chunkOnTheFly() final;
  bool nextChunkReady() final;
  // The in-sync count is taken from the run's in-sync list.
  void takeInSyncCount() final;
  // The finish: the in-sync count, the display and the finished lists of both engines.
  void finishStarted() final;

 protected:
  // Files found already in sync, as of the last hand-off or the finish.
  int mFileInSyncCount = 0;

 private:
  EnginePair& engines_;
  RunProgress& progress_;
  EngineErrors& errors_;
};

}  // namespace run
