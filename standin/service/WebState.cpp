/*
 * Holds the web scripts' settings and web management queues in one JSON object, loaded once by the
 * constructor and written back by save() after each change. Qt's JSON values are copies, so a
 * setter takes out the nested object, alters it and inserts it again at each level;
 * setAccountValue() and setChannel() do this for accounts and for login and host pairs. A request
 * passes from queueRequest() to takeRequest(), which notes its id so that storeReply() can assign
 * a reply that names none.
 */
#include "WebState.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

namespace standin {
namespace {

QString channelKey(const QString& login, const QString& host) { return login + u'|' + host; }

// A plain text search for the first double-quoted attribute, without parsing the XML: request_id =
// "7" gives "7". No match and an empty value both return an empty string, which callers treat as
// no id.
QString requestIdOf(const QString& document) {
  static const QRegularExpression id(QStringLiteral("request_id\\s*=\\s*\"([^\"]*)\""));
  const auto m = id.match(document);
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

// With a missing or unparsable file state_ stays empty, and the getters then return their
// defaults.
WebState::WebState(const QString& file) : file_(file) {
  QFile f(file_);
  if (f.open(QIODevice::ReadOnly)) state_ = QJsonDocument::fromJson(f.readAll()).object();
}

void WebState::save() const {
  // QSaveFile writes to a temporary file and commit() renames it over the old one, so an
  // interrupted write leaves the previous state intact.
  QSaveFile f(file_);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(QJsonDocument(state_).toJson(QJsonDocument::Compact));
  f.commit();
}

QString WebState::latestVersion() const { return state_.value("latestVersion").toString(); }

void WebState::setLatestVersion(const QString& version) {
  state_.insert("latestVersion", version);
  save();
}

// A missing level reads as an empty object, so an unknown login needs no special case here or in
// the callers.
QJsonObject WebState::account(const QString& login) const {
  return state_.value("accounts").toObject().value(login).toObject();
}

void WebState::setAccountValue(const QString& login, const QString& key, const QJsonValue& value) {
  QJsonObject accounts = state_.value("accounts").toObject();
  QJsonObject a = accounts.value(login).toObject();
  a.insert(key, value);
  accounts.insert(login, a);
  state_.insert("accounts", accounts);
  save();
}

bool WebState::snapshotsEnabled(const QString& login) const { return account(login).value("snapshots").toBool(false); }
void WebState::setSnapshotsEnabled(const QString& login, bool enabled) { setAccountValue(login, "snapshots", enabled); }

// Unlike the snapshot switch, which is off until set, this one counts as true until false is
// stored.
bool WebState::snapshotsConfigured(const QString& login) const {
  return account(login).value("snapshotsConfigured").toBool(true);
}
void WebState::setSnapshotsConfigured(const QString& login, bool configured) {
  setAccountValue(login, "snapshotsConfigured", configured);
}

QString WebState::subaccountRoot(const QString& login) const {
  return account(login).value("subaccountRoot").toString();
}
void WebState::setSubaccountRoot(const QString& login, const QString& folder) {
  setAccountValue(login, "subaccountRoot", folder);
}

// The hosts switched off are what is stored, so a host never mentioned is enabled.
bool WebState::webManagementEnabled(const QString& login, const QString& host) const {
  return !account(login).value("wmDisabledHosts").toArray().contains(host);
}

void WebState::setWebManagementEnabled(const QString& login, const QString& host, bool enabled) {
  QJsonArray hosts = account(login).value("wmDisabledHosts").toArray();
  // removeAt(i) moves the next entry into place i, which ++i then passes over. The outer loop
  // repeats until no duplicate is left, so at most one entry remains after the append below.
  while (hosts.contains(host))
    for (int i = 0; i < hosts.size(); ++i)
      if (hosts[i].toString() == host) hosts.removeAt(i);
  if (!enabled) hosts.append(host);
  setAccountValue(login, "wmDisabledHosts", hosts);
}

QJsonObject WebState::channel(const QString& login, const QString& host) const {
  return state_.value("webManagement").toObject().value(channelKey(login, host)).toObject();
}

void WebState::setChannel(const QString& login, const QString& host, const QJsonObject& channel) {
  QJsonObject all = state_.value("webManagement").toObject();
  all.insert(channelKey(login, host), channel);
  state_.insert("webManagement", all);
  save();
}

QString WebState::queueRequest(const QString& login, const QString& host, const QString& document) {
  QString id = requestIdOf(document);
  QString text = document;
  if (id.isEmpty()) {
    // Numbering starts at 1 and is shared by all accounts and hosts. The raised counter reaches
    // the disk with the save in setChannel() below.
    const int next = state_.value("nextRequestId").toInt(1);
    state_.insert("nextRequestId", next + 1);
    id = QString::number(next);
    // The lookahead demands a space, ">" or "/" after the name, so a longer one such as
    // "<REQUESTS" is left alone. With id 5, "<REQUEST>" becomes "<REQUEST request_id="5">".
    text.replace(QRegularExpression(QStringLiteral("<REQUEST(?=[\\s>/])")),
                 QStringLiteral("<REQUEST request_id=\"%1\"").arg(id));
  }
  QJsonObject c = channel(login, host);
  QJsonArray queue = c.value("queue").toArray();
  queue.append(QJsonObject{{"id", id}, {"document", text}});
  c.insert("queue", queue);
  setChannel(login, host, c);
  return id;
}

QList<WebState::WmRequest> WebState::queued(const QString& login, const QString& host) const {
  QList<WmRequest> out;
  for (const QJsonValue& v : channel(login, host).value("queue").toArray())
    out.append({v.toObject().value("id").toString(), v.toObject().value("document").toString()});
  return out;
}

// The request leaves the stored queue before the caller sends it, so each is handed out once.
std::optional<WebState::WmRequest> WebState::takeRequest(const QString& login, const QString& host) {
  QJsonObject c = channel(login, host);
  QJsonArray queue = c.value("queue").toArray();
  if (queue.isEmpty()) return std::nullopt;
  const QJsonObject first = queue.takeAt(0).toObject();
  c.insert("queue", queue);
  // Outlives the queue entry, because the reply arrives after the request has been removed.
  c.insert("lastHandedOut", first.value("id"));
  setChannel(login, host, c);
  return WmRequest{first.value("id").toString(), first.value("document").toString()};
}

QString WebState::session(const QString& login, const QString& host) const {
  return channel(login, host).value("session").toString();
}

// Replaces any session already stored, which would make the agent's cookie stale; the check script
// therefore asks session() first.
QString WebState::openSession(const QString& login, const QString& host) {
  QJsonObject c = channel(login, host);
  // Id128 gives 32 hex digits without braces or dashes, which fit into a cookie as they are.
  const QString id = QUuid::createUuid().toString(QUuid::Id128);
  c.insert("session", id);
  setChannel(login, host, c);
  return id;
}

void WebState::endSession(const QString& login, const QString& host) {
  QJsonObject c = channel(login, host);
  // The command script calls this whenever it finds the queue empty; returning early spares a
  // rewrite of the whole file when there is no session.
  if (!c.contains("session")) return;
  c.remove("session");
  setChannel(login, host, c);
}

QString WebState::storeReply(const QString& login, const QString& host, const QString& xmldata) {
  QJsonObject c = channel(login, host);
  QString id = requestIdOf(xmldata);
  // Still empty when nothing was ever handed out to this host; the reply is stored all the same.
  if (id.isEmpty()) id = c.value("lastHandedOut").toString();
  QJsonArray replies = c.value("replies").toArray();
  replies.append(QJsonObject{{"requestId", id}, {"xmldata", xmldata}});
  c.insert("replies", replies);
  setChannel(login, host, c);
  return id;
}

QJsonArray WebState::replies(const QString& login, const QString& host) const {
  return channel(login, host).value("replies").toArray();
}

}  // namespace standin
