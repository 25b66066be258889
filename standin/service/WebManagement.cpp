// Web management: per account and host name a queue of request documents. The check script
// answers "Yes" (with the session cookie) while something is queued, else "No"; the command
// script hands out the oldest request, and ends the session when none is left; the reply script
// stores the decoded reply under its request id.
// Refusals use the agent's error rows: "Invalid password", "Unknown user", "Account cancelled",
// "Web management disabled for this host", "Session expired" (a stale cookie) and, as the fault
// "unavailable", "Service temporarily unavailable".
#include "Escaping.h"
#include "Service.h"
#include "WebAccounts.h"
#include "WebState.h"

namespace standin {
namespace {

const QString kNoRequest = QStringLiteral("No service request from webmanager");

struct Caller {
  std::optional<Account> account;
  QString host;
  QString refusal;  // set when the caller is refused
};

// username, password and hostname escaped like keys (a value without "%" decodes to itself);
// W2 and W3 also check the cookie.
Caller identify(Service& service, const QList<QByteArray>& f, const Request& r, bool checkCookie) {
  Caller c;
  if (f.size() < 3) {
    c.refusal = QStringLiteral("Unknown user");
    return c;
  }
  c.account = service.store().account(decodeEscaped(f[0]));
  c.host = decodeEscaped(f[2]);
  if (!c.account)
    c.refusal = QStringLiteral("Unknown user");
  else if (c.account->password != decodeEscaped(f[1]))
    c.refusal = QStringLiteral("Invalid password");
  else if (c.account->state == QLatin1String("C"))
    c.refusal = QStringLiteral("Account cancelled");
  else if (!service.web().webManagementEnabled(c.account->login, c.host))
    c.refusal = QStringLiteral("Web management disabled for this host");
  else if (checkCookie) {
    // A request without a cookie is served (the agent starts its loop without one); a cookie
    // other than the session's is stale.
    const QByteArray cookies = r.header("cookie");
    const qsizetype at = cookies.indexOf("CGISESSID=");
    if (at >= 0) {
      QByteArray id = cookies.mid(at + 10);
      id = id.left(id.indexOf(';') < 0 ? id.size() : id.indexOf(';')).trimmed();
      if (QString::fromLatin1(id) != service.web().session(c.account->login, c.host))
        c.refusal = QStringLiteral("Session expired");
    }
  }
  return c;
}

Reply check(Service& service, const Request& r) {
  const Caller c = identify(service, splitByKeys(r.query, {"username=", "&password=", "&hostname="}), r, false);
  if (!c.refusal.isEmpty()) return Reply::text(c.refusal);
  if (service.web().queued(c.account->login, c.host).isEmpty()) return Reply::text(QStringLiteral("No"));
  Reply reply = Reply::text(QStringLiteral("Yes"));
  QString session = service.web().session(c.account->login, c.host);
  if (session.isEmpty()) session = service.web().openSession(c.account->login, c.host);
  reply.headers.append({"Set-Cookie", "CGISESSID=" + session.toLatin1() + "; path=/"});
  return reply;
}

Reply command(Service& service, const Request& r) {
  const Caller c = identify(service, splitByKeys(r.query, {"username=", "&password=", "&hostname="}), r, true);
  if (!c.refusal.isEmpty()) return Reply::text(c.refusal);
  const auto request = service.web().takeRequest(c.account->login, c.host);
  if (!request) {
    service.web().endSession(c.account->login, c.host);
    return Reply::text(kNoRequest);
  }
  Reply reply = Reply::text(request->document);
  reply.contentType = "text/xml; charset=utf-8";
  return reply;
}

Reply reply(Service& service, const Request& r) {
  const auto f = splitByKeys(r.body, {"username=", "&password=", "&hostname=", "&xmldata="}, false);
  const Caller c = identify(service, f, r, true);
  if (!c.refusal.isEmpty()) return Reply::text(c.refusal);
  const QString xmldata = decodeEscaped(f[3]);
  const QString id = service.web().storeReply(c.account->login, c.host, xmldata);
  service.recordEvent(QStringLiteral("wm-reply"),
                      {{"login", c.account->login}, {"host", c.host}, {"requestId", id}, {"xmldata", xmldata}});
  return Reply::text(QStringLiteral("Success"));
}

}  // namespace

void registerWebManagement(Service& service) {
  service.routeWeb("GET", QStringLiteral("/cgi-bin/wm_check.cgi"),
                   [&service](const Request& r) { return check(service, r); });
  service.routeWeb("GET", QStringLiteral("/cgi-bin/wm_command.cgi"),
                   [&service](const Request& r) { return command(service, r); });
  service.routeWeb("POST", QStringLiteral("/cgi-bin/wm_reply.cgi"),
                   [&service](const Request& r) { return reply(service, r); });
}

}  // namespace standin
