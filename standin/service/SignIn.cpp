// Sign-in and account set-up: account details (both brands), e-mail look-ups, user status and
// the TAV key configuration.
#include "Escaping.h"
#include "Service.h"

namespace standin {
namespace {

// The leading space lets callers join attributes with + and append them straight after an element
// name. The value is escaped here, so callers pass it raw.
QString attr(const char* name, const QString& value) {
  return QLatin1Char(' ') + QLatin1String(name) + QStringLiteral("=\"") + xmlEscape(value) + u'"';
}

// Takes attributes already built by attr(); nothing is escaped at this point.
QString accountXml(const QString& attributes) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><account") + attributes + QStringLiteral("/>");
}

// Checks the login, then builds the account element, whose attributes depend on the account type.
// Both brands' scripts share it; firstBrandScript merely turns on the windows_user refusal.
// Failures are also sent as account elements, with the cause in desc.
Reply accountDetails(Service& service, const Request& r, bool firstBrandScript) {
  const auto fields = splitByKeys(r.query, {"username=", "&password="});
  if (fields.isEmpty()) return Reply::text(accountXml(attr("message", "FAILURE") + attr("desc", "invalid request")));
  const QString user = decodeRaw(fields[0]);
  const QString password = decodeEscaped(fields[1]);
  const auto account = service.store().account(user);
  // This stands before the password check, so a Windows user gets windows_user whatever password
  // was sent. Through the other script the same account goes on to the password comparison.
  if (account && account->windowsUser && firstBrandScript)
    return Reply::text(accountXml(attr("message", "FAILURE") + attr("desc", "windows_user")));
  // An unknown account and a wrong password get the same reply. After this line the account can be
  // dereferenced.
  if (!account || account->password != password)
    return Reply::text(accountXml(attr("message", "FAILURE") + attr("desc", "passwords do not match")));

  const Service::Options& o = service.options();
  const Account& a = *account;
  // A host set on the account wins over the service-wide option; an empty one means "use the
  // option".
  const QString main = a.mainHost.isEmpty() ? o.mainHost : a.mainHost;
  const QString transfer = a.transferHost.isEmpty() ? o.transferHost : a.transferHost;
  QString x = attr("message", "SUCCESS") + attr("accstat", a.state) + attr("acctype", a.type);
  if (a.isTav()) {
    x += attr("quota", QString::number(a.quota)) + attr("cnfgstat", a.configured ? "SET" : "NOTSET") +
         attr("enctype", a.enctype) + attr("tavsrvrip", transfer) +
         attr("tavwebsrvr", a.quotaHost.isEmpty() ? o.tavWebHost : a.quotaHost) + attr("jspsrvr", main);
  } else {
    // The type decides both the quota unit and whether the mapped user is sent. For the other
    // types the quota is divided by 1024, so 10737418240 goes out as 10485760.
    const bool mapped = a.type == QLatin1String("VUDIZUV");
    // KVWIN quotas are sent in KiB; the client multiplies them back.
    x += attr("quota", QString::number(mapped ? a.quota : a.quota / 1024));
    if (mapped)
      x += attr("mappeduser", a.effectiveTransferUser()) + attr("mappedpassword", a.effectiveTransferPassword());
    // server5 takes the first host that is set: the account's webdavHost, then its quotaHost, then
    // the option's quotaHost.
    x += attr("server1", main) + attr("server2", transfer) +
         attr("server5", a.webdavHost.isEmpty() ? (a.quotaHost.isEmpty() ? o.quotaHost : a.quotaHost) : a.webdavHost);
  }
  x += attr("plan", a.plan);
  return Reply::text(accountXml(x));
}

// A missing key and an empty value both come back as an empty array, so callers cannot tell them
// apart.
QByteArray queryValue(const QByteArray& query, const QByteArray& key) {
  const auto fields = splitByKeys(query, {key});
  return fields.isEmpty() ? QByteArray() : fields[0];
}

// Walks through all accounts, which the store reads from disk on each call. The brand must match
// exactly, the address in any letter case. Logins come out in the store's order, sorted by folder
// name.
QStringList loginsWithEmail(Service& service, const QString& brand, const QString& email) {
  QStringList out;
  for (const Account& a : service.store().accounts())
    if (a.brand == brand && a.emails.contains(email, Qt::CaseInsensitive)) out.append(a.login);
  return out;
}

}  // namespace

