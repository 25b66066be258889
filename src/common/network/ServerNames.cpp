#include "common/network/ServerNames.h"

#include "common/text/KVLocalizedString.h"

namespace servernames {
namespace {

QString mainWebHost() { return localizedString(QStringLiteral("DerivudMainWebHost")); }
QString webDAVHost() { return localizedString(QStringLiteral("DerivudWebDAVHost")); }
const QString kFirstNumberedWebHost = QStringLiteral("www1.derivud.test");
const QString kSecondNumberedWebHost = QStringLiteral("www2.derivud.test");
const QString kThirdNumberedWebHost = QStringLiteral("www3.derivud.test");
const QString kFourthNumberedWebHost = QStringLiteral("www4.derivud.test");
const QString kServer003 = QStringLiteral("server003.derivud.test");
const QString kServer004 = QStringLiteral("server004.derivud.test");

}  // namespace

Hosts mappedHosts(const QString& mainServerName) {
  if (mainServerName.isEmpty()) return {};
  // The main web host's WebDAV and quota requests go to their own hosts; the numbered web hosts
  // of the older servers answer both on their server's own host.
  if (mainServerName == mainWebHost()) return {webDAVHost(), kFirstNumberedWebHost};
  if (mainServerName == kThirdNumberedWebHost) return {kServer003, kServer003};
  if (mainServerName == kFourthNumberedWebHost) return {kServer004, kServer004};
  return {};
}

void getServername(const QString& mainServerName, QString& quotaServerName) {
  if (isVudizuvApplication()) return;
  const Hosts hosts = mappedHosts(mainServerName);
  if (!hosts.quota.isEmpty()) quotaServerName = hosts.quota;
}

QString getServername1(const QString& quotaServerName) {
  if (isVudizuvApplication() || quotaServerName.isEmpty()) return QString();
  if (quotaServerName == kFirstNumberedWebHost || quotaServerName == webDAVHost() ||
      quotaServerName == localizedString(QStringLiteral("DerivudCGIHost")))
    return mainWebHost();
  if (quotaServerName == kServer003) return kThirdNumberedWebHost;
  if (quotaServerName == kServer004) return kFourthNumberedWebHost;
  return QString();
}

QString listingHost(const QString& quotaServer) {
  if (isVudizuvApplication()) return quotaServer;
  // The first two numbered web hosts answer no listing scripts; the brand's WebDAV host lists
  // for them.
  if (quotaServer == kFirstNumberedWebHost || quotaServer == kSecondNumberedWebHost) return webDAVHost();
  return quotaServer;
}

QString quotaServerFromLookUp(const QString& quotaServerName) {
  if (!isVudizuvApplication() && quotaServerName == webDAVHost()) return kFirstNumberedWebHost;
  return quotaServerName;
}

}  // namespace servernames
