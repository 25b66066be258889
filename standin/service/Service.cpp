/*
 * Accepts connections on four kinds of local listener, turns each complete request into a reply
 * and logs it. start() loads the certificate, clears the spool folder, lets the request areas
 * register their handlers, and opens the listeners last. From then on serve() wraps each socket in
 * a connection that calls dispatch(), which picks a fault if a rule matches, runs the route or
 * fallback handler, alters the reply as the fault demands, logs it and sends it. Fault rules are
 * shared state: addFault() and clearFaults() also close and reopen listeners, and takeFault() uses
 * the rules up.
 */
#include "Service.h"

#include "Escaping.h"
#include "HttpConnection.h"
#include "UploadedRecords.h"
#include "WebAccounts.h"
#include "WebState.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace standin {
namespace {

// Number of log entries kept; logRequest() drops the oldest beyond it.
constexpr int kLogLimit = 5000;
constexpr qsizetype kLoggedBodyLimit = 64 * 1024;

QString listenerName(Listener l) {
  switch (l) {
    case Listener::WebTls:
      return QStringLiteral("web-tls");
    case Listener::WebPlain:
      return QStringLiteral("web-plain");
    case Listener::Transfer:
      return QStringLiteral("transfer");
    case Listener::Control:
      return QStringLiteral("control");
  }
  // Reached only for a value outside the enum; the switch has no default, so a compiler can warn
  // when a new listener is left out.
  return {};
}

// A GET on the TLS web listener becomes "0|GET|<path>". Lookup is by exact text, so method and
// path must match in case too.
QString routeKey(Listener l, const QByteArray& method, const QString& path) {
  return QString::number(int(l)) + u'|' + QString::fromLatin1(method) + u'|' + path;
}

// The value of the first of `keys` found in a form text ("k=v&k2=v2"), up to the next "&".
QByteArray formValue(const QByteArray& text, std::initializer_list<const char*> keys) {
  // The order of the keys decides, not their place in the text: with "username" listed before
  // "user", the text "user=a&username=b" gives "b". A key that is present with an empty value ends
  // the search with an empty result.
  for (const char* key : keys) {
    const QByteArray marker = QByteArray(key) + '=';
    qsizetype at = 0;
    if (!text.startsWith(marker)) {
      // Looking for the "&" as well keeps "user=" from matching inside a longer key such as
      // "superuser=".
      at = text.indexOf(QByteArray('&' + marker));
      if (at < 0) continue;
      ++at;
    }
    at += marker.size();
    const qsizetype end = text.indexOf('&', at);
    return text.mid(at, end < 0 ? -1 : end - at);
  }
  return {};
}

// The account a web request concerns, for fault rules: the login of the account its user field
// names (a login or a transfer user), query first.
QString accountOf(const Store& store, const Request& r) {
  for (const QByteArray& text : {r.query, r.body}) {
    const QByteArray value = formValue(text, {"username", "user", "USER", "uid"});
    if (value.isEmpty()) continue;
    const QString user = decodeEscaped(value);
    const auto account = accountNamed(store, user);
    // A name that belongs to no account is returned as it was sent, so a rule can also target an
    // unknown user.
    return account ? account->login : user;
  }
  return {};
}

// The server path a web request names (a listing's folder, the first deleted item), for fault rules.
QString serverPathOf(const Request& r) {
  for (const QByteArray& text : {r.query, r.body}) {
    const QByteArray value = formValue(text, {"path", "path1"});
    // The path is brought to one normal form before a rule's text is searched in it. With no path
    // in the request the result is empty, and rules that name a path do not match.
    if (!value.isEmpty()) return normalisePath(undoMac(decodeEscaped(value)));
  }
  return {};
}

// Passwords and keys in a logged query or form body become "********". A value ends at the next
// "&<key>=", so a raw password holding "&" is hidden whole.
QString maskSecrets(const QByteArray& text) {
  // The lazy match runs up to the next "&<key>=" or the end: "passwd=a&b&path=/x" becomes
  // "passwd=********&path=/x". The dot also matches line breaks, so a value spanning lines is
  // covered. Compiled once, as each logged request uses it.
  static const QRegularExpression secret(
      QStringLiteral("(^|&)(password|pass|passwd|pwd|pvtkey|sharepassword)=.*?(?=&[A-Za-z_][A-Za-z0-9_]*=|$)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  QString out = QString::fromUtf8(text);
  out.replace(secret, QStringLiteral("\\1\\2=********"));
  return out;
}

// A reply cut inside its last element (XML) or line (records): what a broken script or link
// leaves. The cut never falls right after a ">" or a line end.
QByteArray malformed(const QByteArray& body) {
  if (body.size() < 2) return QByteArray("<");
  const qsizetype lastTag = body.lastIndexOf('<');
  // For "<a><b/></a>" the last "<" is at 7 of 11 bytes, so the cut is at 7 + 4 / 2 = 9 and leaves
  // "<a><b/></". Without a tag after the first byte the body is halved. The loop then steps back
  // until the text no longer ends in a complete tag or line.
  qsizetype cut = lastTag > 0 ? lastTag + (body.size() - lastTag) / 2 : body.size() / 2;
  while (cut > 1 && (body[cut - 1] == '>' || body[cut - 1] == '\n')) --cut;
  return body.left(cut);
}

}  // namespace

// A body that is not a JSON object gives an empty object, so handlers see missing fields rather
// than an error.
QJsonObject Request::json() const { return QJsonDocument::fromJson(body).object(); }

Reply Reply::json(const QJsonObject& object) {
  return Reply{200, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json"};
}

// Missing fields fall back to defaults: target "web", no restriction by match, account or path,
// and no limit on uses.
FaultRule FaultRule::fromJson(const QJsonObject& o) {
  FaultRule r;
  r.target = o.value("target").toString(r.target);
  r.match = o.value("match").toString();
  r.account = o.value("account").toString();
  r.path = o.value("path").toString();
  r.action = o.value("action").toString();
  r.times = o.value("times").toInt(-1);
  // "not-ready:<n>": the first n polls answer "no".
  if (r.action.startsWith(QLatin1String("not-ready:"))) {
    // "not-ready:3" becomes the action "not-ready" with 3 uses, overriding "times". Text that is
    // no number gives 0, and takeFault() passes over such a rule.
    r.times = r.action.mid(10).toInt();
    r.action = QStringLiteral("not-ready");
  }
  return r;
}

QJsonObject FaultRule::toJson() const {
  return {{"target", target}, {"match", match},   {"account", account},
          {"path", path},     {"action", action}, {"times", times}};
}

Service::Service(const Options& options)
    : options_(options),
      store_(options.stateFolder + QStringLiteral("/store")),
      web_(std::make_unique<WebState>(options.stateFolder + QStringLiteral("/web.json"))),
      uploads_(std::make_unique<UploadedRecords>(store_)) {}

// Defined here because the header only forward-declares WebState and UploadedRecords, and
// destroying their unique_ptr needs the complete types.
Service::~Service() = default;

void Service::serve(QTcpSocket* socket, Listener which) {
  new HttpConnection(
      socket, which, spoolFolder_,
      [this](HttpConnection* connection, Request& request) { dispatch(connection, request); },
      [this](const Request& last) {
        // The handler is looked up when the connection is lost, not when it is accepted, so one
        // registered later still takes effect.
        if (lostHandlers_[int(last.listener)]) lostHandlers_[int(last.listener)](last);
      });
}

bool Service::listen(Listener which, quint16 port, bool tls, QString* error) {
  QTcpServer* server = servers_[int(which)];
  // The server object is made and connected once per listener and then reused; connecting again
  // would run the accept loop twice for a signal.
  if (!server) {
    if (tls) {
      auto* ssl = new QSslServer(this);
      // tls_ must be filled by now; start() does that before it calls listen().
      ssl->setSslConfiguration(tls_);
      ssl->setHandshakeTimeout(30000);
      server = ssl;
    } else {
      server = new QTcpServer(this);
    }
    servers_[int(which)] = server;
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server, which] {
      while (QTcpSocket* socket = server->nextPendingConnection()) serve(socket, which);
    });
  }
  // Bound to the loopback address, so only programs on the same machine can connect.
  if (!server->listen(QHostAddress::LocalHost, port)) {
    *error = listenerName(which) + QStringLiteral(": ") + server->errorString();
    return false;
  }
  // Port 0 lets the system choose, so the real number is read back. ports() reports it and
  // clearFaults() needs it to reopen on the same port.
  ports_[int(which)] = server->serverPort();
  return true;
}

bool Service::listenTunnelEnd(quint16 port, QString* error) {
  // Asking again for a port that is already set up succeeds without a second listener. Call this
  // after start(), which loads the certificate used below.
  if (tunnelEnds_.contains(port)) return true;
  auto* ssl = new QSslServer(this);
  ssl->setSslConfiguration(tls_);
  ssl->setHandshakeTimeout(30000);
  if (!ssl->listen(QHostAddress::LocalHost, port)) {
    *error = QStringLiteral("tunnel end %1: ").arg(port) + ssl->errorString();
    // A failed server never enters tunnelEnds_, so the same port can be tried again.
    delete ssl;
    return false;
  }
  tunnelEnds_.insert(port, ssl);
  // A tunnel end serves the transfer endpoints, as the transfer listener does.
  connect(ssl, &QTcpServer::pendingConnectionAvailable, this, [this, ssl] {
    while (QTcpSocket* socket = ssl->nextPendingConnection()) serve(socket, Listener::Transfer);
  });
  return true;
}

bool Service::start(QString* error) {
  QFile certFile(options_.certFolder + QStringLiteral("/server.pem"));
  QFile keyFile(options_.certFolder + QStringLiteral("/server.key"));
  if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the server certificate in ") + options_.certFolder;
    return false;
  }
  tls_ = QSslConfiguration::defaultConfiguration();
  tls_.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
  tls_.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
  // Clients are not asked for a certificate of their own.
  tls_.setPeerVerifyMode(QSslSocket::VerifyNone);
  // Spooled bodies of an earlier run are of no use.
  spoolFolder_ = options_.stateFolder + QStringLiteral("/spool");
  QDir(spoolFolder_).removeRecursively();
  QDir().mkpath(spoolFolder_);

