#include "app/account/ServerNames.h"

#include "app/main/SessionAccount.h"
#include "common/text/KVLocalizedString.h"

namespace servernames {

Hosts mappedHosts(const QString& mainServerName) {
  if (mainServerName.isEmpty()) return {};
  // The main web host's WebDAV and quota requests go to their own hosts; the numbered web hosts
  // of the older servers answer both on their server's own host.
  if (mainServerName == KVLocalizedString(QStringLiteral("DerivudMainWebHost")))
    return {KVLocalizedString(QStringLiteral("DerivudWebDAVHost")), QStringLiteral("www1.derivud.test")};
  if (mainServerName == QLatin1String("www3.derivud.test"))
    return {QStringLiteral("server003.derivud.test"), QStringLiteral("server003.derivud.test")};
  if (mainServerName == QLatin1String("www4.derivud.test"))
    return {QStringLiteral("server004.derivud.test"), QStringLiteral("server004.derivud.test")};
  return {};
}

void getServername(const QString& mainServerName, SessionAccount& account) {
  if (isVudizuvApplication()) return;
  const Hosts hosts = mappedHosts(mainServerName);
  if (hosts.webDAV.isEmpty()) return;
  account.setWebDAVServerName(hosts.webDAV);
  account.setCurrentQuotaServer(hosts.quota);
}

}  // namespace servernames
