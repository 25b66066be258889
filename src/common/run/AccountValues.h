#pragma once
// The command values a run takes from its account and its files: the same for the main
// application's backup and restore runs and for the daemon's scheduled backup. Each program keeps
// its own account record; what the filler reads of it has the same names in all of them:
// executerPath, user, server, tav, defaultKey, tunnelPort, directPort and proxyArgument.
#include "common/run/EngineCommandLine.h"
#include "common/run/RunPaths.h"

#include <QString>

namespace run {

// `tunnel` is the program's wish to go through the local SSL tunnel (a TAV account never does);
// `macFolder` the Mac's remote folder with multiple-Mac backup on, else empty.
template <class Account>
CommandValues accountCommandValues(const Account& account, const RunPaths& paths, bool tunnel,
                                   const QString& macFolder = {}) {
  CommandValues v;
  v.tool = account.executerPath;
  v.user = account.user;
  v.server = account.server;
  v.tav = account.tav;
  v.defaultKey = account.defaultKey;
  v.tunnel = tunnel && !account.tav;
  v.tunnelPort = account.tunnelPort;
  v.directPort = account.directPort;
  v.multipleMac = !macFolder.isEmpty();
  v.destinationPath = macFolder;
  v.cancelFile = paths.cancelFile;
  v.proxyArgument = account.proxyArgument;
  v.tempFolder = paths.tempFolder;
  v.privateKeyFile = paths.privateKeyFile;
  return v;
}

}  // namespace run
