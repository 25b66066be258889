#pragma once
// The second brand's fixed host-name pairs. An account's main web host decides which WebDAV host
// and which quota host its requests use; the quota hosts map back to their main web hosts. The
// first brand has no pairs.
#include <QString>

namespace servernames {

struct Hosts {
  QString webDAV;
  QString quota;
};

// The hosts the second brand's `mainServerName` maps to; empty hosts for a name without a
// mapping (the caller keeps its own).
Hosts mappedHosts(const QString& mainServerName);

// The daemon's form: under the second brand, a mapped main web host puts its quota host into
// `quotaServerName`; any other name (and the first brand) leaves it as it is.
void getServername(const QString& mainServerName, QString& quotaServerName);

// The main web host of one of the second brand's quota hosts; a null string for any other name
// and under the first brand.
QString getServername1(const QString& quotaServerName);

// A quota host the account look-up named: the second brand's WebDAV host answers no quota
// requests, so it gives way to the brand's first numbered web host.
QString quotaServerFromLookUp(const QString& quotaServerName);

// The host that lists an account, for the main application's list script and the daemon's
// server-listing scripts alike: the account's quota server (its "Server Address"), except that
// under the second brand its first two numbered web hosts give way to the brand's WebDAV host.
QString listingHost(const QString& quotaServer);

}  // namespace servernames
