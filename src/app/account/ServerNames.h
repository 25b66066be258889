#pragma once
// The second brand's server-name mapping: an account's main web host decides which WebDAV host and
// which quota host the session uses. The first brand has no mapping.
#include <QString>

class SessionAccount;

namespace servernames {

struct Hosts {
  QString webDAV;
  QString quota;
};

// The hosts the second brand's `mainServerName` maps to; empty hosts for a name without a
// mapping (the session keeps its own).
Hosts mappedHosts(const QString& mainServerName);

// Sets the session's WebDAV and quota hosts by the mapping of the brand (second brand only); a
// name without a mapping leaves both unchanged.
void getServername(const QString& mainServerName, SessionAccount& account);

}  // namespace servernames
