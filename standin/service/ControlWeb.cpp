// Control calls for the web scripts: the latest client version, the snapshot switch, the
// sub-account root, web management (hosts switched off, queued requests, replies received) and
// the seeding of generated files and of local trees.
#include "Control.h"
#include "Escaping.h"
#include "Service.h"
#include "WebState.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>

#include <functional>

namespace standin {
namespace {

// <REQUEST><COMMAND>word</COMMAND><PARAM>p</PARAM>...</REQUEST> from {command, params}.
QString requestDocument(const QJsonObject& o) {
  QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><REQUEST>");
  doc += QStringLiteral("<COMMAND>") + xmlEscape(o.value("command").toString()) + QStringLiteral("</COMMAND>");
  for (const QJsonValue& p : o.value("params").toArray())
    doc += QStringLiteral("<PARAM>") + xmlEscape(p.toString()) + QStringLiteral("</PARAM>");
  return doc + QStringLiteral("</REQUEST>");
}

// A seeding for an existing account: what it wrote and how long it took; -1 written is a refusal.
Reply timedSeeding(Store& store, const QJsonObject& o, const std::function<qint64(const QString& login)>& seed) {
  const QString login = o.value("login").toString();
  if (!store.account(login)) return failJson(QStringLiteral("no such account"));
  QElapsedTimer timer;
  timer.start();
  const qint64 written = seed(login);
  if (written < 0) return failJson(QStringLiteral("invalid path"));
  return okJson({{"written", double(written)}, {"milliseconds", double(timer.elapsed())}});
}

QJsonArray requestsJson(const QList<WebState::WmRequest>& requests) {
  QJsonArray out;
  for (const auto& r : requests) out.append(QJsonObject{{"requestId", r.id}, {"document", r.document}});
  return out;
}

}  // namespace

void registerWebControl(Service& service) {
  auto route = [&service](const QByteArray& method, const char* path, Handler handler) {
    service.route(Listener::Control, method, QString::fromLatin1(path), std::move(handler));
  };
  Store& store = service.store();
  WebState& web = service.web();

  // {latest}: the version the version check compares with ("" answers "N" to every check).
  route("POST", "/control/version", [&web](const Request& r) {
    web.setLatestVersion(r.json().value("latest").toString());
    return okJson();
  });

  // {login, enabled?, configured?}
  route("POST", "/control/snapshots", [&store, &web](const Request& r) {
    const QJsonObject o = r.json();
    const QString login = o.value("login").toString();
    if (!store.account(login)) return failJson(QStringLiteral("no such account"));
    if (o.contains("enabled")) web.setSnapshotsEnabled(login, o.value("enabled").toBool());
    if (o.contains("configured")) web.setSnapshotsConfigured(login, o.value("configured").toBool());
    return okJson({{"enabled", web.snapshotsEnabled(login)}, {"configured", web.snapshotsConfigured(login)}});
  });

  // {login, root}: the sub-account's folder below the account root ("" for none).
  route("POST", "/control/subaccount", [&store, &web](const Request& r) {
    const QJsonObject o = r.json();
    const QString login = o.value("login").toString();
    if (!store.account(login)) return failJson(QStringLiteral("no such account"));
    web.setSubaccountRoot(login, o.value("root").toString());
    return okJson();
  });

  // {login, host, enabled}: web management on or off for one host name.
  route("POST", "/control/wm/host", [&store, &web](const Request& r) {
    const QJsonObject o = r.json();
    const QString login = o.value("login").toString();
    if (!store.account(login)) return failJson(QStringLiteral("no such account"));
    web.setWebManagementEnabled(login, o.value("host").toString(), o.value("enabled").toBool(true));
    return okJson();
  });

  // {login, host, document | command + params}: queues a request; answers its request id.
  route("POST", "/control/wm/queue", [&store, &web](const Request& r) {
    const QJsonObject o = r.json();
    const QString login = o.value("login").toString();
    if (!store.account(login)) return failJson(QStringLiteral("no such account"));
    const QString document = o.contains("document") ? o.value("document").toString() : requestDocument(o);
    return okJson({{"requestId", web.queueRequest(login, o.value("host").toString(), document)}});
  });

  // ?login=&host=: the requests still queued and the replies stored, oldest first.
  route("GET", "/control/wm", [&web](const Request& r) {
    const QString login = queryParam(r.query, "login"), host = queryParam(r.query, "host");
    return okJson({{"queued", requestsJson(web.queued(login, host))},
                   {"replies", web.replies(login, host)},
                   {"session", web.session(login, host)}});
  });

  // {login, folder, count, size?, mtime?}: generated files, written at once.
  route("POST", "/control/seed/bulk", [&store](const Request& r) {
    const QJsonObject o = r.json();
    return timedSeeding(store, o, [&](const QString& login) {
      return qint64(store.bulkInsert(login, normalisePath(o.value("folder").toString()), o.value("count").toInt(),
                                     qint64(o.value("size").toDouble(16)),
                                     qint64(o.value("mtime").toDouble(double(QDateTime::currentSecsSinceEpoch())))));
    });
  });

  // {login, local, remote?}: every file below a local folder, stored as its upload would leave it.
  route("POST", "/control/seed/tree", [&store](const Request& r) {
    const QJsonObject o = r.json();
    return timedSeeding(store, o, [&](const QString& login) {
      return store.seedTree(login, o.value("local").toString(),
                            normalisePath(o.value("remote").toString(QStringLiteral("/"))));
    });
  });
}

}  // namespace standin
