/*
 * Chooses the ordered argument list for an engine start of a scheduled run. Four constant tables
 * hold the order, mixing fixed options with placeholders such as kErr, kSrc and kDest, and
 * scheduledTable picks one by account kind, key and start. The tables are compile-time constants
 * with static storage, so they outlive every call that hands one on. Order matters as much as
 * content: each table opens with the tool and closes with "/" and then the destination.
 */
#include "daemon/engines/ScheduledCommandLine.h"

namespace engines {

namespace {

using run::Argument;
using run::literalArgument;
using namespace run::arguments;  // the tables' vocabulary

// Every line names the daemon's own cancel file: a line without one would stop on the main
// application's, which that program raises at the end of each of its runs.

constexpr Argument kClassic[] = {kTool,
                                 literalArgument("--relative"),
                                 literalArgument("-z"),
                                 literalArgument("--compress"),
                                 literalArgument("-v"),
                                 literalArgument("-t"),
                                 literalArgument("--inplace"),
                                 literalArgument("--bwlimit=32765"),
                                 literalArgument("--timeout=900"),
                                 kPort,
                                 kErr,
                                 literalArgument("--progress"),
                                 literalArgument("--block-size=30720"),
                                 kSrc,
                                 kCancel,
                                 literalArgument("/"),
                                 kBareDest};
// A restart's destination always ends in "/" (DEST: the module, "/", and the Mac's folder and "/").
constexpr Argument kClassicRestart[] = {kTool,
                                        literalArgument("--relative"),
                                        literalArgument("-z"),
                                        literalArgument("--compress"),
                                        literalArgument("-v"),
                                        literalArgument("-t"),
                                        literalArgument("--inplace"),
                                        literalArgument("--bwlimit=32765"),
                                        literalArgument("--timeout=900"),
                                        kPort,
                                        kErr,
                                        literalArgument("--progress"),
                                        literalArgument("--block-size=30720"),
                                        kSrc,
                                        kCancel,
                                        literalArgument("/"),
                                        kDest};
// One table serves first start and restart, so a TAV destination has the kDest form from the
// beginning. Bandwidth and proxy come in through the kBw and kProxy placeholders, where the
// classic tables carry a literal --bwlimit and no proxy.
constexpr Argument kTavDefaultKey[] = {kTool,
                                       literalArgument("--relative"),
                                       literalArgument("--add-progress"),
                                       literalArgument("--xml-output"),
                                       literalArgument("--timeout=900"),
                                       kErr,
                                       kTemp,
                                       kTavPort,
                                       kBw,
                                       kProxy,
                                       kCancel,
                                       kSrc,
                                       literalArgument("/"),
                                       kDest};
// The table above with one element more, kKey between kProxy and kCancel. The shared elements are
// written out in both, so a change to one of them has to be made twice or the two kinds of account
// drift apart.
constexpr Argument kTavPrivateKey[] = {kTool,
                                       literalArgument("--relative"),
                                       literalArgument("--add-progress"),
                                       literalArgument("--xml-output"),
                                       literalArgument("--timeout=900"),
                                       kErr,
                                       kTemp,
                                       kTavPort,
                                       kBw,
                                       kProxy,
                                       kKey,
                                       kCancel,
                                       kSrc,
                                       literalArgument("/"),
                                       kDest};

}  // namespace

// The direction has no name because it is not looked at: any direction gets a backup table.
run::CommandTable scheduledTable(bool tav, bool defaultKey, run::Direction, run::Start start) {
  // Start plays no part for TAV, and defaultKey none for classic. For example (true, false, ...,
  // First) and (true, false, ..., a restart) both give kTavPrivateKey.
  if (tav) return defaultKey ? run::CommandTable(kTavDefaultKey) : run::CommandTable(kTavPrivateKey);
  // Every start other than First takes the restart table. The two classic tables differ in their
  // last element alone, kBareDest against kDest.
  return start == run::Start::First ? run::CommandTable(kClassic) : run::CommandTable(kClassicRestart);
}

}  // namespace engines
