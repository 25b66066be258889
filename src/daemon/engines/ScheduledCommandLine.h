#pragma once
// The argument tables of the daemon's scheduled runs (the run core fills them, EnginePair starts
// the engines with them).
//
// Classic: one table of 17 elements for the first start and for every restart, naming the
// daemon's own cancel file ("--chk-cancel=", before the "/" and the destination); the live
// bandwidth limit reaches the tool through the throttle file it is configured with. The first
// start's destination is the bare module ("user@host::derivud", with the Mac's folder after a
// "/"), a restart's ends in "/".
// TAV: 14 elements with the service's key, 15 with the account's own ("--pvt-key=" before
// "--chk-cancel="); "--temp=" is the account's folder; first start and restart alike.
#include "common/run/EngineCommandLine.h"

namespace engines {

run::CommandTable scheduledTable(bool tav, bool defaultKey, run::Direction direction, run::Start start);

}  // namespace engines