  // Routes share one table in which a later registration under the same key replaces the earlier
  // one, so the order of these calls matters if two areas claim the same path.
  registerSignIn(*this);
  registerSharing(*this);
  registerReports(*this);
  registerPages(*this);
  registerTransfer(*this);
  registerControl(*this);
  registerAccounts(*this);
  registerQuota(*this);
  registerListing(*this);
  registerLocalDatabase(*this);
  registerDeletion(*this);
  registerSnapshots(*this);
  registerWebManagement(*this);
  registerWebControl(*this);

  // The chain stops at the first listener that cannot open, and the error text names that one.
  // Listeners opened before it stay open.
  return listen(Listener::WebTls, options_.webTlsPort, true, error) &&
         listen(Listener::WebPlain, options_.webPlainPort, false, error) &&
         listen(Listener::Transfer, options_.transferPort, true, error) &&
         listen(Listener::Control, options_.controlPort, false, error);
}

QJsonObject Service::ports() const {
  return {{"webTls", ports_[int(Listener::WebTls)]},
          {"webPlain", ports_[int(Listener::WebPlain)]},
          {"transfer", ports_[int(Listener::Transfer)]},
          {"control", ports_[int(Listener::Control)]}};
}

void Service::route(Listener listener, const QByteArray& method, const QString& path, Handler handler) {
  // insert() overwrites, so the last handler given for a listener, method and path wins.
  routes_.insert(routeKey(listener, method, path), std::move(handler));
}

