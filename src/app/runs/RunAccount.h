#pragma once
// The signed-in account as an interactive run's engines need it: the same for a backup and a
// restore.
#include <QString>

namespace session {
class Session;
}

namespace runs {

struct RunAccount {
  QString accountName;  // the brand's account name, for the session lines
  QString user;         // the transfer account name
  QString server;
  QString password;
  QString executerPath;
  bool tav = false;
  bool defaultKey = true;
  QString privateKey;  // TAV with a private key: the plain key, written to the run's "kvkey.txt"
  QString tunnelPort, directPort;
  QString proxyArgument;  // TAV
};

// The session's signed-in account: its names, password and tool, the brand's ports, and for a
// TAV account the proxy argument and, with a private key, the plain key.
RunAccount signedInRunAccount(session::Session& session);

}  // namespace runs