void registerSignIn(Service& service) {
  service.routeWeb("GET", "/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi",
                   [&service](const Request& r) { return accountDetails(service, r, true); });
  service.routeWeb("GET", "/cgi-bin/get_kvwin_tav_details_xml_ip.cgi",
                   [&service](const Request& r) { return accountDetails(service, r, false); });

  // Several accounts may share an address here: their logins are sent in one line, separated by
  // spaces.
  service.routeWeb("GET", "/cgi-bin/vudizuve_get_email_kvsync_user.cgi", [&service](const Request& r) {
    const QStringList logins =
        loginsWithEmail(service, QStringLiteral("vudizuv"), decodeRaw(queryValue(r.query, "email=")));
    return Reply::text(logins.isEmpty() ? QStringLiteral("Not found") : logins.join(u' '));
  });
  service.routeWeb("GET", "/cgi-bin/get_email_user", [&service](const Request& r) {
    const QStringList logins =
        loginsWithEmail(service, QStringLiteral("derivud"), decodeRaw(queryValue(r.query, "email=")));
    // Unlike the look-up above, this one answers with a single login, so several matches are
    // refused. With no match, value(0) yields an empty string and the reply is empty.
    if (logins.size() > 1) return Reply::text(QStringLiteral("too many rows"));
    return Reply::text(logins.value(0));
  });

  service.routeWeb("GET", "/cgi-bin/get_user_status", [&service](const Request& r) {
    const QString user = decodeRaw(queryValue(r.query, "user="));
    // The name is tried as a transfer user first and as a login second, so if it fits two
    // accounts, the one with that transfer user answers.
    auto account = service.store().accountByTransferUser(user);
    if (!account) account = service.store().account(user);
    if (!account) return Reply::text(QStringLiteral("NOUSER"));
    const QDateTime created = account->created.toUTC();
    return Reply::text(QStringLiteral("OK ") + created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                       QStringLiteral(" Individual"));
  });

  // Sets the encryption type and key of a TAV account. Nothing is stored or recorded until the
  // request, the password, the type and the earlier configuration have all been checked.
  service.routeWeb("POST", "/tav/configureAccount", [&service](const Request& r) {
    const auto fields = splitByKeys(r.body, {"uid=", "&pwd=", "&enctype="});
    if (fields.isEmpty()) return Reply::text(QStringLiteral("INVALID REQUEST"));
    const QString uid = decodeRaw(fields[0]);
    const QString pwd = decodeEscaped(fields[1]);
    QString enctype = QString::fromUtf8(fields[2]);
    QString key;
    // The key is optional and therefore not among the split keys: when sent, it is still attached
    // to the enctype field. For "private&pvtkey=abc", the type is the part before the mark and the
    // key starts 8 characters after it, at "abc".
    const qsizetype keyAt = fields[2].indexOf("&pvtkey=");
    if (keyAt >= 0) {
      enctype = QString::fromUtf8(fields[2].left(keyAt));
      key = decodeEscaped(fields[2].mid(keyAt + 8));
    }
    // Folded to upper case before the comparisons below and before it is stored, so "private" and
    // "PRIVATE" count as the same type.
    enctype = enctype.toUpper();
    auto account = service.store().account(uid);
    if (!account || !account->isTav() || account->password != pwd)
      return Reply::text(QStringLiteral("INVALID USER OR PASSWORD"));
    // PRIVATE needs a key, and no type besides these two is accepted.
    if ((enctype != QLatin1String("DEFAULT") && enctype != QLatin1String("PRIVATE")) ||
        (enctype == QLatin1String("PRIVATE") && key.isEmpty()))
      return Reply::text(QStringLiteral("INVALID REQUEST"));
    // Once configured, type and key are fixed. Sending the same pair again passes and gets the
    // success reply, so a client can repeat the call.
    if (account->configured && (account->enctype != enctype || account->privateKey != key))
      return Reply::text(QStringLiteral("ACCOUNT ALREADY CONFIGURED"));
    account->configured = true;
    account->enctype = enctype;
    account->privateKey = key;
    service.store().updateAccount(*account);
    service.recordEvent(QStringLiteral("configure"),
                        {{"uid", uid}, {"enctype", enctype}, {"userAgent", QString::fromUtf8(r.header("user-agent"))}});
    return Reply::text(QStringLiteral("YOUR ACCOUNT IS CONFIGURED SUCCESSFULLY"));
  });
}

}  // namespace standin