void Service::routeWeb(const QByteArray& method, const QString& path, Handler handler) {
  route(Listener::WebTls, method, path, handler);
  route(Listener::WebPlain, method, path, std::move(handler));
}

void Service::recordEvent(const QString& kind, QJsonObject fields) {
  // Inserted last, so it replaces any field the caller named "kind".
  fields.insert("kind", kind);
  events_.append(fields);
}

// "refuse" takes effect here at once, whereas the other actions wait until takeFault() finds them.
// Closing a server stops new connections only; those already accepted carry on. Any target other
// than "transfer" closes both web listeners.
void Service::addFault(const FaultRule& rule) {
  faults_.append(rule);
  if (rule.action == QLatin1String("refuse")) {
    const Listener l = rule.target == QLatin1String("transfer") ? Listener::Transfer : Listener::WebTls;
    if (servers_[int(l)]) servers_[int(l)]->close();
    // A client's SSL tunnel reaches the transfer endpoints through a tunnel end: refused as well.
    if (l == Listener::Transfer)
      for (QTcpServer* end : std::as_const(tunnelEnds_)) end->close();
    if (l == Listener::WebTls && servers_[int(Listener::WebPlain)]) servers_[int(Listener::WebPlain)]->close();
  }
}

void Service::clearFaults() {
  faults_.clear();
  // Control is left out because addFault() never closes it. The recorded port is used again, so
  // clients find the service where it was.
  for (Listener l : {Listener::WebTls, Listener::WebPlain, Listener::Transfer}) {
    QTcpServer* s = servers_[int(l)];
    if (s && !s->isListening()) s->listen(QHostAddress::LocalHost, ports_[int(l)]);
  }
  for (auto it = tunnelEnds_.cbegin(); it != tunnelEnds_.cend(); ++it)
    if (!it.value()->isListening()) it.value()->listen(QHostAddress::LocalHost, it.key());
}

