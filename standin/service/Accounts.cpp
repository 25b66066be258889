// Account scripts outside the sign-in: the account status, the first brand's classic mapping,
// the installation count and the version check.
#include "Escaping.h"
#include "Service.h"
#include "WebAccounts.h"
#include "WebState.h"

#include <QVersionNumber>

namespace standin {
namespace {

Reply accountStatus(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"user=", "&password="});
  // A query that does not split and a failed sign-in both end as an empty optional, so the caller
  // gets the same text for either.
  const auto account =
      f.isEmpty() ? std::nullopt : signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
  if (!account) return Reply::text(QStringLiteral("Invalid user or password"));
  if (account->state == QLatin1String("E")) return Reply::text(QStringLiteral("Expired"));
  if (account->state == QLatin1String("C")) return Reply::text(QStringLiteral("Cancelled"));
  if (account->state == QLatin1String("M")) return Reply::text(QStringLiteral("Maintenance"));
  // Any state other than E, C or M reports Active, so a new state needs its own test above this
  // line.
  return Reply::text(QStringLiteral("Active"));
}

// "derivud:<transfer login>:<transfer password>:<total quota bytes>:<plan>" for a first-brand
// classic account; "windows_user" for an account of the Windows client.
Reply classicMapping(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"user=", "&pass="});
  const auto account =
      f.isEmpty() ? std::nullopt : signIn(service.store(), decodeCredential(f[0]), decodeCredential(f[1]));
  if (!account) return Reply::text(QStringLiteral("Invalid user or password"));
  // Tested before isTav, so an account with both properties answers windows_user. The state is not
  // looked at here, so one that accountStatus calls Expired can still receive its mapping line.
  if (account->windowsUser) return Reply::text(QStringLiteral("windows_user"));
  if (account->isTav()) return Reply::text(QStringLiteral("Invalid account"));
  return Reply::text(QStringLiteral("derivud:%1:%2:%3:%4")
                         .arg(account->effectiveTransferUser(), account->effectiveTransferPassword())
                         .arg(account->quota)
                         .arg(account->plan));
}

Reply installCount(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"app="});
  // The event is recorded even when the query does not split, with an empty string for app, so the
  // installation is still counted.
  service.recordEvent(QStringLiteral("install"), {{"app", f.isEmpty() ? QString() : decodeRaw(f[0])}});
  return Reply::text(QStringLiteral("OK"));
}

// "Y" when the latest version (set by the control API) is newer than the one asked about.
Reply versionCheck(Service& service, const Request& r) {
  const auto f = splitByKeys(r.query, {"appln=", "&version="});
  const QString latest = service.web().latestVersion();
  // Returns before recordEvent, so a query that does not split, or one made while no latest
  // version is set, answers N and leaves no event.
  if (f.isEmpty() || latest.isEmpty()) return Reply::text(QStringLiteral("N"));
  service.recordEvent(QStringLiteral("version-check"), {{"appln", decodeRaw(f[0])}, {"version", decodeRaw(f[1])}});
  // Segments are compared as numbers, so 1.10 is newer than 1.9, where a text comparison would say
  // otherwise. Equal versions give N. Text with no leading number parses as an empty version,
  // which is older than 1.9.
  const bool newer = QVersionNumber::fromString(latest) > QVersionNumber::fromString(decodeRaw(f[1]));
  return Reply::text(newer ? QStringLiteral("Y") : QStringLiteral("N"));
}

}  // namespace

// The handlers hold service by reference, so it must outlive the routes registered here.
void registerAccounts(Service& service) {
  service.routeWeb("GET", QStringLiteral("/cgi-bin/get_account_status"),
                   [&service](const Request& r) { return accountStatus(service, r); });
  service.routeWeb("GET", QStringLiteral("/cgi-bin/vudizuve_get_derivud_and_vudizuv_new"),
                   [&service](const Request& r) { return classicMapping(service, r); });
  service.routeWeb("GET", QStringLiteral("/cgi-bin/setup_install.cgi"),
                   [&service](const Request& r) { return installCount(service, r); });
  service.routeWeb("GET", QStringLiteral("/cgi-bin/check_version_upgrades_kvwin_new.cgi"),
                   [&service](const Request& r) { return versionCheck(service, r); });
}

}  // namespace standin
