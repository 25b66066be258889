#include "daemon/engines/ScheduledCommandLine.h"

namespace engines {

namespace {

using run::Argument;
using run::Symbol;

constexpr Argument L(const char* text) { return {Symbol::Literal, text}; }
constexpr Argument S(Symbol symbol) { return {symbol, nullptr}; }

constexpr Argument kTool = S(Symbol::Tool), kPort = S(Symbol::Port), kErr = S(Symbol::Err),
                   kSrc = S(Symbol::Src), kCancel = S(Symbol::Cancel), kBw = S(Symbol::Bw),
                   kProxy = S(Symbol::Proxy), kTemp = S(Symbol::Temp), kKey = S(Symbol::Key),
                   kTavPort = S(Symbol::TavPort), kDest = S(Symbol::Dest), kBareDest = S(Symbol::BareDest);

constexpr Argument kClassic[] = {
    kTool, L("--relative"), L("-z"), L("--compress"), L("-v"), L("-t"), L("--inplace"), L("--bwlimit=32765"),
    L("--timeout=900"), kPort, kErr, L("--progress"), L("--block-size=30720"), kSrc, L("/"), kBareDest};
// A restart's destination always ends in "/" (DEST: the module, "/", and the Mac's folder and "/").
constexpr Argument kClassicRestart[] = {
    kTool, L("--relative"), L("-z"), L("--compress"), L("-v"), L("-t"), L("--inplace"), L("--bwlimit=32765"),
    L("--timeout=900"), kPort, kErr, L("--progress"), L("--block-size=30720"), kSrc, L("/"), kDest};
constexpr Argument kTavDefaultKey[] = {
    kTool, L("--relative"), L("--add-progress"), L("--xml-output"), L("--timeout=900"), kErr, kTemp, kTavPort,
    kBw, kProxy, kCancel, kSrc, L("/"), kDest};
constexpr Argument kTavPrivateKey[] = {
    kTool, L("--relative"), L("--add-progress"), L("--xml-output"), L("--timeout=900"), kErr, kTemp, kTavPort,
    kBw, kProxy, kKey, kCancel, kSrc, L("/"), kDest};

}  // namespace

run::CommandTable scheduledTable(bool tav, bool defaultKey, run::Direction, run::Start start) {
  if (tav) return defaultKey ? run::CommandTable(kTavDefaultKey) : run::CommandTable(kTavPrivateKey);
  return start == run::Start::First ? run::CommandTable(kClassic) : run::CommandTable(kClassicRestart);
}

}  // namespace engines