QJsonArray Service::faults() const {
  QJsonArray out;
  for (const FaultRule& r : faults_) out.append(r.toJson());
  return out;
}

QString Service::takeFault(const QString& target, const QString& path, const QString& account,
                           const QString& serverPath) {
  // Rules are tried in the order they were added, and the first that fits is used. Empty fields in
  // a rule match anything; the others must all fit.
  for (int i = 0; i < faults_.size(); ++i) {
    FaultRule& r = faults_[i];
    // "refuse" was already carried out by addFault(), and a rule with 0 uses is spent.
    if (r.target != target || r.action == QLatin1String("refuse") || r.times == 0) continue;
    if (!r.match.isEmpty() && !path.contains(r.match)) continue;
    if (!r.account.isEmpty() && r.account != account) continue;
    if (!r.path.isEmpty() && !serverPath.contains(r.path)) continue;
    // Copied first, because removeAt() below would leave r referring to a removed element. A rule
    // with 2 uses goes to 1, then to 0 and is removed; -1 is never counted down.
    const QString action = r.action;
    if (r.times > 0 && --r.times == 0) faults_.removeAt(i);
    return action;
  }
  return {};
}

void Service::dispatch(HttpConnection* connection, Request& r) {
  // Web faults apply to both web listeners; transfer faults are applied by the transfer area,
  // which knows the account a request concerns.
  const bool web = r.listener == Listener::WebTls || r.listener == Listener::WebPlain;
  // The rule is used up before the route is looked up, so a web request for an unknown path
  // consumes a use too.
  const QString fault =
      web ? takeFault(QStringLiteral("web"), r.path, accountOf(store_, r), serverPathOf(r)) : QString();
  auto handler = routes_.constFind(routeKey(r.listener, r.method, r.path));
  // Kept as a call so that each branch decides whether the handler runs. "status", "body",
  // "unavailable", "hang" and "drop" skip it, so the request changes nothing; the others run it,
  // and its effects stay even when the client gets a damaged reply.
  auto answer = [&] {
    if (handler != routes_.constEnd()) return (*handler)(r);
    if (fallbacks_[int(r.listener)]) return fallbacks_[int(r.listener)](r);
    return Reply{404, "Not Found"};
  };
  Reply reply;
  if (fault.isEmpty()) {
    reply = answer();
  } else if (fault.startsWith(QLatin1String("status:"))) {
    // "status:<code>" with an empty body, "status:<code>:<text>" with that body (a server's error
    // page: HTML when it holds an html element).
    const qsizetype colon = fault.indexOf(u':', 7);
    // "status:503" has no second colon and gives 503 with an empty body. In "status:500:oops" the
    // colon is at 10, so three characters give 500 and the rest becomes the body.
    reply = Reply::withStatus(fault.mid(7, colon < 0 ? -1 : colon - 7).toInt());
    if (colon >= 0) {
      reply.body = fault.mid(colon + 1).toUtf8();
      if (reply.body.toLower().contains("<html")) reply.contentType = "text/html; charset=utf-8";
    }
  } else if (fault.startsWith(QLatin1String("body:"))) {
    reply = Reply::text(fault.mid(5));
  } else if (fault == QLatin1String("unavailable")) {
    reply = Reply::text(QStringLiteral("Service temporarily unavailable"));
  } else if (fault == QLatin1String("hang")) {
    reply.hang = true;
  } else if (fault == QLatin1String("drop")) {
    reply.drop = true;
  } else if (fault.startsWith(QLatin1String("delay:"))) {
    reply = answer();
    reply.delayMs = fault.mid(6).toInt();
  } else if (fault.startsWith(QLatin1String("hold:"))) {
    reply = answer();
    reply.holdUntil = fault.mid(5);
  } else if (fault.startsWith(QLatin1String("cut:"))) {
    reply = answer();
    // Limited to the body's length: "cut:100" on a 40-byte body gives 40. Text that is no number
    // counts as 0.
    reply.cutAfter = std::clamp<qint64>(fault.mid(4).toLongLong(), 0, reply.body.size());
  } else if (fault == QLatin1String("chunked")) {
    reply = answer();
    reply.chunked = true;
  } else if (fault.startsWith(QLatin1String("chunked-cut:")) || fault.startsWith(QLatin1String("chunked-reset:"))) {
    // The normal answer in chunks, ended after n body bytes without its last chunk.
    reply = answer();
    reply.chunked = true;
    reply.reset = fault.startsWith(QLatin1String("chunked-reset:"));
    // The number follows the first colon, which works for both prefixes despite their different
    // lengths.
    reply.cutAfter = std::clamp<qint64>(fault.mid(fault.indexOf(u':') + 1).toLongLong(), 0, reply.body.size());
  } else if (fault == QLatin1String("malformed")) {
    reply = answer();
    // Only the body is damaged; status and content type stay as the handler set them.
    reply.body = malformed(reply.body);
  } else {
    // This must be set before the handler runs; listingPresent() in LocalDatabase.cpp reads it. An
    // action no handler reads leaves the normal answer.
    r.fault = fault;  // carried out by the request's own handler
    reply = answer();
  }
  // Logged before it is sent, so a client that has its answer can already find the request in the
  // log.
  logRequest(r, reply);
  connection->respond(reply);
}

void Service::logRequest(const Request& r, const Reply& reply) {
  // A request that is never answered is logged with status 0. The size is that of the full body,
  // even where the logged text is cut at the limit.
  QJsonObject entry{{"listener", listenerName(r.listener)},
                    {"method", QString::fromLatin1(r.method)},
                    {"path", r.path},
                    {"query", maskSecrets(r.query)},
                    {"status", reply.hang ? 0 : reply.status},
                    {"bodySize", double(r.body.size())}};
  // Transfer bodies carry file data and passwords: only their size is kept.
  if (r.listener != Listener::Transfer && r.listener != Listener::Control)
    entry.insert("body", maskSecrets(r.body.left(kLoggedBodyLimit)));
  QJsonObject headers;
  for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it)
    headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
  entry.insert("headers", headers);
  // Control requests leave no entry, so they do not push others out of the limited log.
  if (r.listener == Listener::Control) return;
  requestLog_.append(entry);
  if (requestLog_.size() > kLogLimit) requestLog_.removeFirst();
}

}  // namespace standin
