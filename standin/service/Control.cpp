// The control API (plain HTTP on its own loopback port): accounts, seeding, snapshots, store
// dumps, fault rules, the request log and recorded events. Used by the test fixture and the demo.
#include "Control.h"
#include "Escaping.h"
#include "Service.h"
#include "UploadedRecords.h"

#include <QDateTime>
#include <QJsonArray>

namespace standin {

void registerControl(Service& service) {
  // Binds each path to the Control listener, so the handlers below need not name it. The helper is
  // used only during registration; the stored handlers do not refer to it.
  auto route = [&service](const QByteArray& method, const char* path, Handler handler) {
    service.route(Listener::Control, method, QString::fromLatin1(path), std::move(handler));
  };
  // The handlers capture this by reference and run after the function has returned. They refer to
  // the service's own store, not to this local name, so the service must outlive them.
  Store& store = service.store();

  route("GET", "/control/ping", [](const Request&) { return okJson(); });

  route("POST", "/control/accounts", [&store](const Request& r) {
    QString error;
    if (!store.createAccount(Account::fromJson(r.json()), &error)) return failJson(error);
    return okJson();
  });
  // Changes some settings of an account: the given fields replace the stored ones.
  route("POST", "/control/accounts/update", [&store](const Request& r) {
    const QJsonObject changes = r.json();
    const auto account = store.account(changes.value("login").toString());
    if (!account) return failJson(QStringLiteral("no such account"));
    // Starts from the full stored account so that fields missing from the request keep their
    // values. The merge is by top-level key, so a nested value is replaced whole. The login in the
    // request is also the lookup key, so an account cannot be renamed this way.
    QJsonObject merged = account->toJson();
    for (auto it = changes.begin(); it != changes.end(); ++it) merged.insert(it.key(), it.value());
    store.updateAccount(Account::fromJson(merged));
    return okJson();
  });
  route("GET", "/control/accounts", [&store](const Request&) {
    QJsonArray out;
    for (const Account& a : store.accounts()) out.append(a.toJson());
    return okJson({{"accounts", out}});
  });

  // {login, path, text | base64 | size, mtime}: a current file (an existing one becomes a version).
  route("POST", "/control/seed", [&store](const Request& r) {
    const QJsonObject o = r.json();
    const QString login = o.value("login").toString();
    if (!store.account(login)) return failJson(QStringLiteral("no such account"));
    const QString path = normalisePath(o.value("path").toString());
    // A true folder flag is settled first, so any content or mtime sent with it is ignored.
    if (o.value("folder").toBool())
      return store.makeFolder(login, path) ? okJson() : failJson(QStringLiteral("cannot"));
    // The first field present wins, in the order base64, size, text. A size of 3 gives "xxx",
    // which lets large files be seeded with a short request; with none of the three the file is
    // empty.
    QByteArray content;
    if (o.contains("base64"))
      content = QByteArray::fromBase64(o.value("base64").toString().toLatin1());
    else if (o.contains("size"))
      content = QByteArray(qint64(o.value("size").toDouble()), 'x');
    else
      content = o.value("text").toString().toUtf8();
    // Seconds since the epoch. Only a missing field means now: an explicit 0 is kept, and a value
    // that is not a number also becomes 0.
    const qint64 mtime = o.contains("mtime") ? qint64(o.value("mtime").toDouble()) : QDateTime::currentSecsSinceEpoch();
    QString error;
    if (!store.seedFile(login, path, content, mtime, &error)) return failJson(error);
    return okJson();
  });

  route("POST", "/control/snapshot", [&store](const Request& r) {
    const QString login = r.json().value("login").toString();
    if (!store.account(login)) return failJson(QStringLiteral("no such account"));
    return okJson({{"snapshot", store.takeSnapshot(login)}});
  });

  // ?login=&area=files|versions|thumbs|trash|trash-versions|trash-thumbs: every indexed file of the area.
  route("GET", "/control/dump", [&store](const Request& r) {
    const QString login = queryParam(r.query, "login");
    if (!store.account(login)) return failJson(QStringLiteral("no such account"));
    // A name that areaNamed does not recognise falls back to the current files, so a misspelt area
    // gives a files listing rather than an error.
    const Area area = Store::areaNamed(queryParam(r.query, "area")).value_or(Area::Files);
    QJsonArray out;
    // Sizes and times go out as JSON doubles, which hold whole numbers exactly up to 2^53.
    for (const StoredFile& f : store.dump(login, area))
      out.append(
          QJsonObject{{"path", f.path}, {"size", double(f.size)}, {"mtime", double(f.mtime)}, {"version", f.version}});
    // Read again after the dump; an empty object stands in if the account is no longer found. The
    // used figure below is asked for by login alone, so it does not depend on the chosen area.
    const auto account = store.account(login);
    return okJson({{"entries", out},
                   {"used", double(store.usedBytes(login))},
                   {"account", account ? account->toJson() : QJsonObject()},
                   {"folder", store.areaFolder(login, area)}});
  });

  route("POST", "/control/faults", [&service](const Request& r) {
    service.addFault(FaultRule::fromJson(r.json()));
    return okJson();
  });
  route("POST", "/control/faults/clear", [&service](const Request&) {
    service.clearFaults();
    return okJson();
  });
  route("GET", "/control/faults", [&service](const Request&) { return okJson({{"faults", service.faults()}}); });
  route("GET", "/control/requests", [&service](const Request&) {
    return okJson({{"requests", service.requestLog()}});
  });
  // Recorded events, then those of the session records and machine details uploaded so far.
  route("GET", "/control/events", [&service](const Request&) {
    // A local copy, so appending the upload events does not add them to the service's own list and
    // repeated reads do not pile up duplicates. The two groups are joined end to end, not sorted
    // together.
    QJsonArray events = service.events();
    for (const QJsonValue& e : service.uploads().events()) events.append(e);
    return okJson({{"events", events}});
  });
}

}  // namespace standin
