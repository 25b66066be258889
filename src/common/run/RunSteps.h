#pragma once
// Small steps every run takes the same way, whichever program drives it and whether it backs up
// or restores.
#include <QtGlobal>

namespace run {

class EngineErrors;
class EnginePair;

// Reads the engine's (1 or 2) error file into the run's errors, with the way its process ended.
void readEngineErrorFile(EngineErrors& errors, EnginePair& engines, int engine);

// Seconds on the platform clock since `startedMs` (milliseconds since the epoch); 0 before the
// run's start (a negative mark).
double secondsSince(qint64 startedMs);

}  // namespace run
