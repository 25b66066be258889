/*
 * Passes an engine's error file and termination status to the run's error collector, and turns a
 * start mark into elapsed seconds.
 */
#include "common/run/RunSteps.h"

#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "platform/Clock.h"

namespace run {

void readEngineErrorFile(EngineErrors& errors, EnginePair& engines, int engine) {
  const int n = engine == 1 ? 1 : 2;
  errors.parseErrorFileForEngine(n, engines.settings().paths.engine(n).errorFile,
                                 engines.engine(n).terminationStatus());
}

double secondsSince(qint64 startedMs) {
  // Dividing as double keeps the fraction: a mark 1,500 ms old gives 1.5.
  return startedMs < 0 ? 0 : double(platform::Clock::currentMSecsSinceEpoch() - startedMs) / 1000.0;
}

}  // namespace run
