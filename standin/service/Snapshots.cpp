// The snapshot switch of classic accounts: while on, the list script shows the
// "BackUp_nightly.<n>_<transfer user>" folders at the root and reads from them.
#include "Escaping.h"
#include "Service.h"
#include "WebAccounts.h"
#include "WebState.h"

namespace standin {
namespace {

// "Y" on success; any reply holding "N" is a refusal, and one shorter than 6 characters means
// snapshots are not configured for the account.
Reply setSnapshots(Service& service, const Request& r, bool enable) {
  const auto f = splitByKeys(r.query, {"USER=", "&PASSWORD="});
  const auto account =
      f.isEmpty() ? std::nullopt : signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
  if (!account || account->isTav()) return Reply::text(QStringLiteral("NOT OK"));
  if (!service.web().snapshotsConfigured(account->login)) return Reply::text(QStringLiteral("N"));
  service.web().setSnapshotsEnabled(account->login, enable);
  return Reply::text(QStringLiteral("Y"));
}

}  // namespace

void registerSnapshots(Service& service) {
  service.routeWeb("GET", QStringLiteral("/cgi-bin/enable_snapshots"),
                   [&service](const Request& r) { return setSnapshots(service, r, true); });
  service.routeWeb("GET", QStringLiteral("/cgi-bin/disable_snapshots"),
                   [&service](const Request& r) { return setSnapshots(service, r, false); });
}

}  // namespace standin
