// The classic quota script: "<total KB>:<used KB>". Current files and versions count; the server
// listing files do not.
#include "Escaping.h"
#include "Service.h"
#include "WebAccounts.h"

namespace standin {

void registerQuota(Service& service) {
  service.routeWeb("GET", QStringLiteral("/cgi-bin/recalculate_mac.cgi"), [&service](const Request& r) {
    const auto f = splitByKeys(r.query, {"USER=", "&PASSWD="});
    const auto account =
        f.isEmpty() ? std::nullopt : signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
    if (!account) return Reply::text(QStringLiteral("Invalid account."));
    return Reply::text(
        QStringLiteral("%1:%2").arg(account->quota / 1024).arg(service.store().usedBytes(account->login) / 1024));
  });
}

}  // namespace standin
